// Target program, target product and instrumentation addresses: fixed fields of the general section.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"

namespace kelmora {
namespace {

// Reads fixed fields of the general section: addresses, single bytes, flags and two labels. The
// numeric queries are stamped out by a macro that names the result type, the field and the two
// fallback values, while the labels go through a lambda that finds the section and reads a
// fixed-width text. Fallbacks differ from query to query, so a new entry needs its own pair. Where
// the result is an unsigned byte or word, a fallback such as 0 or 0xFF can equal a stored value.
constexpr int32_t kTargetProgramLabel = 12;
// The label covers bytes 12 to 21, so it ends right before the revision level in byte 22. A wider
// value would pull that byte into the text.
constexpr int32_t kTargetProgramLabelWidth = 10;
constexpr int32_t kTargetProductLabel = 23;
// Four bytes from 23 reach byte 26; the processor type follows in byte 27.
constexpr int32_t kTargetProductLabelWidth = 4;

// A label returned as its full field, blanks kept.
auto GeneralRawText(int32_t offset, int32_t width) {
    // Offset and width are captured by value because the lambda is run after this function has
    // returned.
    return [=](const CChrImage& image) {
        const std::optional<Offset> general = image.FindSection(kGeneralSection);
        // The offset is relative to the section, so the section has to be found first. Without it
        // nothing is read and the optional stays empty.
        const std::optional<std::string> text =
            general ? image.RawText(*general + offset, width) : std::nullopt;
        // Missing section and failed read are merged into an empty text, which a caller can tell
        // from a blank label because that keeps its blanks.
        return text.value_or(std::string());
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// result type, name, general-section field, failure, invalid handle
#define GENERAL_FIELD(R, name, field, failure, invalid)                                \
    R name(void* handle) {                                                             \
        return SectionFieldQuery<R>(handle, kGeneralSection, field, failure, invalid); \
    }

extern "C" {

// clang-format off
GENERAL_FIELD(int32_t,  Chr_GetInstrumentationFunctionCodeAddress,             Address(0),      -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetBESType,                                        Byte(3),         -1,   15)
GENERAL_FIELD(int32_t,  Chr_GetInstrumentationPresencePatternAddress,          Address(4),      -1,   -1)
GENERAL_FIELD(uint16_t, Chr_GetInstrumentationPresencePattern,                 Unsigned(7, 2),   0,    0)
GENERAL_FIELD(int32_t,  Chr_GetTargetProgramLabelAddress,                      Address(9),      -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetTargetProgramRevisionLevel,                     Byte(22),        -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetProcessorType,                                  Signed(27, 1),   -1,    0)
GENERAL_FIELD(int32_t,  Chr_IsTargetProductROMDISSignalAssertedHigh,           Flag(28, 0),      0,    0)
GENERAL_FIELD(int32_t,  Chr_IsTargetProductB0SignalAssertedHigh,               Flag(28, 1),      0,    0)
GENERAL_FIELD(int32_t,  Chr_IsTargetProductB1SignalAssertedHigh,               Flag(28, 2),      0,    0)
GENERAL_FIELD(uint8_t,  Chr_GetContentsofFFFF,                                 Byte(29),         0, 0xFF)
GENERAL_FIELD(uint8_t,  Chr_GetContentsof1FFFF,                                Byte(30),         0, 0xFF)
GENERAL_FIELD(uint8_t,  Chr_GetContentsof2FFFF,                                Byte(31),         0, 0xFF)
GENERAL_FIELD(uint8_t,  Chr_GetContentsof3FFFF,                                Byte(32),         0, 0xFF)
GENERAL_FIELD(int32_t,  Chr_GetABSwitchTriggerAddress,                         Address(671),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetAutodownloadDownloadBlockStartAddress,          Address(674),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetAutodownloadDownloadBlockBlockSizeAddress,      Address(677),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetAutodownloadDownloadBlockChecksumAddress,       Address(680),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress, Address(683),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetTargetProgramMalfunctionMatchValueAddress,      Address(686),    -1,   -1)
GENERAL_FIELD(uint8_t,  Chr_GetTargetProgramMalfunctionMatchValue,             Byte(689),     0xFF,    0)
GENERAL_FIELD(int32_t,  Chr_GetTargetProductROMDISControlAddress,              Address(832),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetCIBDataLoggingStatusAddress,                    Address(835),    -1,   -1)
GENERAL_FIELD(int32_t,  Chr_GetTargetProductResetStatusAddress,                Address(838),    -1,   -1)
GENERAL_FIELD(uint8_t,  Chr_GetTargetProductResetStatusByte,                   Byte(841),     0xFF,    0)
// clang-format on

int32_t Chr_GetTargetProgramLabelLength(void* handle) {
    // Uses the same offset and width as the copy function below. If the two pairs drifted apart, a
    // caller who sizes a buffer from the length would get the wrong amount of text.
    return TextLength(handle, GeneralRawText(kTargetProgramLabel, kTargetProgramLabelWidth));
}
int32_t Chr_GetTargetProgramLabel(void* handle, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, GeneralRawText(kTargetProgramLabel, kTargetProgramLabelWidth));
}
int32_t Chr_GetTargetProductLabelLength(void* handle) {
    // Blanks count towards this length, so a two-letter product label padded to its field has
    // length 4, not 2.
    return TextLength(handle, GeneralRawText(kTargetProductLabel, kTargetProductLabelWidth));
}
int32_t Chr_GetTargetProductLabel(void* handle, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, GeneralRawText(kTargetProductLabel, kTargetProductLabelWidth));
}

}  // extern "C"
