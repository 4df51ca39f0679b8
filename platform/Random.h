#pragma once
#include <cstdint>

namespace platform {

// The runtime's pseudo-random generator: values 0..32767, reseeded with Seed. One generator for the
// process; the session seeds it from the millisecond clock when it draws a seed.
void SeedRandom(uint32_t seed);
int NextRandom();

constexpr int kRandomMax = 32767;

}  // namespace platform
