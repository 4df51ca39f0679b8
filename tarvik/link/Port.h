#pragma once
#include <atomic>
#include <cstdint>
#include <stop_token>
#include <utility>

#include "platform/RuntimeClass.h"

namespace tarvik {

// The port interface through which every responder and the session talk to the tool. Request and
// answer share one frame buffer: a responder reads everything it needs from the request before it
// writes the answer. Every operation has a do-nothing default.
class CPort : public platform::CObject {
    DECLARE_DYNCREATE(CPort)

public:
    static constexpr int kFrameBufferSize = 5000;

    ~CPort() override;

    virtual int Lock() { return 0; }
    // Waits at most timeoutMs for the lock of Lock: nonzero when it is now held.
    virtual int LockWithin(uint32_t /*timeoutMs*/) { return Lock(); }
    virtual void Unlock() {}
    // One connection attempt (the protocol's handshake); nonzero when a tool is connected.
    virtual int Connect() { return 0; }
    virtual void Disconnect() {}
    // Frames and writes the dataLength bytes written at GetTransmitData; returns the echo length read
    // back, or 0 when nothing was written. address is passed through; callers pass 0.
    virtual int Send(int /*address*/, int /*dataLength*/) { return 0; }
    // A responder's answer to a request whose first data byte was requestService: written as Send
    // writes it, with the session's faults due on it. Handshakes, set-up commands and keep-alive
    // exchanges use Send and are never faulted.
    virtual int SendAnswer(int dataLength, uint8_t /*requestService*/) { return Send(0, dataLength); }
    // Waits for one complete frame; its length including the link's header and checksum, or 0.
    virtual int Receive() { return 0; }
    // First data byte of the received frame, and where the answer's first data byte goes.
    virtual uint8_t* GetReceiveData() { return nullptr; }
    virtual uint8_t* GetTransmitData() { return nullptr; }
    // How many data bytes, counted from GetReceiveData, a received frame of frameLength bytes carries;
    // a port without header or checksum hands over the whole frame.
    virtual int GetReceiveDataLength(int frameLength) { return frameLength; }
    // Writes bytes unframed, then reads back the echo (echoLength when nonzero).
    virtual int WriteRaw(const uint8_t* /*bytes*/, int /*length*/, int /*timeoutMs*/, int /*echoLength*/) {
        return 0;
    }
    virtual int AcknowledgeConnect() { return 0; }
    // Whether more has been received than the frames handed out: bytes of the next request.
    virtual bool InputWaiting() { return false; }
    virtual void SetParameters(const void* /*parameters*/) {}
    virtual void StartKeepAlive() {}
    virtual CPort* Clone() { return nullptr; }
    virtual CPort* Copy() { return nullptr; }

    // The session's stop request, given before the session thread starts: the port's waits (a
    // handshake, an echo, a request) end early when it comes, so that a Stop never waits out a
    // silent line.
    void SetStopToken(std::stop_token token) { m_stopToken = std::move(token); }
    bool StopRequested() const { return m_stopToken.stop_requested(); }

    int m_defaultTimeoutMs = 500;
    // Nonzero: every byte written and read is reported to the I/O log. The window thread flips it
    // while the session thread runs the port.
    std::atomic<int> m_monitor{0};
    int m_monitorLimit = 0;  // bytes of one message the log shows; 0 shows all

private:
    std::stop_token m_stopToken;
};

}  // namespace tarvik
