// Controller RAM edit service: its addresses and the table of RAM edit blocks.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"

namespace kelmora {
namespace {

constexpr int32_t kBlockCount = 859;
constexpr int32_t kBlocks = 860;
// A record holds its start address at byte 0 and a 3-byte size at byte 3.
constexpr int32_t kBlockSize = 6;

// RAM edit block r, below the block count.
auto RamEditBlock(int32_t block) {
    // Captures the block number by value, since the lookup is run later by the query that receives
    // it. The image is searched afresh on each run.
    return [block](const CChrImage& image) -> std::optional<Offset> {
        const std::optional<Offset> general = image.FindSection(kGeneralSection);
        const std::optional<uint32_t> count =
            general ? image.Unsigned(*general + kBlockCount, 1) : std::nullopt;
        // A missing section and an unreadable count both leave count empty, so this one test
        // covers them along with a block number out of range.
        if (!count || block < 0 || block >= static_cast<int64_t>(*count)) {
            return std::nullopt;
        }
        // Block 2 begins at 860 + 12 = 872 in the general section, which puts its size at byte
        // 875.
        return *general + kBlocks + int64_t{kBlockSize} * block;
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// result type, name, general-section field, failure, invalid handle
#define RAM_EDIT_FIELD(R, name, field, failure, invalid)                               \
    R name(void* handle) {                                                             \
        return SectionFieldQuery<R>(handle, kGeneralSection, field, failure, invalid); \
    }

extern "C" {

// clang-format off
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditSubroutineAddress,     Address(842),     -1, -1)
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditBufferLocation,        Address(845),     -1, -1)
RAM_EDIT_FIELD(uint16_t, Chr_GetControllerRAMEditBufferSize,            Unsigned(848, 2),  0,  0)
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditStartAddressPointer,   Address(850),     -1, -1)
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditBlockSizePointer,      Address(853),     -1, -1)
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditAccessFlagAddress,     Address(856),     -1, -1)
RAM_EDIT_FIELD(int32_t,  Chr_GetControllerRAMEditNumberofRAMEditBlocks, Byte(kBlockCount), 0,  0)
// clang-format on

int32_t Chr_GetControllerRAMEditBlockStartAddress(void* handle, int32_t block) {
    return FieldQuery<int32_t>(handle, -1, -1, RamEditBlock(block), Address(0));
}
// A result of 0 can mean a failed lookup or a stored size of 0; the start address query tells them
// apart, as it gives -1 when the block does not exist.
int32_t Chr_GetControllerRAMEditBlockSize(void* handle, int32_t block) {
    return FieldQuery<int32_t>(handle, 0, 0, RamEditBlock(block), Unsigned(3, 3));
}

}  // extern "C"
