#pragma once
#include <memory>
#include <stop_token>
#include <vector>

#include "tarvik/capture/ReplayTable.h"
#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The responder of a replay: each request is answered with what the controller answered to the
// same request bytes in a capture (CReplayTable), written as it was recorded, after the recorded
// delay when timing is asked for. A request the capture never saw is logged and left unanswered,
// or with a fallback passed to the protocol's own responder. The handshake stays the port's own.
class CReplayTransaction : public CTransaction {
public:
    static constexpr char kNoRecordedAnswer[] = "replay: no recorded answer for ";

    struct Options {
        bool timing = false;    // wait the recorded delay between request and answer
        bool fallback = false;  // the protocol's own responder answers what the capture never saw
    };

    // own: the protocol's own responder, for the fallback and for what a session does besides
    // answering (its generators, its test message).
    CReplayTransaction(CReplayTable table, Options options, std::unique_ptr<CTransaction> own);

    void SendTestMessage(const std::vector<uint8_t>& message, CPort* port) override;
    void BeginSession(CPort* port, EmulatedMemory* memory) override;
    bool ServiceRequest(CPort* port, EmulatedMemory* memory) override;
    void OnKeepAliveTimeout(CPort* port, EmulatedMemory* memory) override;

private:
    // What the session gave this responder, handed on to the protocol's own.
    void ShareSettings();
    void Answer(CPort* port, const CReplayTable::Answer& answer);

    CReplayTable m_table;
    Options m_options;
    std::unique_ptr<CTransaction> m_own;
};

}  // namespace tarvik
