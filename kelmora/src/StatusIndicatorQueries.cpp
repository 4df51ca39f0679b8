// Status indicators: single bits in controller memory, selected by label or by number.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// Answers queries about status indicator records: where the bit lives, what its flags say, how it
// is labelled and which trigger segments it is displayed or acquired on. The helpers in the
// unnamed namespace mostly build lambdas that wait for an image, and the exported functions hand
// these to the query templates with the caller's handle. No state is kept between calls, so a
// record is looked up again for each query. A length function and its copy function are given the
// same lambda maker, which keeps the two answers in step.
constexpr int32_t kFlagsByte = 11;
constexpr int32_t kDataAcquisitionMaskByte = 12;
constexpr int32_t kDisplayMaskByte = 13;

// Captures the pointer, not the characters, so the caller's label must stay valid until the lambda
// has run. The exported functions run it before they return.
auto ByLabel(const char* label) {
    return [label](const CChrImage& image) { return FindStatusIndicator(image, label); };
}

// Reads one byte of the labelled record. An unknown label and a failed read both come back as an
// empty optional, so callers can't tell them apart but also never mistake either for a zero byte.
std::optional<uint32_t> RecordByte(const CChrImage& image, const char* label, int32_t byte) {
    const std::optional<Offset> record = FindStatusIndicator(image, label);
    return record ? image.Unsigned(*record + byte, 1) : std::nullopt;
}

// The trigger of a status indicator is bits 5-7 of its flags byte, shared by both segment masks.
std::string SegmentNameOfMask(const CChrImage& image, const char* label, int32_t maskByte, int32_t k) {
    const std::optional<Offset> record = FindStatusIndicator(image, label);
    if (!record) {
        return {};
    }
    // The shift by 5 drops the bit number and the two flags in the low bits and leaves a trigger
    // from 0 to 7. For example, a flags byte of 0xB3 (1011 0011) gives trigger 5.
    std::optional<uint32_t> trigger = image.Unsigned(*record + kFlagsByte, 1);
    // A failed read stays an empty optional and is passed on as such; it must not turn into
    // trigger 0, which is a real trigger.
    if (trigger) {
        *trigger >>= 5;
    }
    return MaskSegmentName(image, trigger, image.Unsigned(*record + maskByte, 1), k);
}

auto DisplaySegmentName(const char* label) {
    // The display query has no segment index in its signature, so k is fixed at 0 here, while the
    // data acquisition query lets the caller choose k.
    return [label](const CChrImage& image) { return SegmentNameOfMask(image, label, kDisplayMaskByte, 0); };
}

auto DataAcquisitionSegmentName(const char* label, int32_t k) {
    return [label, k](const CChrImage& image) {
        return SegmentNameOfMask(image, label, kDataAcquisitionMaskByte, k);
    };
}

auto LabelOfNumber(int32_t number) {
    return [number](const CChrImage& image) {
        const std::optional<Offset> record = StatusIndicatorByNumber(image, number);
        // The label starts at byte 0 of the record, so the record offset is used as it is. A
        // number without a record gives an empty text.
        return record ? image.Text(*record, kLabelWidth) : std::string();
    };
}

// Labels of records first to first + count - 1, blank ones included; only whole records are taken.
auto LabelsOfRecords(int32_t first, int32_t count) {
    return [first, count](const CChrImage& image) {
        std::vector<std::string> labels;
        const std::optional<CountedSection> section = FindCountedSection(image, kStatusIndicatorSection);
        // An empty list is the answer for a missing section, a negative or too large first, and a
        // count of zero or less. Testing first here also means the loop below never computes an
        // offset before the section.
        if (!section || first < 0 || first >= static_cast<int64_t>(section->count) || count <= 0) {
            return labels;
        }
        // The sum is done in 64 bits because first + count could overflow int32_t when a caller
        // passes a huge count to get everything. With 12 records, first 10 and count 5, last is
        // min(12, 15) = 12 and records 10 and 11 are read.
        const int64_t last = std::min<int64_t>(section->count, int64_t{first} + count);
        for (int64_t i = first; i < last; ++i) {
            uint8_t record[kStatusIndicatorRecordSize];
            // The added 1 skips the byte that precedes the first record. Record i then starts i
            // whole records further on.
            if (!image.Read(section->start + 1 + kStatusIndicatorRecordSize * i, record, sizeof record)) {
                // A failed read ends the list but keeps the labels gathered so far, so the result
                // can be shorter than the range asked for.
                break;
            }
            labels.push_back(FieldText(std::string_view(reinterpret_cast<const char*>(record), kLabelWidth)));
        }
        return labels;
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, record field, failure, invalid handle
#define STATUS_INDICATOR_FIELD(name, field, failure, invalid)                        \
    int32_t name(void* handle, const char* label) {                                  \
        return FieldQuery<int32_t>(handle, invalid, failure, ByLabel(label), field); \
    }

extern "C" {

// clang-format off
STATUS_INDICATOR_FIELD(Chr_GetStatusIndicatorAddress,   Address(8),      -1, -1)
STATUS_INDICATOR_FIELD(Chr_GetStatusIndicatorBitNumber, Bits(11, 0, 3),  -1,  0)
STATUS_INDICATOR_FIELD(Chr_IsStatusIndicatorAIM,        Flag(11, 3),      0,  0)
STATUS_INDICATOR_FIELD(Chr_IsStatusIndicatorInverted,   Flag(11, 4),      0,  0)
// clang-format on

int32_t Chr_GetNumberofStatusIndicators(void* handle) {
    return Query<int32_t>(handle, 0, 0, [](const CChrImage& image) -> std::optional<int64_t> {
        return CountStatusIndicators(image);
    });
}

int32_t Chr_GetStatusIndicatorLabelLength(void* handle, int32_t number) {
    return TextLength(handle, LabelOfNumber(number));
}
int32_t Chr_GetStatusIndicatorLabel(void* handle, int32_t number, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, LabelOfNumber(number));
}

int32_t Chr_GetStatusIndicatorLabelList(void* handle, int32_t first, int32_t count, char* buffer,
                                        int32_t size) {
    return LabelListQuery(handle, buffer, size, LabelsOfRecords(first, count));
}

int32_t Chr_IsStatusIndicator(void* handle, const char* label) {
    // A label that isn't found is a normal answer of 0 here, not a failure. The failure and
    // invalid-handle values are 0 as well, so callers see one kind of "no".
    return Query<int32_t>(handle, 0, 0, [label](const CChrImage& image) -> std::optional<int64_t> {
        return FindStatusIndicator(image, label) ? 1 : 0;
    });
}

int32_t Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength(void* handle, const char* label) {
    return TextLength(handle, DisplaySegmentName(label));
}
int32_t Chr_GetStatusIndicatorDisplayTriggerSegmentName(void* handle, const char* label, char* buffer,
                                                        int32_t size) {
    return TextCopy(handle, buffer, size, DisplaySegmentName(label));
}

int32_t Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments(void* handle, const char* label) {
    return Query<int32_t>(handle, 0, 0, [label](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<uint32_t> mask = RecordByte(image, label, kDataAcquisitionMaskByte);
        // The count comes from the mask alone; the trigger bits aren't read. An empty optional is
        // kept as a failure, which this query also reports as 0.
        return mask ? std::optional<int64_t>(CountSegments(*mask)) : std::nullopt;
    });
}

int32_t Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength(void* handle, const char* label,
                                                                      int32_t k) {
    return TextLength(handle, DataAcquisitionSegmentName(label, k));
}
int32_t Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName(void* handle, const char* label, int32_t k,
                                                                char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, DataAcquisitionSegmentName(label, k));
}

}  // extern "C"
