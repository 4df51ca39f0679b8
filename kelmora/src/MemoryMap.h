#pragma once

#include <cstdint>
#include <optional>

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

// The memory blocks are derived anew from the image at every call and numbered: the type-0 blocks,
// then types 1, 2 and 3, each in map, list or table order. None when the section is absent or
// describes no memory. The page maps are read in one go and walked eight pages at a time: counting
// takes one pass over the words of pages, and finding block n steps over whole words by the blocks
// they hold, looks at single pages only within the word that holds the block, and stops there.
int64_t CountMemoryBlocks(const CChrImage& image);
std::optional<MemoryBlock> FindMemoryBlock(const CChrImage& image, int64_t number);

}  // namespace kelmora
