#include "tarvik/link/FrameAssembler.h"

#include <algorithm>
#include <cstring>

#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

void CFrameAssembler::Added(unsigned count) {
    m_size += std::min(count, Room());
}

unsigned CFrameAssembler::Append(const uint8_t* bytes, unsigned count) {
    const unsigned taken = std::min(count, Room());
    std::memcpy(Space(), bytes, taken);
    m_size += taken;
    return taken;
}

unsigned CFrameAssembler::FindFrame(CRs232Callback& rule) {
    // Bytes that cannot begin a frame are passed over at once, not at the time-out: a burst of noise
    // would otherwise fill the buffer and keep the next request waiting behind it.
    while (m_start < m_size && rule.CanNeverComplete(m_bytes.data() + m_start, m_size - m_start)) {
        ++m_start;
    }
    if (m_start >= m_size) {
        return 0;
    }
    const unsigned length = rule.IsComplete(m_bytes.data() + m_start, m_size - m_start);
    return length <= m_size - m_start ? length : 0;
}

void CFrameAssembler::Consume(unsigned count) {
    count = std::min(count, m_size);
    std::memmove(m_bytes.data(), m_bytes.data() + count, m_size - count);
    m_size -= count;
    m_start = m_start > count ? m_start - count : 0;
}

void CFrameAssembler::Clear() {
    m_size = 0;
    m_start = 0;
}

}  // namespace tarvik
