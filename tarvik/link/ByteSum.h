#pragma once
#include <cstdint>

namespace tarvik {

// The 8-bit sum of count bytes. Every link's checksum is this sum (KW2000) or its two's complement
// (ALDL, and the Class 2 message and bus interface).
inline uint8_t ByteSum(const uint8_t* bytes, unsigned count) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return sum;
}

}  // namespace tarvik
