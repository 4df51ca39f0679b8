// Header fields: code name, revision level and uniqueness identifier.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"

namespace kelmora {
namespace {

// All 16 bytes, blanks kept; bytes the image does not hold count as NUL.
std::string UniquenessIdentifier(const CChrImage& image) {
    std::string identifier(kUniquenessIdentifierWidth, '\0');
    image.ReadSome(kUniquenessIdentifierOffset, identifier.data(), kUniquenessIdentifierWidth);
    return identifier;
}

std::string CodeName(const CChrImage& image) {
    return image.Text(kCodeNameOffset, kCodeNameWidth);
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

extern "C" {

int32_t Chr_GetUniquenessIdentifierLength(void* handle) {
    return TextLength(handle, UniquenessIdentifier);
}
int32_t Chr_GetUniquenessIdentifier(void* handle, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, UniquenessIdentifier);
}
int32_t Chr_GetCharacterizationCodeNameLength(void* handle) {
    return TextLength(handle, CodeName);
}
int32_t Chr_GetCharacterizationCodeName(void* handle, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, CodeName);
}
int32_t Chr_GetCharacterizationCodeRevisionLevel(void* handle) {
    return FieldQuery<int32_t>(
        handle, 0, -1, [](const CChrImage&) -> std::optional<Offset> { return 0; },
        Byte(static_cast<int32_t>(kRevisionLevelOffset)));
}

}  // extern "C"
