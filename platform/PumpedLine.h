#pragma once
#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialDevice.h"
#include "platform/UniqueFd.h"

namespace platform {

// The three events of a pumped line: readable while input is queued (and once the line failed), the
// stop of the pump, and room made in a full queue.
struct PumpEvents {
    UniqueFd data;
    UniqueFd stop;
    UniqueFd room;
};

// Null events with *error set when the system has none left.
bool CreatePumpEvents(PumpEvents* events, std::string* error);

// The emulator's end of a line that a tool reaches through a descriptor of its own (a virtual line,
// a TCP line), kept alive by a pump thread.
//
// The pump waits on the tool's descriptor: it takes each byte the tool writes, in Both mode sends it
// straight back to the tool (a tool that waits for the echo of every byte gets it within
// milliseconds, whatever the session is doing), and queues it for Read. The tool's descriptor is
// only ever read under the queue's lock, and a Write first takes in what the tool has already sent,
// then writes and queues its own echo in the same step: so the queue holds echo and tool bytes
// exactly in the order they were on the line. The data event is readable exactly while the queue is
// not empty, so WaitForInput waits on a descriptor; an idle line sleeps in poll.
//
// A line starts its pump once it is whole (StartPump, the last step of its constructor) and stops it
// before anything of its own goes (StopPump, the first step of its destructor).
class CPumpedLine : public SerialDevice {
public:
    ~CPumpedLine() override;
    CPumpedLine(const CPumpedLine&) = delete;
    CPumpedLine& operator=(const CPumpedLine&) = delete;

    // Such a line has no modem lines: driving them does nothing and succeeds.
    bool SetDtr(bool) override { return !m_failed; }
    bool SetRts(bool) override { return !m_failed; }

    int BytesWaiting() override;
    int Read(uint8_t* buffer, int maxBytes) override;
    bool WaitForInput(uint32_t timeoutMs) override;
    bool Failed() const override { return m_failed; }

protected:
    // What the pump polls besides its own events: the tool's descriptors, at these places.
    static constexpr int kToolPolls = 2;

    CPumpedLine(PumpEvents events, Echo echo, LineNoticeHandler notices = {});

    void StartPump();
    void StopPump();

    // With m_mutex held: the tool's descriptors (at most kToolPolls, the rest left at -1) and what to
    // wait for on them; returns the longest wait in milliseconds, -1 for none.
    virtual int PreparePoll(pollfd* toolPolls) = 0;
    // What the poll found on the tool's descriptors (without the lock); false ends the pump.
    virtual bool HandlePoll(const pollfd* toolPolls) = 0;
    // Moves bytes from and to the tool, as read and write do; called with m_mutex held.
    virtual ssize_t ReceiveFromTool(uint8_t* buffer, size_t size) = 0;
    virtual ssize_t SendToTool(const uint8_t* bytes, size_t size) = 0;

    // How taking in the tool's bytes ended.
    enum class Intake {
        Open,    // everything it sent is taken, or the queue is full and the rest waits with the tool
        Ended,   // its input ended: it has finished sending
        Broken,  // its descriptor failed
    };
    // With m_mutex held: queues what the tool has sent (and in Both mode keeps it to be sent back).
    Intake TakeToolBytesLocked();
    // With m_mutex held: sends the tool as much of its pending echo as its descriptor takes now.
    // False when the descriptor failed; what it does not take now goes when it has room again.
    bool SendPendingEchoLocked();
    bool HasPendingEchoLocked() const { return !m_pendingEcho.empty(); }
    void DropPendingEchoLocked() { m_pendingEcho.clear(); }
    // With m_mutex held: whether the queue has room for more of the tool's bytes. While it is full the
    // tool's bytes wait in its descriptor, and the tool with them, as with a serial driver whose
    // queue is full.
    bool HasRoomLocked() const { return m_input.size() < kInputQueueSize; }
    bool InputEmptyLocked() const { return m_input.empty(); }
    // With m_mutex held: the emulator's own bytes as the line returns them (unless the far end makes
    // the echo).
    void QueueEchoLocked(const uint8_t* bytes, size_t count) {
        if (m_echo != Echo::None) {
            Queue(bytes, count);
        }
    }
    // With m_mutex held: drops the queued input.
    void ClearInputLocked();

    // Marks the line failed and wakes its waiters; false, for the callers' results.
    bool Fail();
    // Tells the handler the line was given, outside the line's lock.
    void Notify(const std::vector<std::string>& notices) const;

    std::atomic<bool> m_failed{false};
    // Guards the queue, the pending echo and what the lines keep of their tools.
    std::mutex m_mutex;

private:
    static constexpr size_t kMaxPendingEcho = 64 * 1024;

    void Pump();
    // With m_mutex held.
    void Queue(const uint8_t* bytes, size_t count);
    void DrainDataEvent();

    const PumpEvents m_events;
    const Echo m_echo;
    const LineNoticeHandler m_notices;
    std::deque<uint8_t> m_input;
    std::vector<uint8_t> m_pendingEcho;  // Both: tool bytes to send back that it did not take yet
    std::thread m_pump;
};

}  // namespace platform
