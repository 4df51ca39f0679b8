/*
 * An array of indicator descriptions becomes a count byte followed by fixed-size records. Trigger
 * and segment references are resolved through the context first, since a segment name may decide
 * the trigger, and the results are then packed into the last three bytes of the record.
 */
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

// Label 8, address 3, packed bits 1 and two segment masks of 1 each.
constexpr size_t kRecordSize = 14;
// Record byte 11 holds the bit number in bits 0-2 and the trigger in bits 5-7; the two flags between.
constexpr uint8_t kAimBit = 0x08;
constexpr uint8_t kInvertedBit = 0x10;

}  // namespace

std::vector<uint8_t> BuildStatusIndicatorSection(const CDescriptionField& field,
                                                 const CBuildContext& context) {
    // The limit of 255 keeps the count within its single byte.
    const size_t count = field.ExpectArray(255);
    CSectionBytes section(1);
    section.Put8(0, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField record = field.At(i);
        record.ExpectObject({"label", "address", "bit", "aim", "inverted", "trigger", "displaySegment",
                             "dataAcquisitionSegments"});
        const size_t at = 1 + kRecordSize * i;
        const STriggerChoice choice = context.ResolveSegments(record, 7);
        section.PutText(at, record.Child("label").Text(8), 8);
        section.Put24(at + 8, record.Child("address").Address());
        uint8_t bits = static_cast<uint8_t>(record.Child("bit").Integer(0, 7, 0));
        bits |= record.Child("aim").Flag() ? kAimBit : 0;
        bits |= record.Child("inverted").Flag() ? kInvertedBit : 0;
        // The trigger must not exceed 7 to fit the top three bits. Bit 5 with aim and trigger 2
        // gives 0x05 | 0x08 | 0x40 = 0x4D.
        bits |= static_cast<uint8_t>(choice.trigger << 5);
        section.Put8(at + 11, bits);
        section.Put8(at + 12, choice.dataAcquisitionMask);
        section.Put8(at + 13, choice.displayMask);
    }
    return section.Bytes();
}

}  // namespace chrtool
