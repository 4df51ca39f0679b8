// Every query of the library but the frame functions, one row each: its name, what it takes after
// the handle, a caller that passes it those arguments, what it answers for an invalid handle and for
// a file without sections, and whether such a call clears the text buffer it was given. The
// failure-value test calls every row with fixed arguments; the fuzz target calls every row with a
// spread of arguments over arbitrary images. A new query is one new row.
#pragma once

#include <cstdint>
#include <limits>

#include "kelmora.h"

namespace kelmora_test {

// What a query takes after the handle, in the order it takes them: a label, one or two numbers, and
// a text buffer with its size or an entries buffer with its count.
enum class QueryShape {
    // CallWith passes the handle alone for this shape and reads no field of QueryArguments.
    kNoArguments,
    kNumber,
    // a is passed before b, and both are int32_t, so the compiler would not notice if they were
    // swapped.
    kTwoNumbers,
    kLabel,
    // The number behind the label is taken from a, the same field that serves a query whose number
    // comes first; b stays unread.
    kLabelNumber,
    // In the parameter list this differs from kLabelNumber only by a const: (char*, int32_t)
    // against (const char*, int32_t). Adding or dropping const in a query's declaration can
    // therefore move its row to the other shape.
    kBuffer,
    kNumberBuffer,
    kTwoNumbersBuffer,
    kLabelBuffer,
    kLabelNumberBuffer,
    // Served by the last, unconditional branch of CallWith, so a new shape needs a branch of its
    // own ahead of that one; otherwise it would be called with these five arguments.
    kLabelTwoNumbersEntries,
};

// One call's arguments; a query reads those of its shape. The numbers are a and b in the order the
// query takes them (for the entries query: the subtable and the first entry).
struct QueryArguments {
    // The zero and null defaults make a fresh QueryArguments a call without label or storage, so a
    // caller sets just the fields it wants to vary.
    int32_t a = 0;
    // Read for the three shapes with two numbers: kTwoNumbers, kTwoNumbersBuffer and
    // kLabelTwoNumbersEntries.
    int32_t b = 0;
    // The pointers here are borrowed: the storage behind label, buffer and entries belongs to the
    // caller and must stay alive during the call.
    const char* label = nullptr;
    char* buffer = nullptr;
    // Handed to the query together with buffer and not checked here, so it must not exceed the
    // storage that buffer points to.
    int32_t size = 0;
    uint16_t* entries = nullptr;
    // Counts 16-bit entries, not bytes: a count of 8 needs 16 bytes behind entries.
    int32_t count = 0;
};

// The shape of a query, read from its type.
template <class R>
constexpr QueryShape ShapeOf(R(KELMORA_CALL*)(void*)) {
    // The type of the pointer is all that matters, so the parameter has no name and the query is
    // not called. Deducing R lets one overload serve queries with integer and with floating-point
    // results.
    return QueryShape::kNoArguments;
}
template <class R>
constexpr QueryShape ShapeOf(R(KELMORA_CALL*)(void*, int32_t)) {
    // Function pointers do not convert to a different parameter list, so a query whose signature
    // has no overload here stops the build instead of slipping into a similar shape.
    return QueryShape::kNumber;
}
template <class R>
constexpr QueryShape ShapeOf(R(KELMORA_CALL*)(void*, int32_t, int32_t)) {
    return QueryShape::kTwoNumbers;
}
template <class R>
constexpr QueryShape ShapeOf(R(KELMORA_CALL*)(void*, const char*)) {
    // The const is what marks the pointer as a label to read; the overloads with a text buffer to
    // fill take a plain char*.
    return QueryShape::kLabel;
}
template <class R>
constexpr QueryShape ShapeOf(R(KELMORA_CALL*)(void*, const char*, int32_t)) {
    return QueryShape::kLabelNumber;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, char*, int32_t)) {
    // Unlike the overloads above, those with a buffer fix the result type at int32_t. A buffer
    // query that returns anything else matches none of them and does not compile.
    return QueryShape::kBuffer;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, int32_t, char*, int32_t)) {
    // Both integers have the same type but different roles: the first is the number a, the last
    // the size of the buffer. The position in the signature is what keeps them apart.
    return QueryShape::kNumberBuffer;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, int32_t, int32_t, char*, int32_t)) {
    return QueryShape::kTwoNumbersBuffer;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, const char*, char*, int32_t)) {
    // Of the two character pointers, the const one is the label and the other the buffer; the
    // label has to come first for this overload to match.
    return QueryShape::kLabelBuffer;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, const char*, int32_t, char*, int32_t)) {
    return QueryShape::kLabelNumberBuffer;
}
constexpr QueryShape ShapeOf(int32_t(KELMORA_CALL*)(void*, const char*, int32_t, int32_t, uint16_t*,
                                                    int32_t)) {
    // The uint16_t pointer sets this signature apart from the text queries, and the last int32_t
    // is a count of entries, not a size in bytes.
    return QueryShape::kLabelTwoNumbersEntries;
}

// Calls query with the arguments of its shape; every result is exact as a double.
template <auto query>
double CallWith(void* handle, const QueryArguments& x) {
    // query is a template argument, so its shape is known at compile time, which the if constexpr
    // chain below requires.
    constexpr QueryShape shape = ShapeOf(query);
    // Branches that do not apply are discarded without being instantiated. With a plain if, each
    // query would have to compile against all eleven calls, including those whose arguments do not
    // fit its signature.
    if constexpr (shape == QueryShape::kNoArguments) {
        // The return converts the result to double. An int32_t has at most 32 significant bits and
        // a double holds 53, so integer answers can be compared with the table's values by ==.
        return query(handle);
    } else if constexpr (shape == QueryShape::kNumber) {
        return query(handle, x.a);
    } else if constexpr (shape == QueryShape::kTwoNumbers) {
        return query(handle, x.a, x.b);
    } else if constexpr (shape == QueryShape::kLabel) {
        return query(handle, x.label);
    } else if constexpr (shape == QueryShape::kLabelNumber) {
        // The label goes first even though a is the first field of QueryArguments; the field order
        // there says nothing about the order of a call.
        return query(handle, x.label, x.a);
    } else if constexpr (shape == QueryShape::kBuffer) {
        // x is a const reference, but that protects the pointer and not the storage behind it: the
        // query can write its text to x.buffer, and the caller finds it there after the call. Only
        // the numeric result is returned.
        return query(handle, x.buffer, x.size);
    } else if constexpr (shape == QueryShape::kNumberBuffer) {
        return query(handle, x.a, x.buffer, x.size);
    } else if constexpr (shape == QueryShape::kTwoNumbersBuffer) {
        return query(handle, x.a, x.b, x.buffer, x.size);
    } else if constexpr (shape == QueryShape::kLabelBuffer) {
        return query(handle, x.label, x.buffer, x.size);
    } else if constexpr (shape == QueryShape::kLabelNumberBuffer) {
        return query(handle, x.label, x.a, x.buffer, x.size);
    } else {
        // With the tables of the linearization test, label WIDE, a = 0, b = 1 and count = 5 return
        // 1.0 and leave 65535 in entries[0].
        return query(handle, x.label, x.a, x.b, x.entries, x.count);
    }
}

// The value against a file without sections of a query that reads none: it is no failure value.
constexpr double kNotSectionBased = std::numeric_limits<double>::quiet_NaN();

// Whether a call that gives the invalid-handle or failure value fills the text buffer with NULs.
enum TextEffect { kNoText, kClearsText };

// The order of the fields is tied to CHR_QUERY, which expands to the first three initializers; a
// row then adds invalid, absent and text by position. Moving or inserting a field means changing
// the macro and the rows together.
struct ChrQuery {
    // A string literal made from the macro's argument, so it lives as long as the program and
    // names the very function that call invokes.
    const char* name;
    // Tells a caller which fields of QueryArguments this row reads, so it can vary those and leave
    // the others alone.
    QueryShape shape;
    // Points to the row's own instantiation of CallWith. That gives queries of eleven shapes one
    // common signature, which is what lets them share an array. The handle is passed on as it is,
    // without a check.
    double (*call)(void* handle, const QueryArguments& arguments);
    // Kept for each row because there is no common failure value: counts give 0, addresses -1,
    // Chr_GetBESType 15 and Chr_GetParameterSlewRate1 1.
    double invalid;  // for a null, unknown or closed handle
    // Separate from invalid because the two can differ: Chr_GetNumberofTriggers gives 0 for a bad
    // handle but 8 without sections, and Chr_GetContentsofFFFF gives 255 and 0. A row with
    // kNotSectionBased holds a NaN, which is unequal even to itself, so it has to be recognized by
    // a NaN test and not by ==.
    double absent;   // against a file without sections
    // Concerns the text buffer alone. The entries query is given storage too, but that is a
    // uint16_t buffer, so its row says kNoText.
    TextEffect text;
};

// clang-format off
// The name, shape and caller of a row, all from the query itself.
#define CHR_QUERY(query) #query, ShapeOf(&query), &CallWith<&query>

// Being inline constexpr, this is one and the same array in all sources that include the header,
// and its length follows from the rows, so loops should run over the array and not to a fixed
// count. The name, shape and caller of a row cannot drift from the query, but the last three
// values are entered by hand and must be updated when the query's failure behavior changes. The
// first five rows hold kNotSectionBased and need separate handling in a comparison with absent.
inline constexpr ChrQuery kQueries[] = {
    {CHR_QUERY(Chr_GetUniquenessIdentifierLength), 0, kNotSectionBased, kNoText},
    {CHR_QUERY(Chr_GetUniquenessIdentifier), 0, kNotSectionBased, kClearsText},
    {CHR_QUERY(Chr_GetCharacterizationCodeNameLength), 0, kNotSectionBased, kNoText},
    {CHR_QUERY(Chr_GetCharacterizationCodeName), 0, kNotSectionBased, kClearsText},
    {CHR_QUERY(Chr_GetCharacterizationCodeRevisionLevel), 0, kNotSectionBased, kNoText},
    {CHR_QUERY(Chr_GetNumberofStatusIndicators), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetStatusIndicatorLabelList), 0, 0, kClearsText},
    {CHR_QUERY(Chr_IsStatusIndicator), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorBitNumber), 0, -1, kNoText},
    {CHR_QUERY(Chr_IsStatusIndicatorAIM), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsStatusIndicatorInverted), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorDisplayTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetNumberofParameters), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetParameterLabelList), 0, 0, kClearsText},
    {CHR_QUERY(Chr_IsParameter), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterSize), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetParameterNumberofDataAcquisitionTriggerSegments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDataAcquisitionTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDataAcquisitionTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_IsParameterSigned), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsParameterAIM), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsParameterDisplayFloatingPoint), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayFixedPointPlaces), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayScalingMode), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayScalingCoefficientA), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayScalingCoefficientB), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayScalingLinearizationTableNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterDisplayScalingLinearizationTableName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetParameterAnalogScalingMode), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterAnalogScalingCoefficientA), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAnalogScalingCoefficientB), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAnalogScalingLinearizationTableNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAnalogScalingLinearizationTableName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_IsParameterSlewable), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewCountMinimum), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewCountMaximum), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsParameter2SpeedSlewable), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewRate1), 1, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewRate2), 1, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewCountAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewModeFlagAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewScalingMode), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewScalingCoefficientA), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewScalingCoefficientB), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewScalingLinearizationTableNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterSlewScalingLinearizationTableName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetAnalogBarGraphNumberofAssignments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetAnalogBarGraphAssignmentLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetAnalogBarGraphAssignmentLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetNumberofParameterAssignmentAreas), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAssignmentAreaNumberofAssignments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAssignmentAreaAssignmentLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetParameterAssignmentAreaAssignmentLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetNumberofStatusAssignmentScreens), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusAssignmentScreenNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusAssignmentScreenName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetStatusAssignmentScreenNumberofAssignments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusAssignmentScreenAssignmentLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetStatusAssignmentScreenAssignmentLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetAnalogConversionModuleNumberofAssignments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetAnalogConversionModuleAssignmentLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetAnalogConversionModuleAssignmentLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetNumberofCIBAssignmentLists), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCIBAssignmentListNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCIBAssignmentListName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetCIBAssignmentListNumberofAssignments), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCIBAssignmentListAssignmentLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCIBAssignmentListAssignmentLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetCIBAssignmentsGPIBTalkListenAddress), 15, 15, kNoText},
    {CHR_QUERY(Chr_GetNumberofTriggers), 0, 8, kNoText},
    {CHR_QUERY(Chr_GetTriggerChannelAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTriggerSegmentIdentifierValueAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_IsTriggerTriggeredOnRead), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsTriggerTriggeredOnWrite), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTriggerNumberofSegments), 0, 8, kNoText},
    {CHR_QUERY(Chr_GetTriggerSegmentIdentifierValue), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetEDAMTriggerIndex), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetSlewRefreshTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetSlewRefreshTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCIBAssignmentsBlockModeTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetNumberofChipSelects), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetChipSelectNumber), -1, -1, kNoText},
    {CHR_QUERY(Chr_IsChipSelectUpperByteUsed), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsChipSelectLowerByteUsed), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetChipSelectStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetChipSelectBlockSize), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetProcessorType), 0, -1, kNoText},
    {CHR_QUERY(Chr_GetBESType), 15, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetTargetProgramLabelAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramRevisionLevel), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramMalfunctionMatchValue), 0, 255, kNoText},
    {CHR_QUERY(Chr_GetTargetProgramMalfunctionMatchValueAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_IsTargetProductROMDISSignalAssertedHigh), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsTargetProductB0SignalAssertedHigh), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsTargetProductB1SignalAssertedHigh), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTargetProductLabelLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetTargetProductLabel), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetInstrumentationPresencePatternAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetInstrumentationPresencePattern), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetInstrumentationFunctionCodeAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProductROMDISControlAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetABSwitchTriggerAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetCIBDataLoggingStatusAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProductResetStatusAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetTargetProductResetStatusByte), 0, 255, kNoText},
    {CHR_QUERY(Chr_GetAutodownloadDownloadBlockStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetAutodownloadDownloadBlockBlockSizeAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetAutodownloadDownloadBlockChecksumAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetContentsofFFFF), 255, 0, kNoText},
    {CHR_QUERY(Chr_GetContentsof1FFFF), 255, 0, kNoText},
    {CHR_QUERY(Chr_GetContentsof2FFFF), 255, 0, kNoText},
    {CHR_QUERY(Chr_GetContentsof3FFFF), 255, 0, kNoText},
    {CHR_QUERY(Chr_GetSlewRefreshCounterAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetSlewRefreshSemaphoreNumber), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferCounterAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferSemaphoreNumber), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetNumberofUserDefinedSubroutines), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetUserDefinedSubroutineNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetUserDefinedSubroutineName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_GetUserDefinedSubroutineStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetUserDefinedSubroutineExecutionTimeoutValue), -1, 10, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferNumberofParameters), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferBlockStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetExternalDataBlockTransferValidDataFlagAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditSubroutineAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditBufferLocation), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditBufferSize), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditStartAddressPointer), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditBlockSizePointer), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditAccessFlagAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditNumberofRAMEditBlocks), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditBlockStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetControllerRAMEditBlockSize), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetNumberofCommunicationSubroutineBlocks), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCommunicationSubroutineBlockDestinationAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetCommunicationSubroutineBlockSize), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetCommunicationSubroutineBlockCode), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetNumberofLinearizationTables), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableNameLength), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableName), 0, 0, kClearsText},
    {CHR_QUERY(Chr_IsLinearizationTableEntries2Bytes), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableNumberofSubtables), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableSubtableNumberofEntries), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableSubtableSpacing), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetLinearizationTableSubtableEntries), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetNumberofMemoryBlocks), 0, 0, kNoText},
    {CHR_QUERY(Chr_GetMemoryBlockType), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetMemoryBlockStartAddress), -1, -1, kNoText},
    {CHR_QUERY(Chr_GetMemoryBlockSize), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockReadAccessEnabled), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockWriteAccessEnabled), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockAutodownloadEnabled), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockWriteProtectEnabled), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockABCompareEnabled), 0, 0, kNoText},
    {CHR_QUERY(Chr_IsMemoryBlockROM1EmulationEnabled), 0, 0, kNoText},
};
// clang-format on

#undef CHR_QUERY

}  // namespace kelmora_test
