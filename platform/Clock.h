#pragma once
#include <cstdint>

namespace platform {

// The millisecond tick of the system: a steady clock truncated to 32 bits, so it wraps after about
// 49.7 days exactly as the session's unsigned arithmetic expects ("t + keepAlive < now").
uint32_t TickCount();

// Sleeps the calling thread for the given number of milliseconds.
void SleepMs(uint32_t ms);

}  // namespace platform
