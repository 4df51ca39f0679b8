#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/RuntimeClass.h"
#include "tarvik/responders/Reply.h"

namespace tarvik {

class CPort;
class EmulatedMemory;

// The seed-to-key rule of secure access: the 16-bit seed rotated left by 3 bits, then XOR 0xA5C3.
// Every tool that unlocks the emulator computes the same key; `tarvik --key-for` prints it.
uint16_t KeyFromSeed(uint16_t seed);

// The base of the responders: the controller side of one protocol. The session thread calls
// BeginSession once, then ServiceRequest over and over while the link is up, and OnKeepAliveTimeout
// when the link has been silent for longer than m_keepAliveMs.
//
// A protocol's responder says what it answers (Serve returns a CReply); ServiceRequest receives the
// request and sends that answer once, through the port's answer path, where the session's faults
// apply. Handshakes and set-up commands are the port's and never go that way.
// What the session shows of its requests on other threads (the control socket's status). The
// responder keeps it up to date on the session thread before an answer goes out, so that a tool
// that has its answer finds its request counted and the lock state it left.
struct RequestProgress {
    std::atomic<uint64_t> requests{0};
    std::atomic<bool> locked{false};
};

class CTransaction : public platform::CObject {
    DECLARE_DYNCREATE(CTransaction)

public:
    // The codes of the diagnostic scheme that Class 2 and KW2000 requests and answers share.
    static constexpr uint8_t kReadMemory = 0x23;
    static constexpr uint8_t kSecurityAccess = 0x27;
    static constexpr uint8_t kSubSeed = 0x01;
    static constexpr uint8_t kSubKey = 0x02;
    static constexpr uint8_t kKeyAccepted = 0x34;
    static constexpr uint8_t kNotSupported = 0x12;
    static constexpr uint8_t kOutOfRange = 0x31;
    static constexpr uint8_t kAccessDenied = 0x33;

    ~CTransaction() override = default;

    // Called on the session thread, between requests, with the bytes of a test message.
    virtual void SendTestMessage(const std::vector<uint8_t>& /*message*/, CPort* /*port*/) {}
    virtual void BeginSession(CPort* /*port*/, EmulatedMemory* /*memory*/) {}
    // Waits for at most one request and answers it; true exactly when a frame was received, whether
    // or not it was answered.
    virtual bool ServiceRequest(CPort* port, EmulatedMemory* memory);
    // The link fell silent: secure access is demanded again.
    virtual void OnKeepAliveTimeout(CPort* /*port*/, EmulatedMemory* /*memory*/) { m_locked = 1; }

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

    // Whether secure access is on and has not been granted.
    bool IsLocked() const { return !IsGuardedAllowed(); }
    // Where ServiceRequest counts its requests and shows the lock state; null for nowhere.
    void SetProgress(RequestProgress* progress) { m_progress = progress; }
    // Secure access as the window sets it at Start: off, or on with the session's seed (the key
    // follows from it).
    void SetSecureAccess(bool enabled, uint16_t seed);

    // The keep-alive time may change while the session thread reads it.
    std::atomic<int32_t> m_keepAliveMs{5000};
    int32_t m_securityEnabled = 0;
    uint16_t m_key = 0;
    uint16_t m_seed = 0;
    // Nonzero until a key is accepted; a rejected key and a keep-alive time-out set it again.
    int32_t m_locked = 1;
    std::string m_fileName;

protected:
    // The token SetStopToken gave, for a responder that hands the work on to another.
    const std::stop_token& StopToken() const { return m_stopToken; }
    // One service of a protocol's table: the request's shortest length (the service byte included),
    // whether secure access guards it, and what serves it.
    template <typename Responder>
    struct ServiceRow {
        uint8_t service;
        int minLength;
        bool guarded;
        CReply (Responder::*serve)(EmulatedMemory* memory, const uint8_t* request, int length);
    };
    template <typename Responder, size_t N>
    static const ServiceRow<Responder>* FindService(const ServiceRow<Responder> (&rows)[N], uint8_t service) {
        for (const ServiceRow<Responder>& row : rows) {
            if (row.service == service) {
                return &row;
            }
        }
        return nullptr;
    }

    // How many data bytes a received frame of frameLength bytes carries.
    virtual int RequestLength(CPort* port, int frameLength);
    // The answer to one request: its data bytes, service first, length at least 1.
    virtual CReply Serve(CPort* /*port*/, EmulatedMemory* /*memory*/, const uint8_t* /*request*/,
                         int /*length*/) {
        return {};
    }
    // Sends every message of the reply through the port's answer path, as answers to a request of
    // service. ServiceRequest sends its answer here; a long exchange sends its later messages here.
    static void Respond(CPort* port, const CReply& reply, uint8_t service);
    // The port of the request being served, for a long exchange that goes on talking through it.
    CPort* ServingPort() const { return m_servingPort; }

    // The seed answer: POSITIVE 01 and the seed, two zero bytes while secure access is off.
    CReply SeedReply(uint8_t positive) const;
    // Any key unlocks while secure access is off; otherwise both bytes must match the key. A wrong
    // key locks again. True when the key was accepted.
    bool TakeKey(uint8_t keyHigh, uint8_t keyLow);
    // A guarded service is carried out when secure access is off or has been granted.
    bool IsGuardedAllowed() const { return m_securityEnabled == 0 || m_locked == 0; }

private:
    std::stop_token m_stopToken;
    CPort* m_servingPort = nullptr;
    RequestProgress* m_progress = nullptr;
};

}  // namespace tarvik
