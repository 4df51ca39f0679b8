#pragma once
#include <cstdint>

namespace tarvik {

// 16-bit values as the controller's memory and the requests hold them: most significant first.
inline uint16_t Get16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void Put16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFFu);
}

}  // namespace tarvik
