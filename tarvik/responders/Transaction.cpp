#include "tarvik/responders/Transaction.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CTransaction)

uint16_t KeyFromSeed(uint16_t seed) {
    const uint16_t rotated = static_cast<uint16_t>((seed << 3) | (seed >> 13));
    return static_cast<uint16_t>(rotated ^ 0xA5C3u);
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
