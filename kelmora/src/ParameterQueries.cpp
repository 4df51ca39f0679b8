// Parameters: memory variables with display, analog and slew scaling, selected by label or position.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"
#include "kelmora/src/ChrRecords.h"

namespace kelmora {
namespace {

// These are byte offsets from the start of a parameter record, whose label lies at offset 0.
constexpr int32_t kTriggerByte = 12;
constexpr int32_t kDataAcquisitionMaskByte = 13;
constexpr int32_t kDisplayMaskByte = 14;
constexpr int32_t kDisplayCoefficients = 17;
constexpr int32_t kDisplayTableNumber = 26;
constexpr int32_t kAnalogCoefficients = 28;
constexpr int32_t kAnalogTableNumber = 37;
// The slew offsets lie past the end of a short record, so they must be reached through
// SlewableByLabel; with ByLabel they would read bytes that belong to whatever follows the record.
constexpr int32_t kSlewCoefficients = 45;
constexpr int32_t kSlewTableNumber = 54;

// The callable keeps the pointer, not a copy of the text, so it must be used while the caller's
// string still exists. The entry points build it and use it within one call.
auto ByLabel(const char* label) {
    return [label](const CChrImage& image) { return FindParameter(image, label); };
}

// The slew fields exist only in the long record of a slewable parameter.
auto SlewableByLabel(const char* label) {
    // An unknown label and a parameter with a short record look the same from here on: both give
    // no offset, and the query built on it returns its failure value.
    return [label](const CChrImage& image) -> std::optional<Offset> {
        const std::optional<Offset> record = FindParameter(image, label);
        if (!record || ParameterRecordSize(image, *record) != kParameterLongRecordSize) {
            return std::nullopt;
        }
        return record;
    };
}

// Reads both coefficients of a pair and returns one. 0.0 stands for an invalid handle, a record
// that was not found and an unreadable pair, so it cannot be told from a stored 0.0. The choice of
// locate decides whether a short record is accepted.
template <class Locate>
double CoefficientQuery(void* handle, Locate locate, int32_t pair, bool wantA) {
    return Query<double>(handle, 0.0, 0.0, [&](const CChrImage& image) -> std::optional<double> {
        const std::optional<Offset> record = locate(image);
        const std::optional<CoefficientPair> coefficients =
            record ? image.Coefficients(*record + pair) : std::nullopt;
        if (!coefficients) {
            return std::nullopt;
        }
        return wantA ? coefficients->a : coefficients->b;
    });
}

// The name of the linearization table numbered (from 1) by a record byte; 0 names none.
template <class Locate>
auto TableName(Locate locate, int32_t numberByte) {
    // An empty name covers a missing record, an unreadable number byte and the number 0, so the
    // length and copy functions treat these cases alike.
    return [locate, numberByte](const CChrImage& image) {
        const std::optional<Offset> record = locate(image);
        const std::optional<uint32_t> number =
            record ? image.Unsigned(*record + numberByte, 1) : std::nullopt;
        if (!number || *number == 0) {
            return std::string();
        }
        // Record bytes count tables from 1 while LinearizationTableName counts from 0, so byte 3
        // asks for index 2. The 0 was turned away above, which keeps the index from going
        // negative.
        return LinearizationTableName(image, int64_t{*number} - 1);
    };
}

// A parameter's trigger is its byte 12; the k-th set bit of a mask byte is the segment.
std::string SegmentNameOfMask(const CChrImage& image, const char* label, int32_t maskByte, int32_t k) {
    // The record is found anew from the label at each call, so nothing has to be kept between a
    // length query and the copy that follows it.
    const std::optional<Offset> record = FindParameter(image, label);
    if (!record) {
        return {};
    }
    // A trigger or mask byte that cannot be read is handed on as an empty optional, so that case
    // is settled in MaskSegmentName and not here.
    return MaskSegmentName(image, image.Unsigned(*record + kTriggerByte, 1), image.Unsigned(*record + maskByte, 1),
                           k);
}

// Position 0 takes the first set bit of the display mask; further set bits are not reported by the
// display functions.
auto DisplaySegmentName(const char* label) {
    return [label](const CChrImage& image) { return SegmentNameOfMask(image, label, kDisplayMaskByte, 0); };
}

// Here k is a position among the set bits of the mask, not a bit number: a mask of 0x24 has two
// set bits, so it offers two segments although the bits are numbers 2 and 5.
auto DataAcquisitionSegmentName(const char* label, int32_t k) {
    return [label, k](const CChrImage& image) {
        return SegmentNameOfMask(image, label, kDataAcquisitionMaskByte, k);
    };
}

// Parameter numbers count from 0, as in LabelsOfRecords below. A number without a record gives an
// empty label.
auto LabelOfNumber(int32_t number) {
    return [number](const CChrImage& image) {
        const std::optional<Offset> record = ParameterByNumber(image, number);
        return record ? image.Text(*record, kLabelWidth) : std::string();
    };
}

// Labels of records first to first + count - 1; the walk ends at a record that cannot be read.
auto LabelsOfRecords(int32_t first, int32_t count) {
    // Records come in two sizes, so the position of the next one is known only after looking at
    // the current one. The walk therefore looks up the first record by number and then steps from
    // record to record, which spares a look-up by number for each label.
    return [first, count](const CChrImage& image) {
        std::vector<std::string> labels;
        const std::optional<CountedSection> section = FindCountedSection(image, kParameterSection);
        // A start outside the section or a count of 0 or less gives an empty list; with no
        // parameters in the section, every first is out of range.
        if (!section || first < 0 || first >= static_cast<int64_t>(section->count) || count <= 0) {
            return labels;
        }
        // Cut at the end of the section: with 50 parameters, first 45 and count 10 give 5 labels.
        // Without this the walk would run on into the bytes behind the last record.
        const int64_t wanted = std::min<int64_t>(section->count - first, count);
        std::optional<Offset> record = ParameterByNumber(image, first);
        // The number of labels gathered so far doubles as the loop counter, so exactly one label
        // must be added for each record passed, even when that label is blank.
        while (record && static_cast<int64_t>(labels.size()) < wanted) {
            // The short size is enough for either kind of record: it covers the label and the byte
            // that tells the two sizes apart. Asking for the long size could fail on a short
            // record at the end of the image.
            uint8_t head[kParameterShortRecordSize];
            if (!image.Read(*record, head, sizeof head)) {
                // The labels gathered before the unreadable record are still returned, so the list
                // can be shorter than wanted.
                break;
            }
            // The view points into head, which lasts for one pass of the loop, so the list has to
            // hold strings of its own. The step after it must agree with the record's real size,
            // or all later labels would be read from the wrong place.
            labels.push_back(FieldText(std::string_view(reinterpret_cast<const char*>(head), kLabelWidth)));
            *record +=
                head[kParameterSlewableOffset] == 0 ? kParameterShortRecordSize : kParameterLongRecordSize;
        }
        return labels;
    };
}

}  // namespace
}  // namespace kelmora

using namespace kelmora;

// name, record field, failure, invalid handle
#define PARAMETER_FIELD(name, field, failure, invalid)                               \
    int32_t name(void* handle, const char* label) {                                  \
        return FieldQuery<int32_t>(handle, invalid, failure, ByLabel(label), field); \
    }
// The rows give failure before invalid, while FieldQuery takes invalid first, so the macro swaps
// them. Chr_GetParameterSlewRate1 with 0, 1 thus returns 0 for a parameter without slew fields and
// 1 for an invalid handle.
#define PARAMETER_SLEW_FIELD(name, field, failure, invalid)                                  \
    int32_t name(void* handle, const char* label) {                                          \
        return FieldQuery<int32_t>(handle, invalid, failure, SlewableByLabel(label), field); \
    }
// name, locate, coefficient pair offset, A (true) or B
#define PARAMETER_COEFFICIENT(name, locate, pair, wantA)             \
    double name(void* handle, const char* label) {                   \
        return CoefficientQuery(handle, locate(label), pair, wantA); \
    }
// length and copy names, locate, table number byte
#define PARAMETER_TABLE_NAME(lengthName, copyName, locate, numberByte)               \
    int32_t lengthName(void* handle, const char* label) {                            \
        return TextLength(handle, TableName(locate(label), numberByte));             \
    }                                                                                \
    int32_t copyName(void* handle, const char* label, char* buffer, int32_t size) {  \
        return TextCopy(handle, buffer, size, TableName(locate(label), numberByte)); \
    }

extern "C" {

// clang-format off
PARAMETER_FIELD(Chr_GetParameterAddress,                 Address(8),      -1, -1)
PARAMETER_FIELD(Chr_GetParameterSize,                    Byte(11),         0,  0)
PARAMETER_FIELD(Chr_IsParameterSigned,                   Flag(15, 0),      0,  0)
PARAMETER_FIELD(Chr_IsParameterAIM,                      Flag(15, 4),      0,  0)
PARAMETER_FIELD(Chr_GetParameterDisplayFixedPointPlaces, Bits(15, 1, 3),   0,  0)
PARAMETER_FIELD(Chr_GetParameterDisplayScalingMode,      Byte(16),        -1,  0)
PARAMETER_FIELD(Chr_GetParameterAnalogScalingMode,       Byte(27),        -1,  0)

PARAMETER_SLEW_FIELD(Chr_GetParameterSlewCountMaximum,    Signed(39, 2),   0,  0)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewCountMinimum,    Signed(41, 2),   0,  0)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewRate1,           Bits(43, 0, 3),  0,  1)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewRate2,           Bits(43, 3, 4),  0,  1)
PARAMETER_SLEW_FIELD(Chr_IsParameter2SpeedSlewable,       Flag(43, 7),     0,  0)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewScalingMode,     Byte(44),       -1,  0)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewCountAddress,    Address(55),    -1, -1)
PARAMETER_SLEW_FIELD(Chr_GetParameterSlewModeFlagAddress, Address(58),    -1, -1)

PARAMETER_COEFFICIENT(Chr_GetParameterDisplayScalingCoefficientA, ByLabel,         kDisplayCoefficients, true)
PARAMETER_COEFFICIENT(Chr_GetParameterDisplayScalingCoefficientB, ByLabel,         kDisplayCoefficients, false)
PARAMETER_COEFFICIENT(Chr_GetParameterAnalogScalingCoefficientA,  ByLabel,         kAnalogCoefficients,  true)
PARAMETER_COEFFICIENT(Chr_GetParameterAnalogScalingCoefficientB,  ByLabel,         kAnalogCoefficients,  false)
PARAMETER_COEFFICIENT(Chr_GetParameterSlewScalingCoefficientA,    SlewableByLabel, kSlewCoefficients,    true)
PARAMETER_COEFFICIENT(Chr_GetParameterSlewScalingCoefficientB,    SlewableByLabel, kSlewCoefficients,    false)

PARAMETER_TABLE_NAME(Chr_GetParameterDisplayScalingLinearizationTableNameLength,
                     Chr_GetParameterDisplayScalingLinearizationTableName, ByLabel, kDisplayTableNumber)
PARAMETER_TABLE_NAME(Chr_GetParameterAnalogScalingLinearizationTableNameLength,
                     Chr_GetParameterAnalogScalingLinearizationTableName, ByLabel, kAnalogTableNumber)
PARAMETER_TABLE_NAME(Chr_GetParameterSlewScalingLinearizationTableNameLength,
                     Chr_GetParameterSlewScalingLinearizationTableName, SlewableByLabel, kSlewTableNumber)
// clang-format on

int32_t Chr_GetNumberofParameters(void* handle) {
    // The count is taken from the section, not from a walk over the records, so it can exceed the
    // number of labels that can be read.
    return Query<int32_t>(handle, 0, 0, [](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<CountedSection> section = FindCountedSection(image, kParameterSection);
        return section ? std::optional<int64_t>(section->count) : std::nullopt;
    });
}

int32_t Chr_GetParameterLabelLength(void* handle, int32_t number) {
    return TextLength(handle, LabelOfNumber(number));
}
int32_t Chr_GetParameterLabel(void* handle, int32_t number, char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, LabelOfNumber(number));
}

// The range is cut to the parameters present, so a caller may ask for more labels than remain.
int32_t Chr_GetParameterLabelList(void* handle, int32_t first, int32_t count, char* buffer, int32_t size) {
    return LabelListQuery(handle, buffer, size, LabelsOfRecords(first, count));
}

// The callable always yields a value: an unknown label is an ordinary answer of 0 here, not a
// failed query.
int32_t Chr_IsParameter(void* handle, const char* label) {
    return Query<int32_t>(handle, 0, 0, [label](const CChrImage& image) -> std::optional<int64_t> {
        return FindParameter(image, label) ? 1 : 0;
    });
}

// Display values are always fixed point.
int32_t Chr_IsParameterDisplayFloatingPoint(void* handle, const char*) {
    // The label is ignored, so an unknown parameter gets the same 0 as a known one.
    return Query<int32_t>(handle, 0, 0, [](const CChrImage&) -> std::optional<int64_t> { return 0; });
}

int32_t Chr_IsParameterSlewable(void* handle, const char* label) {
    return Query<int32_t>(handle, 0, 0, [label](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Offset> record = FindParameter(image, label);
        if (!record) {
            return std::nullopt;
        }
        // This is the same size test as in SlewableByLabel, and the two must stay alike: 1 here
        // means that the slew functions will find the record.
        return ParameterRecordSize(image, *record) == kParameterLongRecordSize ? 1 : 0;
    });
}

int32_t Chr_GetParameterDisplayTriggerSegmentNameLength(void* handle, const char* label) {
    return TextLength(handle, DisplaySegmentName(label));
}
int32_t Chr_GetParameterDisplayTriggerSegmentName(void* handle, const char* label, char* buffer,
                                                  int32_t size) {
    return TextCopy(handle, buffer, size, DisplaySegmentName(label));
}

// Counts the segments in the same mask byte from which the two functions below pick their k-th
// segment, so its result is the bound for their k. 0 is also returned for an unknown label or an
// unreadable mask.
int32_t Chr_GetParameterNumberofDataAcquisitionTriggerSegments(void* handle, const char* label) {
    return Query<int32_t>(handle, 0, 0, [label](const CChrImage& image) -> std::optional<int64_t> {
        const std::optional<Offset> record = FindParameter(image, label);
        const std::optional<uint32_t> mask =
            record ? image.Unsigned(*record + kDataAcquisitionMaskByte, 1) : std::nullopt;
        return mask ? std::optional<int64_t>(CountSegments(*mask)) : std::nullopt;
    });
}

// Must use the same callable as the copy function below, so that the length fits the name for the
// same label and k.
int32_t Chr_GetParameterDataAcquisitionTriggerSegmentNameLength(void* handle, const char* label, int32_t k) {
    return TextLength(handle, DataAcquisitionSegmentName(label, k));
}
int32_t Chr_GetParameterDataAcquisitionTriggerSegmentName(void* handle, const char* label, int32_t k,
                                                          char* buffer, int32_t size) {
    return TextCopy(handle, buffer, size, DataAcquisitionSegmentName(label, k));
}

}  // extern "C"
