/*
 * Draws pseudo-random numbers by a linear congruential step on an atomic state.
 */
#include "platform/Random.h"

namespace platform {

namespace {

constexpr uint32_t Step(uint32_t state) {
    return state * 214013u + 2531011u;
}

}  // namespace

int CRandom::Next() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    uint32_t next = Step(state);
    while (!m_state.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
        next = Step(state);
    }
    // Seed 1 steps to 2745024, so the first draw is 41.
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace platform
