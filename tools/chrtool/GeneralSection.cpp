/*
 * Turns the general part of a description into its byte image. Simple fields are driven by the
 * table from GeneralFields(), while triggers with their segments, user subroutines with the
 * transfer record, and RAM edit blocks have writers of their own. BuildGeneralSection first
 * rejects unknown keys, then blanks the segment names, and after that lets each writer fill its
 * region of one shared section. Up to offset 859 the layout is fixed, and the RAM edit blocks
 * extend it at the end.
 */
#include "tools/chrtool/GeneralFields.h"
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

// The regions join up: 8 triggers of 7 bytes take 33 to 88, 64 segment values take 89 to 152, and
// 64 names of 8 bytes take 153 to 664, just before the table's field at 665.
constexpr size_t kTriggers = 33;
constexpr size_t kSegmentValues = 89;
constexpr size_t kSegmentNames = 153;
constexpr size_t kSubroutineCount = 692;
constexpr size_t kSubroutines = 693;
constexpr size_t kRamEditBlockCount = 859;
constexpr size_t kRamEditBlocks = 860;
// Equal to kRamEditBlocks, so a section without RAM edit blocks ends right after their count byte
// at 859.
constexpr size_t kFixedSize = 860;

void PutField(CSectionBytes* section, const SGeneralField& row, const CDescriptionField& value,
              const CBuildContext& context) {
    switch (row.kind) {
        case EGeneralFieldKind::Address:
            section->Put24(row.offset, value.Address());
            break;
        case EGeneralFieldKind::Byte:
            section->Put8(row.offset, value.Byte());
            break;
        case EGeneralFieldKind::SignedByte:
            // The cast keeps the two's complement bit pattern, so -1 is stored as 0xFF.
            section->Put8(row.offset, static_cast<uint8_t>(value.Integer(-128, 127, 0)));
            break;
        case EGeneralFieldKind::Word:
            section->Put16(row.offset, static_cast<uint16_t>(value.Integer(0, 0xFFFF, 0)));
            break;
        case EGeneralFieldKind::Text:
            section->PutText(row.offset, value.Text(row.width), row.width);
            break;
        case EGeneralFieldKind::Flag:
            if (value.Flag()) {
                const std::vector<uint8_t>& bytes = section->Bytes();
                // Flags share a byte, so the new bit is merged into what earlier rows left there:
                // bits 0x02 and 0x04 together give 0x06. A plain write would drop the earlier
                // flag.
                section->Put8(row.offset, static_cast<uint8_t>(bytes[row.offset] | row.bit));
            }
            break;
        case EGeneralFieldKind::Selector:
            // The context turns the description's selector into the 16-bit number stored here.
            section->Put16(row.offset, context.ResolveSelector(value));
            break;
    }
}

void PutTriggers(CSectionBytes* section, const CDescriptionField& triggers) {
    // The limit protects the next region: a ninth record would start at 33 + 7 * 8 = 89, on top of
    // the first segment value.
    const size_t count = triggers.ExpectArray(8);
    for (size_t t = 0; t < count; ++t) {
        const CDescriptionField trigger = triggers.At(t);
        trigger.ExpectObject({"channelAddress", "segmentIdentifierValueAddress", "onWrite", "onRead",
                              "fromMappedWrite", "segments"});
        section->Put24(kTriggers + 7 * t, trigger.Child("channelAddress").Address());
        section->Put24(kTriggers + 7 * t + 3, trigger.Child("segmentIdentifierValueAddress").Address());
        uint8_t flags = trigger.Child("onWrite").Flag() ? 0x01 : 0;
        flags |= trigger.Child("onRead").Flag() ? 0x02 : 0;
        flags |= trigger.Child("fromMappedWrite").Flag() ? 0x04 : 0;
        section->Put8(kTriggers + 7 * t + 6, flags);
        const CDescriptionField segments = trigger.Child("segments");
        for (size_t s = 0, n = segments.ExpectArray(8); s < n; ++s) {
            const CDescriptionField segment = segments.At(s);
            segment.ExpectObject({"name", "value"});
            // Values and names sit in separate tables, both indexed by trigger and then segment.
            // For t = 2 and s = 3 the value goes to 89 + 16 + 3 = 108 and the name to 153 + 128 +
            // 24 = 305.
            section->Put8(kSegmentValues + 8 * t + s, segment.Child("value").Byte());
            section->PutText(kSegmentNames + 64 * t + 8 * s, segment.Child("name").Text(8), 8);
        }
    }
}

// The subroutine table and the external data block transfer record after it share offsets 693 to 831.
void PutSubroutines(CSectionBytes* section, const CDescriptionField& general, const CBuildContext& context) {
    const CDescriptionField subroutines = general.Child("userSubroutines");
    const size_t count = subroutines.ExpectArray(10);
    section->Put8(kSubroutineCount, static_cast<uint8_t>(count));
    for (size_t u = 0; u < count; ++u) {
        const CDescriptionField record = subroutines.At(u);
        record.ExpectObject({"name", "startAddress", "executionTimeout"});
        const size_t at = kSubroutines + 13 * u;
        section->Put24(at, record.Child("startAddress").Address());
        section->PutText(at + 3, record.Child("name").Text(8), 8);
        // Stored as a signed 16-bit number in two's complement, which completes the 13-byte record
        // (3 + 8 + 2).
        section->Put16(at + 11,
                       static_cast<uint16_t>(record.Child("executionTimeout").Integer(-32768, 32767, 0)));
    }
    const CDescriptionField transfer = general.Child("externalDataBlockTransfer");
    transfer.ExpectObject({"trigger", "numberOfParameters", "blockStartAddress", "validDataFlagAddress"});
    // The transfer record has no fixed place but follows the last subroutine in use. Two
    // subroutines put it at 693 + 26 = 719; ten put it at 823, where its 9 bytes end at 831, just
    // below the field at 832.
    const size_t at = kSubroutines + 13 * count;
    section->Put16(at, context.ResolveSelector(transfer.Child("trigger")));
    section->Put8(at + 2, transfer.Child("numberOfParameters").Byte());
    section->Put24(at + 3, transfer.Child("blockStartAddress").Address());
    section->Put24(at + 6, transfer.Child("validDataFlagAddress").Address());
}

void PutRamEditBlocks(CSectionBytes* section, const CDescriptionField& blocks) {
    // The count is kept in one byte, hence the limit of 255.
    const size_t count = blocks.ExpectArray(255);
    section->Put8(kRamEditBlockCount, static_cast<uint8_t>(count));
    for (size_t r = 0; r < count; ++r) {
        const CDescriptionField block = blocks.At(r);
        block.ExpectObject({"start", "size"});
        section->Put24(kRamEditBlocks + 6 * r, block.Child("start").Address());
        // Sizes are 24-bit numbers like addresses, so they are read and written the same way,
        // giving 6 bytes per block.
        section->Put24(kRamEditBlocks + 6 * r + 3, block.Child("size").Address());
    }
}

}  // namespace

std::vector<uint8_t> BuildGeneralSection(const CDescriptionField& field, const CBuildContext& context) {
    // Objects skip ExpectObject because their permitted keys come from the table and are checked
    // below. Another kind of value is left to ExpectObject, before the loop goes through the
    // items.
    if (!field.IsObject()) {
        field.ExpectObject({});
    }
    // Every key the section knows: the fixed fields of the table, then the structured ones.
    for (const auto& item : field.Json().items()) {
        // A structured key handled by a new writer must be added here as well, or the description
        // is refused.
        bool known = item.key() == "triggers" || item.key() == "userSubroutines" ||
                     item.key() == "externalDataBlockTransfer" || item.key() == "ramEditBlocks";
        for (const SGeneralField& row : GeneralFields()) {
            known = known || item.key() == row.key;
        }
        if (!known) {
            field.Child(item.key().c_str()).Fail("unknown field");
        }
    }
    CSectionBytes section(kFixedSize);
    // Unnamed text fields read as blanks.
    for (size_t t = 0; t < 8; ++t) {
        for (size_t s = 0; s < 8; ++s) {
            // This has to come before PutTriggers, which writes the given names over the blanks;
            // afterwards it would erase them.
            section.PutText(kSegmentNames + 64 * t + 8 * s, "", 8);
        }
    }
    for (const SGeneralField& row : GeneralFields()) {
        PutField(&section, row, field.Child(row.key), context);
    }
    PutTriggers(&section, field.Child("triggers"));
    PutSubroutines(&section, field, context);
    PutRamEditBlocks(&section, field.Child("ramEditBlocks"));
    return section.Bytes();
}

}  // namespace chrtool
