// Every query with a null or closed handle gives its invalid-handle value, and against a file
// without any section its failure value.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

constexpr int32_t kBufferSize = 8;
char g_text[kBufferSize];
uint16_t g_entries[4];

// The value against a header-only file is not a failure value: the query does not read a section.
constexpr double kNotSectionBased = NAN;

enum TextEffect { kNoText, kClearsText };

struct QueryRow {
    const char* name;
    double (*call)(void* handle);
    double invalid;
    double absent;
    TextEffect text;
};

// clang-format off
const QueryRow kQueries[] = {
    {"Chr_GetUniquenessIdentifierLength", [](void* h) -> double { return Chr_GetUniquenessIdentifierLength(h); }, 0, kNotSectionBased, kNoText},
    {"Chr_GetUniquenessIdentifier", [](void* h) -> double { return Chr_GetUniquenessIdentifier(h, g_text, kBufferSize); }, 0, kNotSectionBased, kClearsText},
    {"Chr_GetCharacterizationCodeNameLength", [](void* h) -> double { return Chr_GetCharacterizationCodeNameLength(h); }, 0, kNotSectionBased, kNoText},
    {"Chr_GetCharacterizationCodeName", [](void* h) -> double { return Chr_GetCharacterizationCodeName(h, g_text, kBufferSize); }, 0, kNotSectionBased, kClearsText},
    {"Chr_GetCharacterizationCodeRevisionLevel", [](void* h) -> double { return Chr_GetCharacterizationCodeRevisionLevel(h); }, 0, kNotSectionBased, kNoText},
    {"Chr_GetNumberofStatusIndicators", [](void* h) -> double { return Chr_GetNumberofStatusIndicators(h); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorLabelLength", [](void* h) -> double { return Chr_GetStatusIndicatorLabelLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorLabel", [](void* h) -> double { return Chr_GetStatusIndicatorLabel(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetStatusIndicatorLabelList", [](void* h) -> double { return Chr_GetStatusIndicatorLabelList(h, 0, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_IsStatusIndicator", [](void* h) -> double { return Chr_IsStatusIndicator(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorAddress", [](void* h) -> double { return Chr_GetStatusIndicatorAddress(h, "LABEL"); }, -1, -1, kNoText},
    {"Chr_GetStatusIndicatorBitNumber", [](void* h) -> double { return Chr_GetStatusIndicatorBitNumber(h, "LABEL"); }, 0, -1, kNoText},
    {"Chr_IsStatusIndicatorAIM", [](void* h) -> double { return Chr_IsStatusIndicatorAIM(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_IsStatusIndicatorInverted", [](void* h) -> double { return Chr_IsStatusIndicatorInverted(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorDisplayTriggerSegmentName", [](void* h) -> double { return Chr_GetStatusIndicatorDisplayTriggerSegmentName(h, "LABEL", g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments", [](void* h) -> double { return Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName", [](void* h) -> double { return Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName(h, "LABEL", 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetNumberofParameters", [](void* h) -> double { return Chr_GetNumberofParameters(h); }, 0, 0, kNoText},
    {"Chr_GetParameterLabelLength", [](void* h) -> double { return Chr_GetParameterLabelLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetParameterLabel", [](void* h) -> double { return Chr_GetParameterLabel(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetParameterLabelList", [](void* h) -> double { return Chr_GetParameterLabelList(h, 0, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_IsParameter", [](void* h) -> double { return Chr_IsParameter(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterAddress", [](void* h) -> double { return Chr_GetParameterAddress(h, "LABEL"); }, -1, -1, kNoText},
    {"Chr_GetParameterSize", [](void* h) -> double { return Chr_GetParameterSize(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetParameterDisplayTriggerSegmentNameLength(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayTriggerSegmentName", [](void* h) -> double { return Chr_GetParameterDisplayTriggerSegmentName(h, "LABEL", g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetParameterNumberofDataAcquisitionTriggerSegments", [](void* h) -> double { return Chr_GetParameterNumberofDataAcquisitionTriggerSegments(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDataAcquisitionTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetParameterDataAcquisitionTriggerSegmentNameLength(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetParameterDataAcquisitionTriggerSegmentName", [](void* h) -> double { return Chr_GetParameterDataAcquisitionTriggerSegmentName(h, "LABEL", 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_IsParameterSigned", [](void* h) -> double { return Chr_IsParameterSigned(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_IsParameterAIM", [](void* h) -> double { return Chr_IsParameterAIM(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_IsParameterDisplayFloatingPoint", [](void* h) -> double { return Chr_IsParameterDisplayFloatingPoint(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayFixedPointPlaces", [](void* h) -> double { return Chr_GetParameterDisplayFixedPointPlaces(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayScalingMode", [](void* h) -> double { return Chr_GetParameterDisplayScalingMode(h, "LABEL"); }, 0, -1, kNoText},
    {"Chr_GetParameterDisplayScalingCoefficientA", [](void* h) -> double { return Chr_GetParameterDisplayScalingCoefficientA(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayScalingCoefficientB", [](void* h) -> double { return Chr_GetParameterDisplayScalingCoefficientB(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayScalingLinearizationTableNameLength", [](void* h) -> double { return Chr_GetParameterDisplayScalingLinearizationTableNameLength(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterDisplayScalingLinearizationTableName", [](void* h) -> double { return Chr_GetParameterDisplayScalingLinearizationTableName(h, "LABEL", g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetParameterAnalogScalingMode", [](void* h) -> double { return Chr_GetParameterAnalogScalingMode(h, "LABEL"); }, 0, -1, kNoText},
    {"Chr_GetParameterAnalogScalingCoefficientA", [](void* h) -> double { return Chr_GetParameterAnalogScalingCoefficientA(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterAnalogScalingCoefficientB", [](void* h) -> double { return Chr_GetParameterAnalogScalingCoefficientB(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterAnalogScalingLinearizationTableNameLength", [](void* h) -> double { return Chr_GetParameterAnalogScalingLinearizationTableNameLength(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterAnalogScalingLinearizationTableName", [](void* h) -> double { return Chr_GetParameterAnalogScalingLinearizationTableName(h, "LABEL", g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_IsParameterSlewable", [](void* h) -> double { return Chr_IsParameterSlewable(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewCountMinimum", [](void* h) -> double { return Chr_GetParameterSlewCountMinimum(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewCountMaximum", [](void* h) -> double { return Chr_GetParameterSlewCountMaximum(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_IsParameter2SpeedSlewable", [](void* h) -> double { return Chr_IsParameter2SpeedSlewable(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewRate1", [](void* h) -> double { return Chr_GetParameterSlewRate1(h, "LABEL"); }, 1, 0, kNoText},
    {"Chr_GetParameterSlewRate2", [](void* h) -> double { return Chr_GetParameterSlewRate2(h, "LABEL"); }, 1, 0, kNoText},
    {"Chr_GetParameterSlewCountAddress", [](void* h) -> double { return Chr_GetParameterSlewCountAddress(h, "LABEL"); }, -1, -1, kNoText},
    {"Chr_GetParameterSlewModeFlagAddress", [](void* h) -> double { return Chr_GetParameterSlewModeFlagAddress(h, "LABEL"); }, -1, -1, kNoText},
    {"Chr_GetParameterSlewScalingMode", [](void* h) -> double { return Chr_GetParameterSlewScalingMode(h, "LABEL"); }, 0, -1, kNoText},
    {"Chr_GetParameterSlewScalingCoefficientA", [](void* h) -> double { return Chr_GetParameterSlewScalingCoefficientA(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewScalingCoefficientB", [](void* h) -> double { return Chr_GetParameterSlewScalingCoefficientB(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewScalingLinearizationTableNameLength", [](void* h) -> double { return Chr_GetParameterSlewScalingLinearizationTableNameLength(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetParameterSlewScalingLinearizationTableName", [](void* h) -> double { return Chr_GetParameterSlewScalingLinearizationTableName(h, "LABEL", g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetAnalogBarGraphNumberofAssignments", [](void* h) -> double { return Chr_GetAnalogBarGraphNumberofAssignments(h); }, 0, 0, kNoText},
    {"Chr_GetAnalogBarGraphAssignmentLabelLength", [](void* h) -> double { return Chr_GetAnalogBarGraphAssignmentLabelLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetAnalogBarGraphAssignmentLabel", [](void* h) -> double { return Chr_GetAnalogBarGraphAssignmentLabel(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetNumberofParameterAssignmentAreas", [](void* h) -> double { return Chr_GetNumberofParameterAssignmentAreas(h); }, 0, 0, kNoText},
    {"Chr_GetParameterAssignmentAreaNumberofAssignments", [](void* h) -> double { return Chr_GetParameterAssignmentAreaNumberofAssignments(h, 0); }, 0, 0, kNoText},
    {"Chr_GetParameterAssignmentAreaAssignmentLabelLength", [](void* h) -> double { return Chr_GetParameterAssignmentAreaAssignmentLabelLength(h, 0, 0); }, 0, 0, kNoText},
    {"Chr_GetParameterAssignmentAreaAssignmentLabel", [](void* h) -> double { return Chr_GetParameterAssignmentAreaAssignmentLabel(h, 0, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetNumberofStatusAssignmentScreens", [](void* h) -> double { return Chr_GetNumberofStatusAssignmentScreens(h); }, 0, 0, kNoText},
    {"Chr_GetStatusAssignmentScreenNameLength", [](void* h) -> double { return Chr_GetStatusAssignmentScreenNameLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetStatusAssignmentScreenName", [](void* h) -> double { return Chr_GetStatusAssignmentScreenName(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetStatusAssignmentScreenNumberofAssignments", [](void* h) -> double { return Chr_GetStatusAssignmentScreenNumberofAssignments(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetStatusAssignmentScreenAssignmentLabelLength", [](void* h) -> double { return Chr_GetStatusAssignmentScreenAssignmentLabelLength(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetStatusAssignmentScreenAssignmentLabel", [](void* h) -> double { return Chr_GetStatusAssignmentScreenAssignmentLabel(h, "LABEL", 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetAnalogConversionModuleNumberofAssignments", [](void* h) -> double { return Chr_GetAnalogConversionModuleNumberofAssignments(h); }, 0, 0, kNoText},
    {"Chr_GetAnalogConversionModuleAssignmentLabelLength", [](void* h) -> double { return Chr_GetAnalogConversionModuleAssignmentLabelLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetAnalogConversionModuleAssignmentLabel", [](void* h) -> double { return Chr_GetAnalogConversionModuleAssignmentLabel(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetNumberofCIBAssignmentLists", [](void* h) -> double { return Chr_GetNumberofCIBAssignmentLists(h); }, 0, 0, kNoText},
    {"Chr_GetCIBAssignmentListNameLength", [](void* h) -> double { return Chr_GetCIBAssignmentListNameLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetCIBAssignmentListName", [](void* h) -> double { return Chr_GetCIBAssignmentListName(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetCIBAssignmentListNumberofAssignments", [](void* h) -> double { return Chr_GetCIBAssignmentListNumberofAssignments(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetCIBAssignmentListAssignmentLabelLength", [](void* h) -> double { return Chr_GetCIBAssignmentListAssignmentLabelLength(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetCIBAssignmentListAssignmentLabel", [](void* h) -> double { return Chr_GetCIBAssignmentListAssignmentLabel(h, "LABEL", 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetCIBAssignmentsGPIBTalkListenAddress", [](void* h) -> double { return Chr_GetCIBAssignmentsGPIBTalkListenAddress(h); }, 15, 15, kNoText},
    {"Chr_GetNumberofTriggers", [](void* h) -> double { return Chr_GetNumberofTriggers(h); }, 0, 8, kNoText},
    {"Chr_GetTriggerChannelAddress", [](void* h) -> double { return Chr_GetTriggerChannelAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_GetTriggerSegmentIdentifierValueAddress", [](void* h) -> double { return Chr_GetTriggerSegmentIdentifierValueAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_IsTriggerTriggeredOnRead", [](void* h) -> double { return Chr_IsTriggerTriggeredOnRead(h, 0); }, 0, 0, kNoText},
    {"Chr_IsTriggerTriggeredOnWrite", [](void* h) -> double { return Chr_IsTriggerTriggeredOnWrite(h, 0); }, 0, 0, kNoText},
    {"Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite", [](void* h) -> double { return Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(h, 0); }, 0, 0, kNoText},
    {"Chr_GetTriggerNumberofSegments", [](void* h) -> double { return Chr_GetTriggerNumberofSegments(h, 0); }, 0, 8, kNoText},
    {"Chr_GetTriggerSegmentIdentifierValue", [](void* h) -> double { return Chr_GetTriggerSegmentIdentifierValue(h, 0, 0); }, 0, -1, kNoText},
    {"Chr_GetTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetTriggerSegmentNameLength(h, 0, 0); }, 0, 0, kNoText},
    {"Chr_GetTriggerSegmentName", [](void* h) -> double { return Chr_GetTriggerSegmentName(h, 0, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetEDAMTriggerIndex", [](void* h) -> double { return Chr_GetEDAMTriggerIndex(h); }, -1, -1, kNoText},
    {"Chr_GetSlewRefreshTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetSlewRefreshTriggerSegmentNameLength(h); }, 0, 0, kNoText},
    {"Chr_GetSlewRefreshTriggerSegmentName", [](void* h) -> double { return Chr_GetSlewRefreshTriggerSegmentName(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength(h); }, 0, 0, kNoText},
    {"Chr_GetCIBAssignmentsBlockModeTriggerSegmentName", [](void* h) -> double { return Chr_GetCIBAssignmentsBlockModeTriggerSegmentName(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentNameLength(h); }, 0, 0, kNoText},
    {"Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName", [](void* h) -> double { return Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength", [](void* h) -> double { return Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength(h); }, 0, 0, kNoText},
    {"Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName", [](void* h) -> double { return Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetNumberofChipSelects", [](void* h) -> double { return Chr_GetNumberofChipSelects(h); }, 0, 0, kNoText},
    {"Chr_GetChipSelectNumber", [](void* h) -> double { return Chr_GetChipSelectNumber(h, 0); }, -1, -1, kNoText},
    {"Chr_IsChipSelectUpperByteUsed", [](void* h) -> double { return Chr_IsChipSelectUpperByteUsed(h, 0); }, 0, 0, kNoText},
    {"Chr_IsChipSelectLowerByteUsed", [](void* h) -> double { return Chr_IsChipSelectLowerByteUsed(h, 0); }, 0, 0, kNoText},
    {"Chr_GetChipSelectStartAddress", [](void* h) -> double { return Chr_GetChipSelectStartAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_GetChipSelectBlockSize", [](void* h) -> double { return Chr_GetChipSelectBlockSize(h, 0); }, 0, -1, kNoText},
    {"Chr_GetProcessorType", [](void* h) -> double { return Chr_GetProcessorType(h); }, 0, -1, kNoText},
    {"Chr_GetBESType", [](void* h) -> double { return Chr_GetBESType(h); }, 15, -1, kNoText},
    {"Chr_GetTargetProgramLabelLength", [](void* h) -> double { return Chr_GetTargetProgramLabelLength(h); }, 0, 0, kNoText},
    {"Chr_GetTargetProgramLabel", [](void* h) -> double { return Chr_GetTargetProgramLabel(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetTargetProgramLabelAddress", [](void* h) -> double { return Chr_GetTargetProgramLabelAddress(h); }, -1, -1, kNoText},
    {"Chr_GetTargetProgramRevisionLevel", [](void* h) -> double { return Chr_GetTargetProgramRevisionLevel(h); }, -1, -1, kNoText},
    {"Chr_GetTargetProgramMalfunctionMatchValue", [](void* h) -> double { return Chr_GetTargetProgramMalfunctionMatchValue(h); }, 0, 255, kNoText},
    {"Chr_GetTargetProgramMalfunctionMatchValueAddress", [](void* h) -> double { return Chr_GetTargetProgramMalfunctionMatchValueAddress(h); }, -1, -1, kNoText},
    {"Chr_IsTargetProductROMDISSignalAssertedHigh", [](void* h) -> double { return Chr_IsTargetProductROMDISSignalAssertedHigh(h); }, 0, 0, kNoText},
    {"Chr_IsTargetProductB0SignalAssertedHigh", [](void* h) -> double { return Chr_IsTargetProductB0SignalAssertedHigh(h); }, 0, 0, kNoText},
    {"Chr_IsTargetProductB1SignalAssertedHigh", [](void* h) -> double { return Chr_IsTargetProductB1SignalAssertedHigh(h); }, 0, 0, kNoText},
    {"Chr_GetTargetProductLabelLength", [](void* h) -> double { return Chr_GetTargetProductLabelLength(h); }, 0, 0, kNoText},
    {"Chr_GetTargetProductLabel", [](void* h) -> double { return Chr_GetTargetProductLabel(h, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetInstrumentationPresencePatternAddress", [](void* h) -> double { return Chr_GetInstrumentationPresencePatternAddress(h); }, -1, -1, kNoText},
    {"Chr_GetInstrumentationPresencePattern", [](void* h) -> double { return Chr_GetInstrumentationPresencePattern(h); }, 0, 0, kNoText},
    {"Chr_GetInstrumentationFunctionCodeAddress", [](void* h) -> double { return Chr_GetInstrumentationFunctionCodeAddress(h); }, -1, -1, kNoText},
    {"Chr_GetTargetProductROMDISControlAddress", [](void* h) -> double { return Chr_GetTargetProductROMDISControlAddress(h); }, -1, -1, kNoText},
    {"Chr_GetABSwitchTriggerAddress", [](void* h) -> double { return Chr_GetABSwitchTriggerAddress(h); }, -1, -1, kNoText},
    {"Chr_GetCIBDataLoggingStatusAddress", [](void* h) -> double { return Chr_GetCIBDataLoggingStatusAddress(h); }, -1, -1, kNoText},
    {"Chr_GetTargetProductResetStatusAddress", [](void* h) -> double { return Chr_GetTargetProductResetStatusAddress(h); }, -1, -1, kNoText},
    {"Chr_GetTargetProductResetStatusByte", [](void* h) -> double { return Chr_GetTargetProductResetStatusByte(h); }, 0, 255, kNoText},
    {"Chr_GetAutodownloadDownloadBlockStartAddress", [](void* h) -> double { return Chr_GetAutodownloadDownloadBlockStartAddress(h); }, -1, -1, kNoText},
    {"Chr_GetAutodownloadDownloadBlockBlockSizeAddress", [](void* h) -> double { return Chr_GetAutodownloadDownloadBlockBlockSizeAddress(h); }, -1, -1, kNoText},
    {"Chr_GetAutodownloadDownloadBlockChecksumAddress", [](void* h) -> double { return Chr_GetAutodownloadDownloadBlockChecksumAddress(h); }, -1, -1, kNoText},
    {"Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress", [](void* h) -> double { return Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress(h); }, -1, -1, kNoText},
    {"Chr_GetContentsofFFFF", [](void* h) -> double { return Chr_GetContentsofFFFF(h); }, 255, 0, kNoText},
    {"Chr_GetContentsof1FFFF", [](void* h) -> double { return Chr_GetContentsof1FFFF(h); }, 255, 0, kNoText},
    {"Chr_GetContentsof2FFFF", [](void* h) -> double { return Chr_GetContentsof2FFFF(h); }, 255, 0, kNoText},
    {"Chr_GetContentsof3FFFF", [](void* h) -> double { return Chr_GetContentsof3FFFF(h); }, 255, 0, kNoText},
    {"Chr_GetSlewRefreshCounterAddress", [](void* h) -> double { return Chr_GetSlewRefreshCounterAddress(h); }, -1, -1, kNoText},
    {"Chr_GetSlewRefreshSemaphoreNumber", [](void* h) -> double { return Chr_GetSlewRefreshSemaphoreNumber(h); }, -1, -1, kNoText},
    {"Chr_GetExternalDataBlockTransferCounterAddress", [](void* h) -> double { return Chr_GetExternalDataBlockTransferCounterAddress(h); }, -1, -1, kNoText},
    {"Chr_GetExternalDataBlockTransferSemaphoreNumber", [](void* h) -> double { return Chr_GetExternalDataBlockTransferSemaphoreNumber(h); }, -1, -1, kNoText},
    {"Chr_GetNumberofUserDefinedSubroutines", [](void* h) -> double { return Chr_GetNumberofUserDefinedSubroutines(h); }, 0, 0, kNoText},
    {"Chr_GetUserDefinedSubroutineNameLength", [](void* h) -> double { return Chr_GetUserDefinedSubroutineNameLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetUserDefinedSubroutineName", [](void* h) -> double { return Chr_GetUserDefinedSubroutineName(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_GetUserDefinedSubroutineStartAddress", [](void* h) -> double { return Chr_GetUserDefinedSubroutineStartAddress(h, "LABEL"); }, -1, -1, kNoText},
    {"Chr_GetUserDefinedSubroutineExecutionTimeoutValue", [](void* h) -> double { return Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, "LABEL"); }, -1, 10, kNoText},
    {"Chr_GetExternalDataBlockTransferNumberofParameters", [](void* h) -> double { return Chr_GetExternalDataBlockTransferNumberofParameters(h); }, 0, 0, kNoText},
    {"Chr_GetExternalDataBlockTransferBlockStartAddress", [](void* h) -> double { return Chr_GetExternalDataBlockTransferBlockStartAddress(h); }, -1, -1, kNoText},
    {"Chr_GetExternalDataBlockTransferValidDataFlagAddress", [](void* h) -> double { return Chr_GetExternalDataBlockTransferValidDataFlagAddress(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditSubroutineAddress", [](void* h) -> double { return Chr_GetControllerRAMEditSubroutineAddress(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditBufferLocation", [](void* h) -> double { return Chr_GetControllerRAMEditBufferLocation(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditBufferSize", [](void* h) -> double { return Chr_GetControllerRAMEditBufferSize(h); }, 0, 0, kNoText},
    {"Chr_GetControllerRAMEditStartAddressPointer", [](void* h) -> double { return Chr_GetControllerRAMEditStartAddressPointer(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditBlockSizePointer", [](void* h) -> double { return Chr_GetControllerRAMEditBlockSizePointer(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditAccessFlagAddress", [](void* h) -> double { return Chr_GetControllerRAMEditAccessFlagAddress(h); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditNumberofRAMEditBlocks", [](void* h) -> double { return Chr_GetControllerRAMEditNumberofRAMEditBlocks(h); }, 0, 0, kNoText},
    {"Chr_GetControllerRAMEditBlockStartAddress", [](void* h) -> double { return Chr_GetControllerRAMEditBlockStartAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_GetControllerRAMEditBlockSize", [](void* h) -> double { return Chr_GetControllerRAMEditBlockSize(h, 0); }, 0, 0, kNoText},
    {"Chr_GetNumberofCommunicationSubroutineBlocks", [](void* h) -> double { return Chr_GetNumberofCommunicationSubroutineBlocks(h); }, 0, 0, kNoText},
    {"Chr_GetCommunicationSubroutineBlockDestinationAddress", [](void* h) -> double { return Chr_GetCommunicationSubroutineBlockDestinationAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_GetCommunicationSubroutineBlockSize", [](void* h) -> double { return Chr_GetCommunicationSubroutineBlockSize(h, 0); }, 0, 0, kNoText},
    {"Chr_GetCommunicationSubroutineBlockCode", [](void* h) -> double { return Chr_GetCommunicationSubroutineBlockCode(h, 0, 0, g_text, kBufferSize); }, 0, 0, kNoText},
    {"Chr_GetNumberofLinearizationTables", [](void* h) -> double { return Chr_GetNumberofLinearizationTables(h); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableNameLength", [](void* h) -> double { return Chr_GetLinearizationTableNameLength(h, 0); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableName", [](void* h) -> double { return Chr_GetLinearizationTableName(h, 0, g_text, kBufferSize); }, 0, 0, kClearsText},
    {"Chr_IsLinearizationTableEntries2Bytes", [](void* h) -> double { return Chr_IsLinearizationTableEntries2Bytes(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableNumberofSubtables", [](void* h) -> double { return Chr_GetLinearizationTableNumberofSubtables(h, "LABEL"); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableSubtableNumberofEntries", [](void* h) -> double { return Chr_GetLinearizationTableSubtableNumberofEntries(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableSubtableSpacing", [](void* h) -> double { return Chr_GetLinearizationTableSubtableSpacing(h, "LABEL", 0); }, 0, 0, kNoText},
    {"Chr_GetLinearizationTableSubtableEntries", [](void* h) -> double { return Chr_GetLinearizationTableSubtableEntries(h, "LABEL", 0, 0, g_entries, 4); }, 0, 0, kNoText},
    {"Chr_GetNumberofMemoryBlocks", [](void* h) -> double { return Chr_GetNumberofMemoryBlocks(h); }, 0, 0, kNoText},
    {"Chr_GetMemoryBlockType", [](void* h) -> double { return Chr_GetMemoryBlockType(h, 0); }, -1, -1, kNoText},
    {"Chr_GetMemoryBlockStartAddress", [](void* h) -> double { return Chr_GetMemoryBlockStartAddress(h, 0); }, -1, -1, kNoText},
    {"Chr_GetMemoryBlockSize", [](void* h) -> double { return Chr_GetMemoryBlockSize(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockReadAccessEnabled", [](void* h) -> double { return Chr_IsMemoryBlockReadAccessEnabled(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockWriteAccessEnabled", [](void* h) -> double { return Chr_IsMemoryBlockWriteAccessEnabled(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockAutodownloadEnabled", [](void* h) -> double { return Chr_IsMemoryBlockAutodownloadEnabled(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockWriteProtectEnabled", [](void* h) -> double { return Chr_IsMemoryBlockWriteProtectEnabled(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockABCompareEnabled", [](void* h) -> double { return Chr_IsMemoryBlockABCompareEnabled(h, 0); }, 0, 0, kNoText},
    {"Chr_IsMemoryBlockROM1EmulationEnabled", [](void* h) -> double { return Chr_IsMemoryBlockROM1EmulationEnabled(h, 0); }, 0, 0, kNoText},
};
// clang-format on

void FillText() {
    for (char& c : g_text) {
        c = 'x';
    }
}

void ExpectTextCleared(const QueryRow& row) {
    if (row.text == kClearsText) {
        for (char c : g_text) {
            ASSERT_EQ(c, '\0') << row.name << " left the buffer uncleared";
        }
    }
}

TEST(ChrFailureValueTest, TableCoversEveryQuery) {
    // The four frame functions are tested on their own.
    EXPECT_EQ(std::size(kQueries), 182u - 4u);
}

TEST(ChrFailureValueTest, NullHandleGivesInvalidHandleValue) {
    for (const QueryRow& row : kQueries) {
        FillText();
        EXPECT_EQ(row.call(nullptr), row.invalid) << row.name;
        ExpectTextCleared(row);
    }
}

TEST(ChrFailureValueTest, ClosedHandleGivesInvalidHandleValue) {
    const CChrFile file(R"({"general": {}, "parameters": [{"label": "LABEL"}]})");
    void* handle = Chr_Open(file.Path().c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Chr_Close(handle), 1);
    for (const QueryRow& row : kQueries) {
        FillText();
        EXPECT_EQ(row.call(handle), row.invalid) << row.name;
        ExpectTextCleared(row);
    }
}

TEST(ChrFailureValueTest, FileWithoutSectionsGivesFailureValue) {
    for (const char* json :
         {R"({})", R"({"header": {"directoryCount": 0}, "parameters": [{"label": "LABEL"}]})"}) {
        const COpenChr chr(json);
        for (const QueryRow& row : kQueries) {
            if (std::isnan(row.absent)) {
                continue;
            }
            FillText();
            EXPECT_EQ(row.call(chr), row.absent) << row.name << " in " << json;
            ExpectTextCleared(row);
        }
    }
}

}  // namespace
}  // namespace kelmora_test
