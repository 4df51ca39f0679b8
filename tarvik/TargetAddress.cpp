/*
 * Decides whether a copy request is served, with separate handling for one of zero bytes.
 */
#include "tarvik/TargetAddress.h"

#include "tarvik/EmulatedMemory.h"

namespace tarvik {

bool CopyResolves(const EmulatedMemory& memory, uint32_t address, uint32_t count) {
    if (count > 0) {
        return memory.Resolves(address, count);
    }
    // With ROM ending at 0x1FFF, address 0x2000 gives 0x1FFF and is served; address 0 wraps to
    // 0xFFFFFFFF.
    const uint32_t last = address - 1;
    const MemoryRanges ranges = memory.Ranges();
    return (memory.RomSize() > 0 && ranges.romStart <= address && last <= ranges.romEnd) ||
           (memory.RamSize() > 0 && ranges.ramStart <= address && last <= ranges.ramEnd);
}

}  // namespace tarvik
