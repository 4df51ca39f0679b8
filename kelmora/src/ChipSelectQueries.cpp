// Chip selects: numbered by index, then queried by their chip-select number.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

auto ByNumber(int32_t chipSelect) {
    return [chipSelect](const CChrImage& image) { return FindChipSelect(image, chipSelect); };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, record field, failure, invalid handle
#define CHIP_SELECT_FIELD(name, field, failure, invalid)                                   \
    int32_t name(void* handle, int32_t chipSelect) {                                       \
        return FieldQuery<int32_t>(handle, invalid, failure, ByNumber(chipSelect), field); \
    }

extern "C" {

// clang-format off
CHIP_SELECT_FIELD(Chr_IsChipSelectUpperByteUsed,  Flag(7, 4),     0,  0)
CHIP_SELECT_FIELD(Chr_IsChipSelectLowerByteUsed,  Flag(7, 0),     0,  0)
CHIP_SELECT_FIELD(Chr_GetChipSelectStartAddress,  Address(1),    -1, -1)
CHIP_SELECT_FIELD(Chr_GetChipSelectBlockSize,     Unsigned(4, 3), -1, 0)
// clang-format on

int32_t Chr_GetNumberofChipSelects(void* handle) {
    return SectionFieldQuery<int32_t>(handle, kChipSelectSection, Byte(0), 0, 0);
}

int32_t Chr_GetChipSelectNumber(void* handle, int32_t index) {
    return FieldQuery<int32_t>(
        handle, -1, -1, [index](const CChrImage& image) { return ChipSelectRecord(image, index); }, Byte(0));
}

}  // extern "C"
