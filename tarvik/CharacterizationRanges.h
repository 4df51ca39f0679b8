#pragma once
#include <cstdint>
#include <string>

namespace tarvik {

// The ROM and RAM ranges of a Class 2 session, inclusive; a range stays 0..0 when no block of the
// file qualifies for it.
struct MemoryRanges {
    uint32_t romStart = 0;
    uint32_t romEnd = 0;
    uint32_t ramStart = 0;
    uint32_t ramEnd = 0;
};

// The ranges from the memory blocks of a characterization file: of the read-enabled blocks of type
// 0, the first writable one with a non-zero start is RAM and the first read-only one with a non-zero
// start is ROM (a block at address 0 is taken only until a later one replaces it). A file that
// cannot be opened gives empty ranges.
MemoryRanges DeriveRangesFromCharacterization(const std::string& path);

}  // namespace tarvik
