#include "platform/Random.h"

#include <atomic>

namespace platform {

namespace {

// The runtime's generator starts from seed 1 until someone seeds it.
std::atomic<uint32_t> g_state{1};

constexpr uint32_t Step(uint32_t state) {
    return state * 214013u + 2531011u;
}

}  // namespace

void SeedRandom(uint32_t seed) {
    g_state.store(seed, std::memory_order_relaxed);
}

int NextRandom() {
    // The generator thread and the session may both draw: each draw takes exactly one step.
    uint32_t state = g_state.load(std::memory_order_relaxed);
    uint32_t next = Step(state);
    while (!g_state.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
        next = Step(state);
    }
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace platform
