/*
 * Holds the constant table that ties each description key of the general section to its byte
 * offset and encoding, and hands it out as a read-only span. BuildGeneralSection goes through the
 * table twice, first to recognise keys and then to write values, so a plain field added here is
 * accepted and written without further code.
 */
#include "tools/chrtool/GeneralFields.h"

namespace chrtool {

namespace {

using enum EGeneralFieldKind;

// Offsets 33 to 664, 692 to 831 and 859 onwards are filled by code in GeneralSection.cpp, so a new
// row must stay out of them. The three rows at 28 share one byte and differ by bit.
constexpr SGeneralField kFields[] = {
    {"functionCodeAddress", 0, Address},
    {"besType", 3, Byte},
    {"presencePatternAddress", 4, Address},
    {"presencePattern", 7, Word},
    {"targetProgramLabelAddress", 9, Address},
    {"targetProgramLabel", 12, Text, 10},
    {"targetProgramRevision", 22, Byte},
    {"targetProductLabel", 23, Text, 4},
    {"processorType", 27, SignedByte},
    {"romdisAssertedHigh", 28, Flag, 0, 0x01},
    {"b0AssertedHigh", 28, Flag, 0, 0x02},
    {"b1AssertedHigh", 28, Flag, 0, 0x04},
    {"contentsOfFFFF", 29, Byte},
    {"contentsOf1FFFF", 30, Byte},
    {"contentsOf2FFFF", 31, Byte},
    {"contentsOf3FFFF", 32, Byte},
    {"slewRefreshTrigger", 665, Selector},
    {"edamTriggerIndex", 667, Byte},
    {"cibBlockModeTrigger", 669, Selector},
    {"abSwitchTriggerAddress", 671, Address},
    {"autodownloadBlockStartAddress", 674, Address},
    {"autodownloadBlockSizeAddress", 677, Address},
    {"autodownloadChecksumAddress", 680, Address},
    {"autodownloadSubroutineCodeAddress", 683, Address},
    {"malfunctionMatchValueAddress", 686, Address},
    {"malfunctionMatchValue", 689, Byte},
    {"malfunctionMatchValueTrigger", 690, Selector},
    {"romdisControlAddress", 832, Address},
    {"cibDataLoggingStatusAddress", 835, Address},
    {"resetStatusAddress", 838, Address},
    {"resetStatusByte", 841, Byte},
    {"ramEditSubroutineAddress", 842, Address},
    {"ramEditBufferLocation", 845, Address},
    {"ramEditBufferSize", 848, Word},
    {"ramEditStartAddressPointer", 850, Address},
    {"ramEditBlockSizePointer", 853, Address},
    {"ramEditAccessFlagAddress", 856, Address},
};

}  // namespace

std::span<const SGeneralField> GeneralFields() {
    return kFields;
}

}  // namespace chrtool
