#include "tarvik/CharacterizationRanges.h"

#include "kelmora.h"

namespace tarvik {

namespace {

constexpr int32_t kEmulationBlock = 0;

}  // namespace

MemoryRanges DeriveRangesFromCharacterization(const std::string& path) {
    MemoryRanges ranges;
    void* handle = Chr_Open(path.c_str());
    if (handle == nullptr) {
        return ranges;
    }
    const int32_t count = Chr_GetNumberofMemoryBlocks(handle);
    for (int32_t i = 0; i < count; ++i) {
        if (Chr_GetMemoryBlockType(handle, i) != kEmulationBlock) {
            continue;
        }
        const int32_t start = Chr_GetMemoryBlockStartAddress(handle, i);
        if (Chr_IsMemoryBlockReadAccessEnabled(handle, i) == 0) {
            continue;
        }
        const int32_t size = Chr_GetMemoryBlockSize(handle, i);
        // A block whose start or size the file does not hold (the reader's failure values) spans
        // nothing; it is not made a range that ends below its start.
        if (start < 0 || size <= 0) {
            continue;
        }
        const uint32_t first = static_cast<uint32_t>(start);
        const uint32_t last = first + static_cast<uint32_t>(size) - 1;
        if (Chr_IsMemoryBlockWriteAccessEnabled(handle, i) != 0) {
            if (ranges.ramStart == 0) {
                ranges.ramStart = first;
                ranges.ramEnd = last;
            }
        } else if (ranges.romStart == 0) {
            ranges.romStart = first;
            ranges.romEnd = last;
        }
    }
    Chr_Close(handle);
    return ranges;
}

}  // namespace tarvik
