/*
 * Resolves the names in a characterization description to the numbers its sections store: segments
 * to a trigger number with bit masks, tables and assignments to positions counted from 1. Names
 * are compared in the form TextValue gives, on both sides. Each lookup reads the description from
 * m_root again, so nothing is cached. MatchSegments reports a misfit by returning false, so that
 * ResolveSegments can try another trigger; the other lookups end in Fail, and the code after them
 * relies on Fail not returning.
 */
#include "tools/chrtool/BuildContext.h"

namespace chrtool {

namespace {

constexpr int kTriggerCount = 8;
constexpr int kSegmentCount = 8;

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A name given as text (a string, or {"hex": ...} for other bytes), as a reader would see it.
bool NameOf(const CDescriptionField& field, std::string* name) {
    // For a number, a missing field or another object the answer is false and *name is left
    // untouched, so callers go on to read the field in its other forms.
    if (field.IsString() || (field.IsObject() && field.Has("hex"))) {
        *name = CBuildContext::TextValue(field.Text(255));
        return true;
    }
    return false;
}

}  // namespace

std::string CBuildContext::TextValue(const std::string& text) {
    // Without a NUL, find gives npos and substr keeps the whole text. "RPM", two spaces, a NUL and
    // more bytes become "RPM"; leading spaces stay.
    std::string value = text.substr(0, text.find('\0'));
    while (!value.empty() && IsWhiteSpace(value.back())) {
        value.pop_back();
    }
    return value;
}

// Callers keep trigger below kTriggerCount and treat the segments of higher numbers as unnamed
// without coming here.
std::string CBuildContext::SegmentName(int trigger, int segment) const {
    const CDescriptionField name =
        m_root.Child("general").Child("triggers").At(trigger).Child("segments").At(segment).Child("name");
    return TextValue(name.Text(8));
}

// Tries a single trigger. The result is built in a local and copied to *choice only when
// everything fits, so a failed try leaves the caller's choice as it was. A number out of range is
// no misfit: it is left to the field's own check.
bool CBuildContext::MatchSegments(int trigger, const CDescriptionField& display,
                                  const CDescriptionField& acquisition, STriggerChoice* choice) const {
    const bool named = trigger < kTriggerCount;
    STriggerChoice result;
    result.trigger = static_cast<uint8_t>(trigger);
    if (std::string wanted; NameOf(display, &wanted)) {
        // An empty name picks no segment and leaves displayMask at its initial value, as a missing
        // field does.
        if (!wanted.empty()) {
            int segment = 0;
            // With an unnamed trigger the condition holds up to the end, so a non-empty display
            // name never fits there. Among equal names the lowest segment wins.
            while (segment < kSegmentCount && !(named && SegmentName(trigger, segment) == wanted)) {
                ++segment;
            }
            if (segment == kSegmentCount) {
                return false;
            }
            // The mask has one bit per segment: segment 3 gives 0x08.
            result.displayMask = static_cast<uint8_t>(1u << segment);
        }
    } else if (!display.IsMissing()) {
        result.displayMask = static_cast<uint8_t>(1u << display.Integer(0, 7, 0));
    }
    const size_t count = acquisition.ExpectArray(kSegmentCount);
    int next = 0;
    for (size_t k = 0; k < count; ++k) {
        const CDescriptionField entry = acquisition.At(k);
        if (std::string wanted; NameOf(entry, &wanted)) {
            // The k-th data-acquisition segment is the k-th set bit of the mask, so named segments are
            // taken in ascending order: the earliest match after the previous one.
            while (next < kSegmentCount && (named ? SegmentName(trigger, next) : std::string()) != wanted) {
                ++next;
            }
            if (next == kSegmentCount) {
                return false;
            }
            result.dataAcquisitionMask |= static_cast<uint8_t>(1u << next);
            ++next;
        } else {
            // Numbers may come in any order and do not move next: 5 and then 2 give mask 0x24. The
            // mask could not show a repeated segment, so the repeat is refused here.
            const int segment = static_cast<int>(entry.Integer(0, 7, 0));
            if (result.dataAcquisitionMask & (1u << segment)) {
                entry.Fail("segment " + std::to_string(segment) + " given twice");
            }
            result.dataAcquisitionMask |= static_cast<uint8_t>(1u << segment);
        }
    }
    *choice = result;
    return true;
}

bool CBuildContext::HasSegmentNamed(int trigger, const std::string& name) const {
    for (int segment = 0; segment < kSegmentCount; ++segment) {
        if ((trigger < kTriggerCount ? SegmentName(trigger, segment) : std::string()) == name) {
            return true;
        }
    }
    return false;
}

// Runs after matching has failed, to put the error on the field whose name does not exist. Each
// name is looked up on its own over triggers first to last, so a normal return says only that
// every name exists somewhere, not that one trigger has them all; the caller must then report the
// misfit itself.
void CBuildContext::CheckSegmentNames(const CDescriptionField& display, const CDescriptionField& acquisition,
                                      int first, int last) const {
    const auto check = [&](const CDescriptionField& field) {
        std::string wanted;
        // Fields given as numbers have no name to look up.
        if (!NameOf(field, &wanted)) {
            return;
        }
        for (int trigger = first; trigger <= last; ++trigger) {
            if (HasSegmentNamed(trigger, wanted)) {
                return;
            }
        }
        field.Fail((first == last ? "trigger " + std::to_string(first) + " has no segment named \""
                                  : std::string("no trigger has a segment named \"")) +
                   wanted + "\"");
    };
    check(display);
    for (size_t k = 0, n = acquisition.ExpectArray(kSegmentCount); k < n; ++k) {
        check(acquisition.At(k));
    }
}

// maxTrigger bounds a trigger given by number. A given trigger is the only one tried, even if the
// names would fit another.
STriggerChoice CBuildContext::ResolveSegments(const CDescriptionField& record, int maxTrigger) const {
    const CDescriptionField trigger = record.Child("trigger");
    const CDescriptionField display = record.Child("displaySegment");
    const CDescriptionField acquisition = record.Child("dataAcquisitionSegments");
    STriggerChoice choice;
    if (!trigger.IsMissing()) {
        const int index = static_cast<int>(trigger.Integer(0, maxTrigger, 0));
        if (!MatchSegments(index, display, acquisition, &choice)) {
            // A name the trigger lacks is named by its field; otherwise the names exist but do not
            // fit together (data-acquisition names are taken in the order of their segments).
            CheckSegmentNames(display, acquisition, index, index);
            record.Fail("trigger " + std::to_string(index) +
                        " has no segments of these names in this order (displaySegment, "
                        "dataAcquisitionSegments)");
        }
        return choice;
    }
    // Without a trigger, the first whose segment names fit; a parameter may fall back on trigger 8
    // (no trigger), whose segments all read as empty names.
    const int last = maxTrigger > kTriggerCount ? kTriggerCount : maxTrigger;
    // The lowest fitting trigger wins. A record without segment names fits at once and gets
    // trigger 0.
    for (int index = 0; index <= last; ++index) {
        if (MatchSegments(index, display, acquisition, &choice)) {
            return choice;
        }
    }
    CheckSegmentNames(display, acquisition, 0, last);
    record.Fail("no trigger has segments of these names (displaySegment, dataAcquisitionSegments)");
}

// A selector holds the trigger in its high byte and the segment mask in its low byte; trigger 2
// with segment 3 is 0x0208. A missing field and an empty name both give 0.
uint16_t CBuildContext::ResolveSelector(const CDescriptionField& field) const {
    if (field.IsMissing()) {
        return 0;
    }
    std::string wanted;
    if (!NameOf(field, &wanted)) {
        field.ExpectObject({"trigger", "segment", "mask"});
        const int trigger = static_cast<int>(field.Child("trigger").Integer(0, 255, 0));
        int mask = 0;
        // A mask wins over a segment when both are given, and it alone can select several
        // segments.
        if (field.Has("mask")) {
            mask = static_cast<int>(field.Child("mask").Integer(0, 255, 0));
        } else if (field.Has("segment")) {
            mask = 1 << field.Child("segment").Integer(0, 7, 0);
        }
        return static_cast<uint16_t>(trigger << 8 | mask);
    }
    if (wanted.empty()) {
        return 0;
    }
    for (int trigger = 0; trigger < kTriggerCount; ++trigger) {
        for (int segment = 0; segment < kSegmentCount; ++segment) {
            if (SegmentName(trigger, segment) == wanted) {
                // Shifts bind tighter than |, so this is (trigger << 8) | (1 << segment). Triggers
                // are searched first: a name in trigger 1, segment 6 gives 0x0140 even if trigger
                // 2 has it too.
                return static_cast<uint16_t>(trigger << 8 | 1 << segment);
            }
        }
    }
    field.Fail("no trigger has a segment named \"" + wanted + "\"");
}

// Tables count from 1 and 0 means none, so the third table gives 3. A number is passed on without
// a check that such a table exists.
uint8_t CBuildContext::ResolveTable(const CDescriptionField& field) const {
    std::string wanted;
    if (!NameOf(field, &wanted)) {
        return field.Byte(0);
    }
    if (wanted.empty()) {
        return 0;
    }
    const CDescriptionField tables = m_root.Child("linearizationTables");
    const size_t count = tables.IsArray() ? tables.Json().size() : 0;
    // The position must fit one byte: index 254 gives 255, the last that can be named.
    for (size_t i = 0; i < count && i < 255; ++i) {
        if (TextValue(tables.At(i).Child("name").Text(8)) == wanted) {
            return static_cast<uint8_t>(i + 1);
        }
    }
    field.Fail("no linearization table named \"" + wanted + "\"");
}

// A reference to a parameter has the top bit set and one to a status indicator does not; 0 names
// nothing. The second parameter is 0x8002, the second labelled indicator 0x0002.
uint16_t CBuildContext::ResolveAssignment(const CDescriptionField& field) const {
    if (field.IsMissing()) {
        return 0;
    }
    // Here {"hex": ...} is the reference's two bytes; a label given as bytes is {"label": {"hex": ...}}.
    std::string wanted;
    if (field.IsObject() && field.Has("label")) {
        field.ExpectObject({"label"});
        NameOf(field.Child("label"), &wanted);
    } else if (!field.IsString()) {
        field.ExpectObject({"parameter", "statusIndicator", "hex"});
        if (field.Has("hex")) {
            const std::vector<uint8_t> bytes = field.Child("hex").HexBytes();
            if (bytes.size() != 2) {
                field.Child("hex").Fail("an assignment reference is 2 bytes");
            }
            // The high byte comes first: bytes 0x80 and 0x03 give 0x8003, the third parameter.
            return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        }
        if (field.Has("parameter")) {
            return static_cast<uint16_t>(0x8000 | field.Child("parameter").Integer(0, 255, 0));
        }
        return static_cast<uint16_t>(field.Child("statusIndicator").Integer(0, 255, 0));
    } else {
        wanted = field.String("");
    }
    if (wanted.empty()) {
        return 0;
    }
    // A parameter is named by its position among all records, a status indicator by its position
    // among the records with a label.
    const CDescriptionField parameters = m_root.Child("parameters");
    const size_t parameterCount = parameters.IsArray() ? parameters.Json().size() : 0;
    // Parameters are searched before indicators, so a label used by both means the parameter; such
    // an indicator can still be given by number through "statusIndicator".
    for (size_t i = 0; i < parameterCount && i < 255; ++i) {
        if (TextValue(parameters.At(i).Child("label").Text(8)) == wanted) {
            return static_cast<uint16_t>(0x8000 | (i + 1));
        }
    }
    const CDescriptionField indicators = m_root.Child("statusIndicators");
    const size_t indicatorCount = indicators.IsArray() ? indicators.Json().size() : 0;
    int number = 0;
    // The limit is on number and not on i, because records without a label use up no number.
    for (size_t i = 0; i < indicatorCount && number < 255; ++i) {
        const std::string label = TextValue(indicators.At(i).Child("label").Text(8));
        if (label.empty()) {
            continue;
        }
        // With the labels "", "ENGRUN", "", "SQR", ENGRUN is number 1 and SQR number 2.
        ++number;
        if (label == wanted) {
            return static_cast<uint16_t>(number);
        }
    }
    field.Fail("no parameter or status indicator is labelled \"" + wanted + "\"");
}

}  // namespace chrtool
