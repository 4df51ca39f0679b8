#include "tarvik/responders/Transaction.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvik {

IMPLEMENT_DYNCREATE(CTransaction)

uint16_t KeyFromSeed(uint16_t seed) {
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

bool CTransaction::IsKeyAccepted(uint8_t keyHigh, uint8_t keyLow) const {
    if (m_securityEnabled == 0) {
        return true;
    }
    return keyHigh == (m_key >> 8) && keyLow == (m_key & 0xFFu);
}

}  // namespace tarvik
