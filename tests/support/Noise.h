#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

// count bytes of noise for a line, the same for the same generator state, so that a run can be
// repeated.
inline std::vector<uint8_t> Noise(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

}  // namespace test_support
