#pragma once
#include <cstdint>

namespace tarvik {

class EmulatedMemory;

// A target address as Class 2 and KW2000 requests carry it: three bytes, most significant first.
inline uint32_t Address24(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) | bytes[2];
}

// Whether a request to copy count bytes at address is served. A copy of bytes must lie wholly in
// one image; a copy of none is served where address - 1 ends inside a range that address does not
// start below (so at a range's start up to one past its end), and nothing is copied for it.
bool CopyResolves(const EmulatedMemory& memory, uint32_t address, uint32_t count);

}  // namespace tarvik
