#pragma once

#include <cstdint>
#include <vector>

namespace kelmora {

class CChrImage;

// One memory block derived from the memory-map section.
struct MemoryBlock {
    int32_t type = 0;
    // False for a window or extra-block table entry that cannot be read: the block is counted, but
    // its start, size and flags are unknown.
    bool known = true;
    uint32_t start = 0;
    uint32_t size = 0;
    bool read = false;
    bool write = false;
    bool autodownload = false;
    bool writeProtect = false;
    bool abCompare = false;
    bool rom1Emulation = false;
};

// Derives the numbered list of memory blocks anew from the image: the type-0 blocks, then types 1, 2
// and 3, each in map, list or table order. Empty when the section is absent or describes no memory.
std::vector<MemoryBlock> DeriveMemoryBlocks(const CChrImage& image);

}  // namespace kelmora
