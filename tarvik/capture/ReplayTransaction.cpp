/*
 * Answers a tester from a recorded table and leaves the rest of a session to the protocol's own
 * responder, m_own. ServiceRequest receives a frame, looks up its bytes and lets Answer write the
 * recorded frames; on a miss it logs the request or, with fallback set, wraps the port so that
 * m_own can serve the same request. ShareSettings must run before m_own begins a session or serves
 * a request, since m_own works from its own copies of the settings. m_own is used without a null
 * test, so it has to be given.
 */
#include "tarvik/capture/ReplayTransaction.h"

#include <chrono>
#include <thread>
#include <utility>

#include "tarvik/IoLog.h"
#include "tarvik/link/Rs232Port.h"

namespace tarvik {

namespace {

constexpr int kAnswerWriteTimeoutMs = 500;

// The port as the protocol's own responder sees it for a request that was received already: its
// first Receive hands over that request, everything else is the port's.
class CReceivedPort : public CPort {
public:
    // frameLength is what the port's Receive returned. The request's bytes are not copied:
    // GetReceiveData still asks the port, whose buffer must hold them until the responder has read
    // them.
    CReceivedPort(CPort& port, int frameLength) : m_port(port), m_received(frameLength) {}

    int Lock() override { return m_port.Lock(); }
    int LockWithin(uint32_t timeoutMs) override { return m_port.LockWithin(timeoutMs); }
    void Unlock() override { m_port.Unlock(); }
    int Connect() override { return m_port.Connect(); }
    void Disconnect() override { m_port.Disconnect(); }
    int Send(int address, int dataLength) override { return m_port.Send(address, dataLength); }
    int SendAnswer(int dataLength, uint8_t requestService) override {
        return m_port.SendAnswer(dataLength, requestService);
    }
    // The exchange hands the length out once and leaves 0, so a second Receive waits for a new
    // frame on the port.
    int Receive() override { return m_received > 0 ? std::exchange(m_received, 0) : m_port.Receive(); }
    uint8_t* GetReceiveData() override { return m_port.GetReceiveData(); }
    uint8_t* GetTransmitData() override { return m_port.GetTransmitData(); }
    int GetReceiveDataLength(int frameLength) override { return m_port.GetReceiveDataLength(frameLength); }
    int WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) override {
        return m_port.WriteRaw(bytes, length, timeoutMs, echoLength);
    }
    int AcknowledgeConnect() override { return m_port.AcknowledgeConnect(); }
    void SetParameters(const void* parameters) override { m_port.SetParameters(parameters); }
    void StartKeepAlive() override { m_port.StartKeepAlive(); }

private:
    CPort& m_port;
    int m_received;  // the length of the request not yet handed over; 0 once it is
};

}  // namespace

CReplayTransaction::CReplayTransaction(CReplayTable table, Options options, std::unique_ptr<CTransaction> own)
    : m_table(std::move(table)), m_options(options), m_own(std::move(own)) {}

// Called again before each fallback, not just at the session's start, so m_own sees settings
// changed in between. The stop token goes along so that a stop reaches m_own too.
void CReplayTransaction::ShareSettings() {
    m_own->m_keepAliveMs = m_keepAliveMs.load();
    m_own->m_securityEnabled = m_securityEnabled;
    m_own->m_key = m_key;
    m_own->m_seed = m_seed;
    m_own->m_fileName = m_fileName;
    m_own->SetStopToken(StopToken());
}

void CReplayTransaction::SendTestMessage(const std::vector<uint8_t>& message, CPort* port) {
    m_own->SendTestMessage(message, port);
}

void CReplayTransaction::BeginSession(CPort* port, EmulatedMemory* memory) {
    ShareSettings();
    m_own->BeginSession(port, memory);
}

void CReplayTransaction::OnKeepAliveTimeout(CPort* port, EmulatedMemory* memory) {
    m_own->OnKeepAliveTimeout(port, memory);
}

void CReplayTransaction::Answer(CPort* port, const CReplayTable::Answer& answer) {
    const auto received = std::chrono::steady_clock::now();
    for (const CReplayTable::AnswerFrame& frame : answer) {
        if (m_options.timing) {
            // Each due time counts from the start of the answer, so the time spent writing one
            // frame does not add to the delay of the next.
            const auto due = received + std::chrono::microseconds(frame.delayMicroseconds);
            const auto now = std::chrono::steady_clock::now();
            if (due > now) {
                const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - now);
                // Whole milliseconds while a stop may come, the rest exactly.
                if (!WaitUnlessStopped(static_cast<uint32_t>(wait.count() / 1000))) {
                    return;
                }
                std::this_thread::sleep_until(due);
            }
        }
        port->WriteRaw(frame.bytes.data(), static_cast<int>(frame.bytes.size()), kAnswerWriteTimeoutMs, 0);
    }
}

bool CReplayTransaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    const int frameLength = port->Receive();
    if (frameLength <= 0) {
        return false;
    }
    // The lookup needs the whole frame as it came, which is taken from CRs232Port; on another kind
    // of port the request counts as served with nothing written.
    auto* line = dynamic_cast<CRs232Port*>(port);
    if (line == nullptr) {
        return true;
    }
    const uint8_t* frame = line->ReceivedFrame();
    const std::vector<uint8_t> request(frame, frame + frameLength);
    // A request recorded without an answer gives an empty answer, not null: the silence is
    // replayed and the fallback is not asked.
    if (const CReplayTable::Answer* answer = m_table.Next(request)) {
        Answer(port, *answer);
        return true;
    }
    if (!m_options.fallback) {
        LogLine(kNoRecordedAnswer + HexBytes(request));
        return true;
    }
    ShareSettings();
    // The frame has already been taken from the port, so without the wrapper the responder's own
    // Receive would wait for another one.
    CReceivedPort received(*port, frameLength);
    m_own->ServiceRequest(&received, memory);
    return true;
}

}  // namespace tarvik
