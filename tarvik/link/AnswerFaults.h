#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvik {

// What a fault does to an answer, where the port sends it, whatever the protocol.
enum class FaultKind {
    Delay,     // delay:MS    the answer starts MS late
    Drop,      // drop        no answer at all
    Checksum,  // checksum    the frame's last byte (its checksum) is inverted
    Truncate,  // truncate:N  only the first N bytes go out
    Gap,       // gap:MS      a pause of MS after the first half of the answer
    Nrc,       // nrc:SERVICE:CODE  (KW2000) the answer to SERVICE becomes 7F SERVICE CODE
};

// One fault as written on the command line or in [Faults]: KIND[:ARG][@EVERY].
struct FaultSpec {
    FaultKind kind = FaultKind::Drop;
    uint32_t value = 0;  // milliseconds of delay and gap, bytes of truncate
    uint8_t service = 0;
    uint8_t code = 0;
    uint32_t every = 1;  // fires on every EVERY-th answer
    std::string name;    // as written, without "@EVERY": what the log line names
};

inline constexpr uint32_t kMaxFaultMs = 60000;
inline constexpr uint32_t kMaxFaultEvery = 1000000;

// False with a one-line reason when the text is not a fault. Milliseconds 0 to 60000, bytes 0 to
// 65535, EVERY 1 to 1000000, SERVICE and CODE 0 to 0xFF (decimal, or hexadecimal with 0x).
bool ParseFault(const std::string& text, FaultSpec* fault, std::string* error);

// The faults due on one answer (null: not due). Each fault that the port then applies is logged
// with Fired, so the log shows exactly what reached the tool.
struct AnswerFaultPlan {
    uint32_t answer = 0;  // the answer's number in the session, from 1
    const FaultSpec* drop = nullptr;
    const FaultSpec* delay = nullptr;
    const FaultSpec* gap = nullptr;
    const FaultSpec* truncate = nullptr;
    const FaultSpec* checksum = nullptr;
    const FaultSpec* nrc = nullptr;
};

// The faults of one session. Answers are counted from the session's start; a fault with EVERY n is
// due on answers n, 2n, 3n, ... An nrc fault counts only the answers to its own service. Used by the
// port on the session thread; its waits end early when the session is stopped.
class CAnswerFaults {
public:
    explicit CAnswerFaults(std::vector<FaultSpec> faults);
    CAnswerFaults(const CAnswerFaults&) = delete;
    CAnswerFaults& operator=(const CAnswerFaults&) = delete;

    // Counts one answer, to a request of requestService when it is known.
    AnswerFaultPlan NextAnswer(std::optional<uint8_t> requestService);
    // One log line: "fault: NAME (answer N)", and one more in FiredCount.
    void Fired(const FaultSpec& fault, uint32_t answer);
    // Replaces the faults from the next answer on; the answers go on being counted. On the thread
    // that sends the answers, between them.
    void Replace(std::vector<FaultSpec> faults);
    // The answers counted and the faults fired so far; any thread.
    uint32_t Answers() const { return m_answers.load(); }
    uint64_t FiredCount() const { return m_fired.load(); }

    // The session's stop: a wait in progress ends at once.
    void SetStopToken(std::stop_token token);
    // Waits ms milliseconds; false when the session was stopped first.
    bool Wait(uint32_t ms);

    const std::vector<FaultSpec>& Faults() const { return m_faults; }

private:
    std::vector<FaultSpec> m_faults;
    std::vector<uint32_t> m_serviceAnswers;  // per fault: the answers to an nrc fault's service
    std::atomic<uint32_t> m_answers{0};
    std::atomic<uint64_t> m_fired{0};

    std::mutex m_waitMutex;
    std::condition_variable_any m_wake;
    std::stop_token m_stop;
};

}  // namespace tarvik
