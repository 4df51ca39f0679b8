/*
 * Encodes up to 255 parameter records behind a count byte. Each record has a common part with
 * label, address, trigger masks, flags and two scaling blocks, and a slew byte that tells whether
 * a longer slew part follows. Records therefore have two lengths, and a running offset is advanced
 * by the one that was written. Selectors, segments and table references are turned into numbers by
 * the build context.
 */
#include "tools/chrtool/Coefficient.h"
#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

namespace chrtool {

namespace {

// The common part with its slew byte at offset 38 as the last one; the long form adds 22 bytes,
// ending with the 3-byte address at 58.
constexpr size_t kShortRecord = 39;
constexpr size_t kSlewRecord = 61;

// A scaling block: mode byte, coefficient pair, linearization table number (11 bytes).
void PutScaling(CSectionBytes* section, size_t at, const CDescriptionField& scaling,
                const CBuildContext& context, std::initializer_list<const char*> keys) {
    scaling.ExpectObject(keys);
    const SCoefficient a = ReadCoefficient(scaling.Child("a"));
    const SCoefficient b = ReadCoefficient(scaling.Child("b"));
    section->Put8(at, scaling.Child("mode").Byte());
    // The two coefficients share one format byte, so both must be read before it can be worked
    // out.
    section->Put8(at + 1, CoefficientFormat(a, b));
    section->Put32(at + 2, a.magnitude);
    section->Put32(at + 6, b.magnitude);
    section->Put8(at + 10, context.ResolveTable(scaling.Child("table")));
}

}  // namespace

std::vector<uint8_t> BuildParameterSection(const CDescriptionField& field, const CBuildContext& context) {
    const size_t count = field.ExpectArray(255);
    CSectionBytes section(1);
    section.Put8(0, static_cast<uint8_t>(count));
    // Advances by 39 or 61, so a short record followed by a slewable one puts the third record at
    // 1 + 39 + 61 = 101.
    size_t at = 1;
    for (size_t i = 0; i < count; ++i) {
        const CDescriptionField record = field.At(i);
        record.ExpectObject({"label", "address", "size", "trigger", "displaySegment",
                             "dataAcquisitionSegments", "signed", "aim", "fixedPointPlaces", "display",
                             "analog", "slew"});
        const STriggerChoice choice = context.ResolveSegments(record, 255);
        section.PutText(at, record.Child("label").Text(8), 8);
        section.Put24(at + 8, record.Child("address").Address());
        section.Put8(at + 11, record.Child("size").Byte(1));
        section.Put8(at + 12, choice.trigger);
        section.Put8(at + 13, choice.dataAcquisitionMask);
        section.Put8(at + 14, choice.displayMask);
        uint8_t flags = record.Child("signed").Flag() ? 0x01 : 0;
        // Bits 1 to 3 hold the places between the signed bit and the aim bit: signed, 2 places and
        // aim give 0x01 | 0x04 | 0x10 = 0x15.
        flags |= static_cast<uint8_t>(record.Child("fixedPointPlaces").Integer(0, 7, 0) << 1);
        flags |= record.Child("aim").Flag() ? 0x10 : 0;
        section.Put8(at + 15, flags);
        PutScaling(&section, at + 16, record.Child("display"), context, {"mode", "a", "b", "table"});
        PutScaling(&section, at + 27, record.Child("analog"), context, {"mode", "a", "b", "table"});
        const CDescriptionField slew = record.Child("slew");
        // A missing "slew" and an explicit false both give the short record.
        if (slew.IsMissing() || (slew.Json().is_boolean() && !slew.Json().get<bool>())) {
            section.Put8(at + 38, 0);
            at += kShortRecord;
            continue;
        }
        // "slew": true is a slewable record with every slew field at its default.
        if (!slew.Json().is_boolean()) {
            slew.ExpectObject({"slewable", "countMaximum", "countMinimum", "rate1", "rate2", "twoSpeed",
                               "mode", "a", "b", "table", "countAddress", "modeFlagAddress"});
        }
        // Any byte but 0 makes the record slewable; 1 unless the description wants another.
        section.Put8(at + 38, static_cast<uint8_t>(slew.Child("slewable").Integer(1, 255, 1)));
        section.Put16(at + 39, static_cast<uint16_t>(slew.Child("countMaximum").Integer(-32768, 32767, 0)));
        section.Put16(at + 41, static_cast<uint16_t>(slew.Child("countMinimum").Integer(-32768, 32767, 0)));
        uint8_t rates = static_cast<uint8_t>(slew.Child("rate1").Integer(0, 7, 0));
        // rate1 fills bits 0 to 2 and rate2 bits 3 to 6, leaving bit 7 for twoSpeed. Rates 3 and 5
        // give 3 | 40 = 0x2B, or 0xAB with two speeds.
        rates |= static_cast<uint8_t>(slew.Child("rate2").Integer(0, 15, 0) << 3);
        rates |= slew.Child("twoSpeed").Flag() ? 0x80 : 0;
        section.Put8(at + 43, rates);
        const SCoefficient a = ReadCoefficient(slew.Child("a"));
        const SCoefficient b = ReadCoefficient(slew.Child("b"));
        // Same 11-byte layout as PutScaling, but the keys sit directly in the slew object, whose
        // key list differs.
        section.Put8(at + 44, slew.Child("mode").Byte());
        section.Put8(at + 45, CoefficientFormat(a, b));
        section.Put32(at + 46, a.magnitude);
        section.Put32(at + 50, b.magnitude);
        section.Put8(at + 54, context.ResolveTable(slew.Child("table")));
        section.Put24(at + 55, slew.Child("countAddress").Address());
        section.Put24(at + 58, slew.Child("modeFlagAddress").Address());
        at += kSlewRecord;
    }
    return section.Bytes();
}

}  // namespace chrtool
