#pragma once
#include <cstdint>

namespace kelmora {

// A value of size bytes as the file stores it, most significant first.
inline uint32_t BigEndian(const uint8_t* bytes, int32_t size) {
    uint32_t value = 0;
    for (int32_t i = 0; i < size; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace kelmora
