#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

constexpr int kRandomMax = 32767;

// The runtime's pseudo-random generator: values 0..kRandomMax, starting from seed 1 until seeded.
// Each owner keeps its own (the session for the seed it draws, a responder for its values); two
// threads may draw from one, each draw taking exactly one step.
class CRandom {
public:
    explicit CRandom(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state.store(seed, std::memory_order_relaxed); }
    int Next();

private:
    std::atomic<uint32_t> m_state;
};

}  // namespace platform
