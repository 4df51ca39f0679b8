#pragma once
#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/RuntimeClass.h"

namespace tarvik {

class CPort;
class EmulatedMemory;

// The seed-to-key rule of secure access: the 16-bit seed rotated left by 3 bits, then XOR 0xA5C3.
// Every tool that unlocks the emulator computes the same key; `tarvik --key-for` prints it.
uint16_t KeyFromSeed(uint16_t seed);

// The base of the responders: the controller side of one protocol. The session thread calls
// BeginSession once, then ServiceRequest over and over while the link is up, and OnKeepAliveTimeout
// when the link has been silent for longer than m_keepAliveMs.
class CTransaction : public platform::CObject {
    DECLARE_DYNCREATE(CTransaction)

public:
    ~CTransaction() override = default;

    // Called from the window thread with the bytes of a test message.
    virtual void SendTestMessage(const std::vector<uint8_t>& /*message*/, CPort* /*port*/) {}
    virtual void BeginSession(CPort* /*port*/, EmulatedMemory* /*memory*/) {}
    // Waits for at most one request and answers it; true exactly when a frame was received, whether
    // or not it was answered.
    virtual bool ServiceRequest(CPort* /*port*/, EmulatedMemory* /*memory*/) { return false; }
    virtual void OnKeepAliveTimeout(CPort* /*port*/, EmulatedMemory* /*memory*/) {}

    // A long exchange can be stopped. The session gives the responder its stop token before
    // BeginSession and requests the stop at Stop (and when it is destroyed). A responder that stays
    // inside ServiceRequest longer than one request wait (the KW2000 flash kernel, a Class 2 upload)
    // checks StopRequested at every wait, or waits with WaitUnlessStopped, and returns at once when
    // the stop is requested; the session then ends as after any Stop. Without a token (a responder
    // that no session runs) no stop is ever requested.
    void SetStopToken(std::stop_token token) { m_stopToken = std::move(token); }
    bool StopRequested() const { return m_stopToken.stop_requested(); }
    // Waits ms milliseconds, or until the stop is requested: true when the whole time passed.
    bool WaitUnlessStopped(uint32_t ms) const;

    // Whether secure access is on and has not been granted; the session thread asks between requests.
    virtual bool IsLocked() const { return false; }
    // Secure access as the window sets it at Start: off, or on with the session's seed (the key
    // follows from it).
    void SetSecureAccess(bool enabled, uint16_t seed);

    // The keep-alive time may change while the session thread reads it.
    std::atomic<int32_t> m_keepAliveMs{5000};
    int32_t m_securityEnabled = 0;
    uint16_t m_key = 0;
    uint16_t m_seed = 0;
    std::string m_fileName;

protected:
    // The seed as a seed answer carries it: two zero bytes while secure access is off.
    uint16_t SeedForAnswer() const { return m_securityEnabled ? m_seed : 0; }
    // Any key unlocks while secure access is off; otherwise both bytes must match the key.
    bool IsKeyAccepted(uint8_t keyHigh, uint8_t keyLow) const;
    // A guarded service is carried out when secure access is off or has been granted.
    bool IsGuardedAllowed(int32_t locked) const { return m_securityEnabled == 0 || locked == 0; }

private:
    std::stop_token m_stopToken;
};

}  // namespace tarvik
