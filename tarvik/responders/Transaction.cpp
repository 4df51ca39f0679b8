/*
 * Carries the part of serving a request that the protocols share: receive one frame, count it,
 * hand its data bytes to the protocol's Serve, publish the lock state and send the reply's
 * messages. Secure access lives beside it as a seed, the key derived from it and a lock flag,
 * which TakeKey changes and IsLocked reports. Waits made here end early once the session's stop
 * token is triggered.
 */
#include "tarvik/responders/Transaction.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CTransaction)

namespace {

constexpr uint8_t kSubSeed = 0x01;

}  // namespace

uint16_t KeyFromSeed(uint16_t seed) {
    // The cast drops the bits shifted past bit 15, and the right shift brings them back at the
    // bottom. Seed 0x1234 rotates to 0x91A0, and the XOR then gives key 0x3463.
    const uint16_t rotated = static_cast<uint16_t>((seed << 3) | (seed >> 13));
    return static_cast<uint16_t>(rotated ^ 0xA5C3u);
}

bool CTransaction::WaitUnlessStopped(uint32_t ms) const {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing notifies this wait: only the stop ends it early.
    wake.wait_for(lock, m_stopToken, std::chrono::milliseconds(ms), [] { return false; });
    return !m_stopToken.stop_requested();
}

void CTransaction::SetSecureAccess(bool enabled, uint16_t seed) {
    if (!enabled) {
        m_securityEnabled = 0;
        return;
    }
    m_seed = seed;
    m_key = KeyFromSeed(seed);
    m_securityEnabled = 1;
}

bool CTransaction::TakeKey(uint8_t keyHigh, uint8_t keyLow) {
    const bool accepted = m_securityEnabled == 0 || (keyHigh == (m_key >> 8) && keyLow == (m_key & 0xFFu));
    m_locked = accepted ? 0 : 1;
    return accepted;
}

CReply CTransaction::SeedReply(uint8_t positive) const {
    const uint16_t seed = m_securityEnabled ? m_seed : 0;
    return {positive, kSubSeed, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed & 0xFFu)};
}

int CTransaction::RequestLength(CPort* port, int frameLength) {
    return port->GetReceiveDataLength(frameLength);
}

bool CTransaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    if (port == nullptr) {
        return false;
    }
    const int frameLength = port->Receive();
    if (frameLength <= 0) {
        return false;
    }
    if (m_progress != nullptr) {
        ++m_progress->requests;
    }
    // The frame buffer behind a short frame still holds bytes of earlier traffic, so only the data
    // bytes this frame carried are looked at.
    const int length = RequestLength(port, frameLength);
    // A frame without data bytes is still counted and reported as received, but nothing is served
    // or sent for it.
    if (length >= 1) {
        const uint8_t* request = port->GetReceiveData();
        const uint8_t service = request[0];
        // Set only around Serve, so ServingPort returns null outside a request.
        m_servingPort = port;
        const CReply reply = Serve(port, memory, request, length);
        m_servingPort = nullptr;
        if (m_progress != nullptr) {
            m_progress->locked = IsLocked();
        }
        Respond(port, reply, service);
    }
    return true;
}

void CTransaction::Respond(CPort* port, const CReply& reply, uint8_t service) {
    for (const CReply::Message& message : reply.Messages()) {
        std::memcpy(port->GetTransmitData(), message.data(), message.size());
        port->SendAnswer(static_cast<int>(message.size()), service);
    }
}

}  // namespace tarvik
