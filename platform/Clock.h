#pragma once
#include <cstdint>

namespace platform {

// The millisecond tick of the system: a steady clock truncated to 32 bits, so it wraps after about
// 49.7 days. Compare elapsed times (now - since, platform::ElapsedMs), which stay right across the
// wrap; a sum such as "t + keepAlive < now" does not.
uint32_t TickCount();

// Sleeps the calling thread for the given number of milliseconds.
void SleepMs(uint32_t ms);

}  // namespace platform
