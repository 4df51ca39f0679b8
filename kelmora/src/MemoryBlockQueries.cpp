// Memory blocks: the flat, numbered list derived from the memory-map section at every call.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/MemoryMap.h"

namespace kelmora {
namespace {

// The value of one property of block n; a block number outside the list, or a table entry that could
// not be read, gives the failure value.
template <class Property>
int32_t BlockQuery(void* handle, int32_t block, int32_t failure, int32_t invalid, Property property) {
    return Query<int32_t>(handle, invalid, failure, [=](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<MemoryBlock> found = FindMemoryBlock(image, block);
        if (!found) {
            return std::nullopt;
        }
        return property(*found);
    });
}

template <class Member>
auto Known(Member member) {
    return [member](const MemoryBlock& block) -> std::optional<int64_t> {
        if (!block.known) {
            return std::nullopt;
        }
        return static_cast<int64_t>(block.*member);
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, block property, failure, invalid handle
#define MEMORY_BLOCK_QUERY(name, member, failure, invalid)                 \
    int32_t name(void* handle, int32_t block) {                            \
        return BlockQuery(handle, block, failure, invalid, Known(member)); \
    }

extern "C" {

// clang-format off
MEMORY_BLOCK_QUERY(Chr_GetMemoryBlockStartAddress,        &MemoryBlock::start,         -1, -1)
MEMORY_BLOCK_QUERY(Chr_GetMemoryBlockSize,                &MemoryBlock::size,           0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockReadAccessEnabled,    &MemoryBlock::read,           0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockWriteAccessEnabled,   &MemoryBlock::write,          0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockAutodownloadEnabled,  &MemoryBlock::autodownload,   0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockWriteProtectEnabled,  &MemoryBlock::writeProtect,   0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockABCompareEnabled,     &MemoryBlock::abCompare,      0,  0)
MEMORY_BLOCK_QUERY(Chr_IsMemoryBlockROM1EmulationEnabled, &MemoryBlock::rom1Emulation,  0,  0)
// clang-format on

int32_t Chr_GetNumberofMemoryBlocks(void* handle) {
    return Query<int32_t>(handle, 0, 0, [](const CChrImage& image) -> std::optional<int64_t> {
        return CountMemoryBlocks(image);
    });
}

// The type is known from the numbering even for a table entry that cannot be read.
int32_t Chr_GetMemoryBlockType(void* handle, int32_t block) {
    return BlockQuery(handle, block, -1, -1,
                      [](const MemoryBlock& found) -> std::optional<int64_t> { return found.type; });
}

}  // extern "C"
