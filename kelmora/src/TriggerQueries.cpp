// Triggers, their segments, and the trigger selectors of the general section.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// Reads the trigger records, the identifier values of their segments, and the selectors that tie
// other functions to a trigger segment. Trigger fields are found by index arithmetic from the
// start of the general section, and selector names by a fixed offset in that section or by the
// external data block transfer record. Each name is offered as a length and a copy query built on
// the same source. Trigger and segment indices count from 0.
constexpr int32_t kTriggerRecords = 33;
constexpr int32_t kTriggerRecordSize = 7;
// The identifier values start where the trigger records end: 33 + 8 x 7 = 89. A change to the
// record size or trigger count moves this too.
constexpr int32_t kSegmentIdentifierValues = 89;
constexpr int32_t kSlewRefreshSelector = 665;
constexpr int32_t kCibBlockModeSelector = 669;
constexpr int32_t kMalfunctionMatchValueSelector = 690;
constexpr int32_t kEdamTriggerIndex = 667;

// Trigger record t of the general section; indices outside 0 to 7 name no trigger.
auto TriggerRecord(int32_t trigger) {
    return [trigger](const CChrImage& image) -> std::optional<Offset> {
        const std::optional<Offset> general = image.FindSection(kGeneralSection);
        // The range test matters because a wrong index would still land inside the section. Index
        // 8 gives offset 89, the first segment identifier value, and index -1 gives 26, the last
        // byte of the product label.
        if (!general || trigger < 0 || trigger >= kTriggerCount) {
            return std::nullopt;
        }
        return *general + kTriggerRecords + int64_t{kTriggerRecordSize} * trigger;
    };
}

auto TriggerSegmentName(int32_t trigger, int32_t segment) {
    // The indices are passed on without a check here, unlike in the record lookup above.
    return [=](const CChrImage& image) { return SegmentName(image, trigger, segment); };
}

// The segment name of a selector at a fixed general-section offset.
auto GeneralSelectorName(int32_t selector) {
    return [selector](const CChrImage& image) {
        const std::optional<Offset> general = image.FindSection(kGeneralSection);
        // The selector's offset is relative to the section, so it is added to the section start
        // before the name is resolved. No section means an empty name.
        return general ? SelectorSegmentName(image, *general + selector) : std::string();
    };
}

// The selector that leads the external data block transfer record.
std::string ExternalDataAcquisitionName(const CChrImage& image) {
    const std::optional<Offset> record = ExternalDataBlockTransferRecord(image);
    return record ? SelectorSegmentName(image, *record) : std::string();
}

// Every characterization has eight triggers of eight segments each.
int32_t Eight(void* handle) {
    // The image isn't read, but the call still goes through the query template so that an invalid
    // handle gives 0 and not 8.
    return Query<int32_t>(handle, 0, 0, [](const CChrImage&) -> std::optional<int64_t> { return 8; });
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, trigger record field, failure, invalid handle
#define TRIGGER_FIELD(name, field, failure, invalid)                                         \
    int32_t name(void* handle, int32_t trigger) {                                            \
        return FieldQuery<int32_t>(handle, invalid, failure, TriggerRecord(trigger), field); \
    }
// length and copy names, general-section offset of the trigger selector
#define SELECTOR_SEGMENT_NAME(lengthName, copyName, selector)                 \
    int32_t lengthName(void* handle) {                                        \
        return TextLength(handle, GeneralSelectorName(selector));             \
    }                                                                         \
    int32_t copyName(void* handle, char* buffer, int32_t size) {              \
        return TextCopy(handle, buffer, size, GeneralSelectorName(selector)); \
    }

extern "C" {

// clang-format off
TRIGGER_FIELD(Chr_GetTriggerChannelAddress,                                Address(0),  -1, -1)
TRIGGER_FIELD(Chr_GetTriggerSegmentIdentifierValueAddress,                 Address(3),  -1, -1)
TRIGGER_FIELD(Chr_IsTriggerTriggeredOnWrite,                               Flag(6, 0),   0,  0)
TRIGGER_FIELD(Chr_IsTriggerTriggeredOnRead,                                Flag(6, 1),   0,  0)
TRIGGER_FIELD(Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite,  Flag(6, 2),   0,  0)

SELECTOR_SEGMENT_NAME(Chr_GetSlewRefreshTriggerSegmentNameLength,
                      Chr_GetSlewRefreshTriggerSegmentName, kSlewRefreshSelector)
SELECTOR_SEGMENT_NAME(Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength,
                      Chr_GetCIBAssignmentsBlockModeTriggerSegmentName, kCibBlockModeSelector)
SELECTOR_SEGMENT_NAME(Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentNameLength,
                      Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName, kMalfunctionMatchValueSelector)
// clang-format on

int32_t Chr_GetNumberofTriggers(void* handle) {
    return Eight(handle);
}
int32_t Chr_GetTriggerNumberofSegments(void* handle, int32_t) {
    // The trigger index is unnamed and unused, so the answer doesn't depend on it, even when it is
    // out of range.
    return Eight(handle);
}

int32_t Chr_GetTriggerSegmentIdentifierValue(void* handle, int32_t trigger, int32_t segment) {
    // The first number is for an invalid handle and the second for failure, so a bad index gives
    // -1 and a bad handle 0.
    return FieldQuery<int32_t>(
        handle, 0, -1,
        [=](const CChrImage& image) -> std::optional<Offset> {
            const std::optional<Offset> general = image.FindSection(kGeneralSection);
            // Both indices need their own test. Segment 8 of trigger 2 would otherwise quietly
            // read segment 0 of trigger 3.
            if (!general || trigger < 0 || trigger >= kTriggerCount || segment < 0 ||
                segment >= kSegmentCount) {
                return std::nullopt;
            }
            // The values form a table of one byte per segment, trigger by trigger. Trigger 2,
            // segment 3 is at 89 + 8 x 2 + 3 = 108.
            return *general + kSegmentIdentifierValues + int64_t{kSegmentCount} * trigger + segment;
        },
        Byte(0));
}

int32_t Chr_GetTriggerSegmentNameLength(void* handle, int32_t trigger, int32_t segment) {
    return TextLength(handle, TriggerSegmentName(trigger, segment));
}
int32_t Chr_GetTriggerSegmentName(void* handle, int32_t trigger, int32_t segment, char* buffer,
                                  int32_t size) {
    return TextCopy(handle, buffer, size, TriggerSegmentName(trigger, segment));
}

int32_t Chr_GetEDAMTriggerIndex(void* handle) {
    // The index is the byte at 667, between the selectors at 665 and 669. Failure and invalid
    // handle both give -1, which no byte value can equal.
    return SectionFieldQuery<int32_t>(handle, kGeneralSection, Byte(kEdamTriggerIndex), -1, -1);
}

int32_t Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength(void* handle) {
    // The plain function can be passed directly since it needs no captured argument; it already
    // takes an image and returns the name.
    return TextLength(handle, ExternalDataAcquisitionName);
}
int32_t Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName(void* handle, char* buffer,
                                                                          int32_t size) {
    return TextCopy(handle, buffer, size, ExternalDataAcquisitionName);
}

}  // extern "C"
