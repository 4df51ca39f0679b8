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

unsigned CFrameAssembler::FrameAt(CRs232Callback& rule, unsigned at, bool* damaged) {
    *damaged = false;
    const uint8_t* candidate = m_bytes.data() + at;
    const unsigned count = m_size - at;
    const unsigned length = rule.IsComplete(candidate, count);
    if (length == 0 || length > count) {
        // A header that announces more than can ever be held never completes: noise.
        *damaged = rule.FrameLength(candidate, count) > kCapacity;
        return 0;
    }
    if (!rule.IsIntact(candidate, length)) {
        *damaged = true;
        m_damagedEnd = std::max(m_damagedEnd, at + length);
        return 0;
    }
    return length;
}

unsigned CFrameAssembler::FindFrame(CRs232Callback& rule) {
    PassOverRest(rule);
    // Bytes that cannot begin a frame are passed over at once, not at the time-out: a burst of noise
    // would otherwise fill the buffer and keep the next request waiting behind it.
    for (;;) {
        while (m_start < m_size && rule.CanNeverComplete(m_bytes.data() + m_start, m_size - m_start)) {
            // A whole frame that is none of ours (meant for another controller) is passed over
            // whole: its bytes begin no frame.
            const uint8_t* candidate = m_bytes.data() + m_start;
            const unsigned count = m_size - m_start;
            const unsigned length = rule.IsComplete(candidate, count);
            if (length > 1 && length <= count && rule.IsIntact(candidate, length)) {
                m_start += length;
                m_damagedEnd = std::max(m_damagedEnd, m_start);
                continue;
            }
            ++m_start;
        }
        if (m_start >= m_size) {
            return 0;
        }
        bool damaged = false;
        if (const unsigned length = FrameAt(rule, m_start, &damaged); length > 0) {
            return length;
        }
        if (!damaged) {
            // Incomplete: it may still come whole, unless it lies inside a damaged frame and an
            // intact one begins where that ended (the frame the tool sent after the damaged one).
            if (m_damagedEnd > m_start && m_damagedEnd < m_size) {
                bool alsoDamaged = false;
                if (const unsigned next = FrameAt(rule, m_damagedEnd, &alsoDamaged); next > 0) {
                    m_start = m_damagedEnd;
                    return next;
                }
            }
            return 0;
        }
        ++m_start;
    }
}

unsigned CFrameAssembler::FindFrameBehind(CRs232Callback& rule) {
    for (unsigned at = m_start + 1; at < m_size; ++at) {
        if (rule.CanNeverComplete(m_bytes.data() + at, m_size - at)) {
            continue;
        }
        bool damaged = false;
        if (const unsigned length = FrameAt(rule, at, &damaged); length > 0) {
            m_start = at;
            return length;
        }
    }
    return 0;
}

void CFrameAssembler::PassOverRest(CRs232Callback& rule) {
    if (m_givenUpLength == 0) {
        return;
    }
    const unsigned have = static_cast<unsigned>(m_givenUp.size());
    const unsigned rest = m_givenUpLength - have;
    if (m_size < rest) {
        return;  // not decided yet; the bytes are searched as they are meanwhile
    }
    std::vector<uint8_t> frame = m_givenUp;
    frame.insert(frame.end(), m_bytes.begin(), m_bytes.begin() + rest);
    if (rule.IsIntact(frame.data(), m_givenUpLength)) {
        m_start = std::max(m_start, rest);
    }
    m_givenUp.clear();
    m_givenUpLength = 0;
}

void CFrameAssembler::Consume(unsigned count) {
    count = std::min(count, m_size);
    std::memmove(m_bytes.data(), m_bytes.data() + count, m_size - count);
    m_size -= count;
    m_start = m_start > count ? m_start - count : 0;
    m_damagedEnd = m_damagedEnd > count ? m_damagedEnd - count : 0;
    if (count > 0) {
        // What follows a frame taken or bytes dropped is no rest of the frame given up before.
        m_givenUp.clear();
        m_givenUpLength = 0;
    }
}

void CFrameAssembler::Clear() {
    m_size = 0;
    m_start = 0;
    m_damagedEnd = 0;
    m_givenUp.clear();
    m_givenUpLength = 0;
}

void CFrameAssembler::GiveUp(CRs232Callback& rule) {
    std::vector<uint8_t> candidate;
    unsigned length = 0;
    if (m_start < m_size) {
        length = rule.FrameLength(m_bytes.data() + m_start, m_size - m_start);
        if (length > m_size - m_start && length <= kCapacity) {
            candidate.assign(m_bytes.begin() + m_start, m_bytes.begin() + m_size);
        } else {
            length = 0;
        }
    }
    Clear();
    m_givenUp = std::move(candidate);
    m_givenUpLength = length;
}

}  // namespace tarvik
