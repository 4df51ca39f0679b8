// User-defined subroutines and the external data block transfer record that follows their table.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// Looks up user-defined subroutines by index for their names and by name for their address and
// timeout, and reads the fields of the external data block transfer record. The lookups yield a
// record offset, and the field descriptors are applied relative to it. A caller can walk the
// indices to collect names, then use a name to reach the other fields.
constexpr int32_t kUserSubroutineCount = 692;
// The name fills bytes 3 to 10 of a record, between the start address at byte 0 and the timeout at
// byte 11 (3 + 8 = 11).
constexpr int32_t kUserSubroutineNameOffset = 3;

// The name is returned as its full 8-byte field, blanks kept.
auto NameOfIndex(int32_t index) {
    return [index](const CChrImage& image) {
        const std::optional<Offset> record = UserDefinedSubroutine(image, index);
        const std::optional<std::string> name =
            record ? image.RawText(*record + kUserSubroutineNameOffset, kLabelWidth) : std::nullopt;
        // A missing record and a failed read both end up as an empty text.
        return name.value_or(std::string());
    };
}

// Locator for the macro below. Its fields begin at byte 2 because the record opens with the
// trigger selector that the trigger queries read.
std::optional<Offset> ExternalRecord(const CChrImage& image) {
    return ExternalDataBlockTransferRecord(image);
}

auto ByName(const char* name) {
    return [name](const CChrImage& image) { return FindUserDefinedSubroutine(image, name); };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, external data block transfer record field, failure, invalid handle
#define EXTERNAL_TRANSFER_FIELD(name, field, failure, invalid)                       \
    int32_t name(void* handle) {                                                     \
        return FieldQuery<int32_t>(handle, invalid, failure, ExternalRecord, field); \
    }

extern "C" {

// clang-format off
EXTERNAL_TRANSFER_FIELD(Chr_GetExternalDataBlockTransferNumberofParameters,   Byte(2),     0,  0)
EXTERNAL_TRANSFER_FIELD(Chr_GetExternalDataBlockTransferBlockStartAddress,    Address(3), -1, -1)
EXTERNAL_TRANSFER_FIELD(Chr_GetExternalDataBlockTransferValidDataFlagAddress, Address(6), -1, -1)
// clang-format on

int32_t Chr_GetNumberofUserDefinedSubroutines(void* handle) {
    // The count is a byte of the general section, not of the subroutine table itself.
    return SectionFieldQuery<int32_t>(handle, kGeneralSection, Byte(kUserSubroutineCount), 0, 0);
}
int32_t Chr_GetUserDefinedSubroutineNameLength(void* handle, int32_t index) {
    return TextLength(handle, NameOfIndex(index));
}
int32_t Chr_GetUserDefinedSubroutineName(void* handle, int32_t index, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, NameOfIndex(index));
}
int32_t Chr_GetUserDefinedSubroutineStartAddress(void* handle, const char* name) {
    return FieldQuery<int32_t>(handle, -1, -1, ByName(name), Address(0));
}
int32_t Chr_GetUserDefinedSubroutineExecutionTimeoutValue(void* handle, const char* name) {
    // The value for an invalid handle comes before the one for failure, the reverse of the macro's
    // order: -1 for a bad handle, 10 when the lookup or the read fails. A result of 10 can
    // therefore also be a stored timeout.
    return FieldQuery<int32_t>(handle, -1, 10, ByName(name), Signed(11, 2));
}

}  // extern "C"
