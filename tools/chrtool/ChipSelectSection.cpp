/*
 * Encodes the chip select list as a count byte followed by one 8-byte record per entry, checking
 * each field as it is read.
 */
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

std::vector<uint8_t> BuildChipSelectSection(const CDescriptionField& field, const CBuildContext&) {
    const size_t count = field.ExpectArray(255);
    CSectionBytes section(1);
    section.Put8(0, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField record = field.At(i);
        record.ExpectObject({"number", "start", "size", "upperByteUsed", "lowerByteUsed"});
        // Records start after the count byte: record 0 at 1, record 2 at 17.
        const size_t at = 1 + 8 * i;
        section.Put8(at, record.Child("number").Byte());
        section.Put24(at + 1, record.Child("start").Address());
        section.Put24(at + 4, record.Child("size").Address());
        // Lower lane is bit 0 and upper lane bit 4, so both give 0x11.
        uint8_t lanes = record.Child("lowerByteUsed").Flag() ? 0x01 : 0;
        lanes |= record.Child("upperByteUsed").Flag() ? 0x10 : 0;
        section.Put8(at + 7, lanes);
    }
    return section.Bytes();
}

}  // namespace chrtool
