#pragma once
#include <algorithm>
#include <cstdint>

#include "platform/Clock.h"

namespace platform {

// Milliseconds from one tick to another. The difference of two 32-bit ticks is right across the
// clock's wrap, where a sum such as "since + limit < now" is not: always compare elapsed times.
inline uint32_t ElapsedMs(uint32_t since, uint32_t now = TickCount()) {
    return now - since;
}

// A time-out that started at a tick: how long has passed and how long is left, right across the
// wrap of the 32-bit clock (for waits shorter than about 24 days).
class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs) : Deadline(TickCount(), timeoutMs) {}
    Deadline(uint32_t start, uint32_t timeoutMs) : m_start(start), m_timeoutMs(timeoutMs) {}
    // A signed time-out as the ports take it; a negative one has passed at once.
    static Deadline After(int timeoutMs) { return Deadline(static_cast<uint32_t>(std::max(timeoutMs, 0))); }

    uint32_t Start() const { return m_start; }
    uint32_t Elapsed(uint32_t now = TickCount()) const { return ElapsedMs(m_start, now); }
    // 0 once the time-out has passed.
    uint32_t Remaining(uint32_t now = TickCount()) const {
        const uint32_t elapsed = Elapsed(now);
        return elapsed >= m_timeoutMs ? 0 : m_timeoutMs - elapsed;
    }
    bool Passed(uint32_t now = TickCount()) const { return Remaining(now) == 0; }

private:
    uint32_t m_start;
    uint32_t m_timeoutMs;
};

}  // namespace platform
