// The general section of a dump: target data, triggers and segments, instrumentation addresses,
// subroutines and controller RAM edit.
#include "kelmora.h"
#include "tools/chrtool/DumpFields.h"

namespace chrtool::dump {

namespace {

// Position in the result is the trigger index, and position in "segments" is the segment index.
// The text output depends on both: it numbers segments by their position and looks for the keys
// "segments", "name" and "value".
json DumpTriggers(void* h) {
    json triggers = json::array();
    // Both limits must hold: a count of 10 still reads triggers 0 to 7 only. The count is asked
    // again before every pass.
    for (int32_t t = 0; t < Chr_GetNumberofTriggers(h) && t < kTriggerCount; ++t) {
        // The keys keep this order, as json is an ordered type. "segments" starts as an empty
        // array, so a trigger without segments shows [] and not null.
        json trigger{
            {"channelAddress", AddressValue(Chr_GetTriggerChannelAddress(h, t))},
            {"segmentIdentifierValueAddress",
             AddressValue(Chr_GetTriggerSegmentIdentifierValueAddress(h, t))},
            {"onWrite", Chr_IsTriggerTriggeredOnWrite(h, t) != 0},
            {"onRead", Chr_IsTriggerTriggeredOnRead(h, t) != 0},
            {"fromMappedWrite", Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(h, t) != 0},
            {"segments", json::array()}};
        for (int32_t s = 0; s < Chr_GetTriggerNumberofSegments(h, t) && s < kSegmentCount; ++s) {
            // Unused segments are recorded too, with whatever name and value the queries give.
            // Leaving them out is left to the text output, so the dump itself keeps the full
            // numbering.
            trigger["segments"].push_back(json{{"name", TextValue([&](char* b, int32_t size) {
                                                    return Chr_GetTriggerSegmentName(h, t, s, b, size);
                                                })},
                                               {"value", Chr_GetTriggerSegmentIdentifierValue(h, t, s)}});
        }
        triggers.push_back(trigger);
    }
    return triggers;
}

}  // namespace

// Builds one object from four query tables and three lists. The order of the steps is the order of
// the keys in the result, and the text output prints them in that order, so moving a step moves
// its lines. The tables are static and hold no handle: they are built on the first call and are
// given h anew at each read.
json DumpGeneral(void* h) {
    // The helper chosen for a row sets how the value is shown: for a result of 65535, Address
    // gives the text "0x00FFFF", Number gives 65535 and Flag gives true.
    static const std::vector<SPlainField> identification = {
        Address("functionCodeAddress", Chr_GetInstrumentationFunctionCodeAddress),
        Number("besType", Chr_GetBESType),
        Address("presencePatternAddress", Chr_GetInstrumentationPresencePatternAddress),
        Number("presencePattern", Chr_GetInstrumentationPresencePattern),
        Address("targetProgramLabelAddress", Chr_GetTargetProgramLabelAddress),
        Text("targetProgramLabel", Chr_GetTargetProgramLabel),
        Number("targetProgramRevision", Chr_GetTargetProgramRevisionLevel),
        Text("targetProductLabel", Chr_GetTargetProductLabel),
        Number("processorType", Chr_GetProcessorType),
        Flag("romdisAssertedHigh", Chr_IsTargetProductROMDISSignalAssertedHigh),
        Flag("b0AssertedHigh", Chr_IsTargetProductB0SignalAssertedHigh),
        Flag("b1AssertedHigh", Chr_IsTargetProductB1SignalAssertedHigh),
        Number("contentsOfFFFF", Chr_GetContentsofFFFF),
        Number("contentsOf1FFFF", Chr_GetContentsof1FFFF),
        Number("contentsOf2FFFF", Chr_GetContentsof2FFFF),
        Number("contentsOf3FFFF", Chr_GetContentsof3FFFF),
    };
    // These keys land directly in the general object, after the triggers. Segments are given by
    // name as text, while edamTriggerIndex is a plain number.
    static const std::vector<SPlainField> instrumentation = {
        Text("slewRefreshTrigger", Chr_GetSlewRefreshTriggerSegmentName),
        Number("edamTriggerIndex", Chr_GetEDAMTriggerIndex),
        Text("cibBlockModeTrigger", Chr_GetCIBAssignmentsBlockModeTriggerSegmentName),
        Address("abSwitchTriggerAddress", Chr_GetABSwitchTriggerAddress),
        Address("autodownloadBlockStartAddress", Chr_GetAutodownloadDownloadBlockStartAddress),
        Address("autodownloadBlockSizeAddress", Chr_GetAutodownloadDownloadBlockBlockSizeAddress),
        Address("autodownloadChecksumAddress", Chr_GetAutodownloadDownloadBlockChecksumAddress),
        Address("autodownloadSubroutineCodeAddress", Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress),
        Address("malfunctionMatchValueAddress", Chr_GetTargetProgramMalfunctionMatchValueAddress),
        Number("malfunctionMatchValue", Chr_GetTargetProgramMalfunctionMatchValue),
        Text("malfunctionMatchValueTrigger", Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName),
        Address("romdisControlAddress", Chr_GetTargetProductROMDISControlAddress),
        Address("cibDataLoggingStatusAddress", Chr_GetCIBDataLoggingStatusAddress),
        Address("resetStatusAddress", Chr_GetTargetProductResetStatusAddress),
        Number("resetStatusByte", Chr_GetTargetProductResetStatusByte),
    };
    // This table is written to an object of its own, which is why its keys can be as short as
    // "trigger".
    static const std::vector<SPlainField> externalTransfer = {
        Text("trigger", Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName),
        Number("numberOfParameters", Chr_GetExternalDataBlockTransferNumberofParameters),
        Address("blockStartAddress", Chr_GetExternalDataBlockTransferBlockStartAddress),
        Address("validDataFlagAddress", Chr_GetExternalDataBlockTransferValidDataFlagAddress),
    };
    // These go straight into the general object, so the keys carry the ramEdit prefix to stay
    // distinct from the others there. The buffer size is shown in decimal, unlike the block sizes
    // in "ramEditBlocks".
    static const std::vector<SPlainField> ramEdit = {
        Address("ramEditSubroutineAddress", Chr_GetControllerRAMEditSubroutineAddress),
        Address("ramEditBufferLocation", Chr_GetControllerRAMEditBufferLocation),
        Number("ramEditBufferSize", Chr_GetControllerRAMEditBufferSize),
        Address("ramEditStartAddressPointer", Chr_GetControllerRAMEditStartAddressPointer),
        Address("ramEditBlockSizePointer", Chr_GetControllerRAMEditBlockSizePointer),
        Address("ramEditAccessFlagAddress", Chr_GetControllerRAMEditAccessFlagAddress),
    };
    // Starts as null and turns into an object when DumpPlain assigns the first key.
    json general;
    DumpPlain(h, identification, &general);
    general["triggers"] = DumpTriggers(h);
    DumpPlain(h, instrumentation, &general);
    json subroutines = json::array();
    for (int32_t u = 0, count = Chr_GetNumberofUserDefinedSubroutines(h); u < count; ++u) {
        // The name is kept in two forms: nameValue is what the dump shows, and name is what the
        // queries take. A name shown as {"hex": "410042"} is passed on as "A", because AsArgument
        // stops at the NUL.
        const json nameValue =
            TextValue([&](char* b, int32_t s) { return Chr_GetUserDefinedSubroutineName(h, u, b, s); });
        const std::string name = AsArgument(nameValue);
        subroutines.push_back(
            json{{"name", nameValue},
                 {"startAddress", AddressValue(Chr_GetUserDefinedSubroutineStartAddress(h, name.c_str()))},
                 {"executionTimeout", Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, name.c_str())}});
    }
    general["userSubroutines"] = subroutines;
    // The subscript creates the key, and DumpPlain then fills the new value. The pointer is good
    // for this call only, since adding another key to an ordered object may move its values.
    DumpPlain(h, externalTransfer, &general["externalDataBlockTransfer"]);
    DumpPlain(h, ramEdit, &general);
    json blocks = json::array();
    // Blocks are selected by index. The size goes through AddressValue like the start, so 256 is
    // shown as "0x000100", and a negative result stays a plain number.
    for (int32_t r = 0, count = Chr_GetControllerRAMEditNumberofRAMEditBlocks(h); r < count; ++r) {
        blocks.push_back(json{{"start", AddressValue(Chr_GetControllerRAMEditBlockStartAddress(h, r))},
                              {"size", AddressValue(Chr_GetControllerRAMEditBlockSize(h, r))}});
    }
    // Written even when there are no blocks, as an empty list; "userSubroutines" is treated the
    // same way.
    general["ramEditBlocks"] = blocks;
    return general;
}

}  // namespace chrtool::dump
