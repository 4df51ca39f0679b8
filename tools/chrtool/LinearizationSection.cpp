/*
 * Encodes up to 255 linearization tables as a count byte, one 8-byte name per table, and then the
 * table bodies back to back. The list is gone through twice because the first body can start only
 * after the last name. Bodies differ in length, so each one is placed where the section ends at
 * that moment.
 */
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

std::vector<uint8_t> BuildLinearizationSection(const CDescriptionField& field, const CBuildContext&) {
    const size_t count = field.ExpectArray(255);
    CSectionBytes section(1 + 8 * count);
    section.Put8(0, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField table = field.At(i);
        table.ExpectObject({"name", "twoByteEntries", "subtables"});
        section.PutText(1 + 8 * i, table.Child("name").Text(8), 8);
    }
    // The bodies follow the names, in the same order.
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField table = field.At(i);
        const bool twoBytes = table.Child("twoByteEntries").Flag();
        const CDescriptionField subtables = table.Child("subtables");
        const size_t subtableCount = subtables.ExpectArray(7);
        // Read before anything of this body is written, since the writes below move the end.
        const size_t body = section.Size();
        // Bit 0 is the entry width and bits 1 to 3 the subtable count: three subtables of two-byte
        // entries give 1 | 3 << 1 = 7.
        section.Put8(body, static_cast<uint8_t>((twoBytes ? 1 : 0) | subtableCount << 1));
        // Entries begin after all the spacing and count pairs, at body + 5 for two subtables, and
        // run on from one subtable to the next without a gap.
        size_t at = body + 1 + 2 * subtableCount;
        for (size_t j = 0; j < subtableCount; ++j) {
            const CDescriptionField subtable = subtables.At(j);
            subtable.ExpectObject({"spacing", "entries"});
            const CDescriptionField entries = subtable.Child("entries");
            const size_t entryCount = entries.ExpectArray(255);
            section.Put8(body + 1 + 2 * j, subtable.Child("spacing").Byte());
            section.Put8(body + 2 + 2 * j, static_cast<uint8_t>(entryCount));
            for (size_t e = 0; e < entryCount; ++e) {
                if (twoBytes) {
                    section.Put16(at, static_cast<uint16_t>(entries.At(e).Integer(0, 0xFFFF, 0)));
                    at += 2;
                } else {
                    section.Put8(at, entries.At(e).Byte());
                    at += 1;
                }
            }
        }
    }
    return section.Bytes();
}

}  // namespace chrtool
