#include "tools/chrtool/ChrDump.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "kelmora.h"

namespace chrtool {

namespace {

using json = nlohmann::ordered_json;
using Label = const char*;

// Memory-map and trigger dimensions the queries report.
constexpr int kTriggerCount = 8;
constexpr int kSegmentCount = 8;
constexpr int kMaxRecords = 255;
constexpr int32_t kTextBuffer = 64;

std::string HexByte(unsigned char byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

json AddressValue(int32_t address) {
    if (address < 0) {
        return address;  // the query's failure value, shown as it came
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(address));
    return text;
}

// A text as the copy query delivers it: a string when it is printable, else its bytes.
// A text as it came: a string when it is printable, else its bytes.
json TextJson(const std::string& text) {
    bool printable = true;
    for (unsigned char c : text) {
        printable = printable && c >= 0x20 && c <= 0x7E;
    }
    if (printable) {
        return text;
    }
    std::string hex;
    for (unsigned char c : text) {
        hex += HexByte(c);
    }
    return json{{"hex", hex}};
}

// A text as the copy query delivers it. The buffer is wider than any text field, so the copy's result
// is the text's length and one call stands for the ...Length query too (each call scans a table when
// it selects by label).
json TextValue(const std::function<int32_t(char*, int32_t)>& copy) {
    char buffer[kTextBuffer] = {};
    const int32_t length = copy(buffer, kTextBuffer);
    if (length <= 0) {
        return "";
    }
    return TextJson(std::string(buffer, static_cast<size_t>(std::min(length, kTextBuffer))));
}

// A text value as a query argument (labels and names): the text itself, or its bytes up to a NUL.
std::string AsArgument(const json& text) {
    if (text.is_string()) {
        return text.get<std::string>();
    }
    std::string bytes;
    const std::string hex = text["hex"].get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const char c = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (c == '\0') {
            break;
        }
        bytes += c;
    }
    return bytes;
}

// Tables of (key, query) for fields without arguments beyond the handle.
struct SPlainField {
    const char* key;
    std::function<json(void*)> read;
};

SPlainField Address(const char* key, int32_t (*query)(void*)) {
    return {key, [query](void* h) { return AddressValue(query(h)); }};
}
template <typename T>
SPlainField Number(const char* key, T (*query)(void*)) {
    return {key, [query](void* h) { return json(static_cast<int64_t>(query(h))); }};
}
SPlainField Flag(const char* key, int32_t (*query)(void*)) {
    return {key, [query](void* h) { return json(query(h) != 0); }};
}
SPlainField Text(const char* key, int32_t (*copy)(void*, char*, int32_t)) {
    return {key,
            [copy](void* h) { return TextValue([h, copy](char* b, int32_t n) { return copy(h, b, n); }); }};
}

void DumpPlain(void* handle, const std::vector<SPlainField>& fields, json* out) {
    for (const SPlainField& field : fields) {
        (*out)[field.key] = field.read(handle);
    }
}

// Fields of a record selected by its label.
struct SLabelField {
    const char* key;
    std::function<json(void*, Label)> read;
};

SLabelField LabelAddress(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return AddressValue(query(h, l)); }};
}
SLabelField LabelNumber(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l)); }};
}
SLabelField LabelReal(const char* key, double (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l)); }};
}
SLabelField LabelFlag(const char* key, int32_t (*query)(void*, Label)) {
    return {key, [query](void* h, Label l) { return json(query(h, l) != 0); }};
}
SLabelField LabelText(const char* key, int32_t (*copy)(void*, Label, char*, int32_t)) {
    return {key, [copy](void* h, Label l) {
                return TextValue([h, l, copy](char* b, int32_t n) { return copy(h, l, b, n); });
            }};
}

void DumpByLabel(void* handle, Label label, const std::vector<SLabelField>& fields, json* out) {
    for (const SLabelField& field : fields) {
        (*out)[field.key] = field.read(handle, label);
    }
}

// The k-th data-acquisition segment names of a record.
json SegmentNames(void* handle, Label label, int32_t (*count)(void*, Label),
                  int32_t (*copy)(void*, Label, int32_t, char*, int32_t)) {
    json names = json::array();
    const int32_t n = count(handle, label);
    for (int32_t k = 0; k < n && k < kSegmentCount; ++k) {
        names.push_back(TextValue([&](char* b, int32_t size) { return copy(handle, label, k, b, size); }));
    }
    return names;
}

json DumpHeader(void* h) {
    json header;
    DumpPlain(h,
              {Text("codeName", Chr_GetCharacterizationCodeName),
               Number("revision", Chr_GetCharacterizationCodeRevisionLevel),
               Text("uniquenessId", Chr_GetUniquenessIdentifier)},
              &header);
    return header;
}

json DumpChipSelects(void* h) {
    json list = json::array();
    for (int32_t i = 0, n = Chr_GetNumberofChipSelects(h); i < n; ++i) {
        const int32_t number = Chr_GetChipSelectNumber(h, i);
        list.push_back(json{{"number", number},
                            {"start", AddressValue(Chr_GetChipSelectStartAddress(h, number))},
                            {"size", AddressValue(Chr_GetChipSelectBlockSize(h, number))},
                            {"upperByteUsed", Chr_IsChipSelectUpperByteUsed(h, number) != 0},
                            {"lowerByteUsed", Chr_IsChipSelectLowerByteUsed(h, number) != 0}});
    }
    return list;
}

struct SBlockFlag {
    const char* key;
    int32_t (*query)(void*, int32_t);
    bool typeZeroOnly;
};

constexpr SBlockFlag kBlockFlags[] = {
    {"read", Chr_IsMemoryBlockReadAccessEnabled, false},
    {"write", Chr_IsMemoryBlockWriteAccessEnabled, false},
    {"autodownload", Chr_IsMemoryBlockAutodownloadEnabled, true},
    {"writeProtect", Chr_IsMemoryBlockWriteProtectEnabled, true},
    {"abCompare", Chr_IsMemoryBlockABCompareEnabled, true},
    {"rom1Emulation", Chr_IsMemoryBlockROM1EmulationEnabled, true},
};

json DumpMemoryBlocks(void* h) {
    json blocks = json::array();
    for (int32_t n = 0, count = Chr_GetNumberofMemoryBlocks(h); n < count; ++n) {
        const int32_t type = Chr_GetMemoryBlockType(h, n);
        json block{{"type", type},
                   {"start", AddressValue(Chr_GetMemoryBlockStartAddress(h, n))},
                   {"size", AddressValue(Chr_GetMemoryBlockSize(h, n))}};
        for (const SBlockFlag& flag : kBlockFlags) {
            if (type == 0 || !flag.typeZeroOnly) {
                block[flag.key] = flag.query(h, n) != 0;
            }
        }
        blocks.push_back(block);
    }
    return blocks;
}

json DumpStatusIndicators(void* h) {
    static const std::vector<SLabelField> fields = {
        LabelAddress("address", Chr_GetStatusIndicatorAddress),
        LabelNumber("bit", Chr_GetStatusIndicatorBitNumber),
        LabelFlag("aim", Chr_IsStatusIndicatorAIM),
        LabelFlag("inverted", Chr_IsStatusIndicatorInverted),
        LabelText("displaySegment", Chr_GetStatusIndicatorDisplayTriggerSegmentName),
    };
    json list = json::array();
    // Every record, blank ones too, through the label list one record at a time.
    for (int32_t i = 0; i < kMaxRecords; ++i) {
        char buffer[32] = {};
        if (Chr_GetStatusIndicatorLabelList(h, i, 1, buffer, sizeof buffer) != 1) {
            break;
        }
        std::string label(buffer);
        label.pop_back();  // the "|" after each label
        json record{{"label", TextJson(label)}};
        DumpByLabel(h, label.c_str(), fields, &record);
        record["dataAcquisitionSegments"] =
            SegmentNames(h, label.c_str(), Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments,
                         Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName);
        list.push_back(record);
    }
    return list;
}

json DumpParameters(void* h) {
    static const std::vector<SLabelField> fields = {
        LabelAddress("address", Chr_GetParameterAddress),
        LabelNumber("size", Chr_GetParameterSize),
        LabelText("displaySegment", Chr_GetParameterDisplayTriggerSegmentName),
        LabelFlag("signed", Chr_IsParameterSigned),
        LabelFlag("aim", Chr_IsParameterAIM),
        LabelNumber("fixedPointPlaces", Chr_GetParameterDisplayFixedPointPlaces),
    };
    static const std::vector<SLabelField> display = {
        LabelNumber("mode", Chr_GetParameterDisplayScalingMode),
        LabelReal("a", Chr_GetParameterDisplayScalingCoefficientA),
        LabelReal("b", Chr_GetParameterDisplayScalingCoefficientB),
        LabelText("table", Chr_GetParameterDisplayScalingLinearizationTableName),
    };
    static const std::vector<SLabelField> analog = {
        LabelNumber("mode", Chr_GetParameterAnalogScalingMode),
        LabelReal("a", Chr_GetParameterAnalogScalingCoefficientA),
        LabelReal("b", Chr_GetParameterAnalogScalingCoefficientB),
        LabelText("table", Chr_GetParameterAnalogScalingLinearizationTableName),
    };
    static const std::vector<SLabelField> slew = {
        LabelNumber("countMaximum", Chr_GetParameterSlewCountMaximum),
        LabelNumber("countMinimum", Chr_GetParameterSlewCountMinimum),
        LabelNumber("rate1", Chr_GetParameterSlewRate1),
        LabelNumber("rate2", Chr_GetParameterSlewRate2),
        LabelFlag("twoSpeed", Chr_IsParameter2SpeedSlewable),
        LabelNumber("mode", Chr_GetParameterSlewScalingMode),
        LabelReal("a", Chr_GetParameterSlewScalingCoefficientA),
        LabelReal("b", Chr_GetParameterSlewScalingCoefficientB),
        LabelText("table", Chr_GetParameterSlewScalingLinearizationTableName),
        LabelAddress("countAddress", Chr_GetParameterSlewCountAddress),
        LabelAddress("modeFlagAddress", Chr_GetParameterSlewModeFlagAddress),
    };
    json list = json::array();
    for (int32_t n = 0, count = Chr_GetNumberofParameters(h); n < count; ++n) {
        const json labelValue =
            TextValue([&](char* b, int32_t size) { return Chr_GetParameterLabel(h, n, b, size); });
        const std::string label = AsArgument(labelValue);
        json record{{"label", labelValue}};
        DumpByLabel(h, label.c_str(), fields, &record);
        record["dataAcquisitionSegments"] =
            SegmentNames(h, label.c_str(), Chr_GetParameterNumberofDataAcquisitionTriggerSegments,
                         Chr_GetParameterDataAcquisitionTriggerSegmentName);
        DumpByLabel(h, label.c_str(), display, &record["display"]);
        DumpByLabel(h, label.c_str(), analog, &record["analog"]);
        if (Chr_IsParameterSlewable(h, label.c_str())) {
            DumpByLabel(h, label.c_str(), slew, &record["slew"]);
        }
        list.push_back(record);
    }
    return list;
}

json DumpLinearizationTables(void* h) {
    json list = json::array();
    for (int32_t i = 0, count = Chr_GetNumberofLinearizationTables(h); i < count; ++i) {
        const json nameValue =
            TextValue([&](char* b, int32_t size) { return Chr_GetLinearizationTableName(h, i, b, size); });
        const std::string name = AsArgument(nameValue);
        json table{{"name", nameValue},
                   {"twoByteEntries", Chr_IsLinearizationTableEntries2Bytes(h, name.c_str()) != 0}};
        json subtables = json::array();
        for (int32_t j = 0, k = Chr_GetLinearizationTableNumberofSubtables(h, name.c_str()); j < k; ++j) {
            const int32_t entries = Chr_GetLinearizationTableSubtableNumberofEntries(h, name.c_str(), j);
            std::vector<uint16_t> values(static_cast<size_t>(entries > 0 ? entries : 0));
            const int32_t got = entries > 0 ? Chr_GetLinearizationTableSubtableEntries(h, name.c_str(), j, 0,
                                                                                       values.data(), entries)
                                            : 0;
            values.resize(static_cast<size_t>(got > 0 ? got : 0));
            subtables.push_back(
                json{{"spacing", Chr_GetLinearizationTableSubtableSpacing(h, name.c_str(), j)},
                     {"entries", values}});
        }
        table["subtables"] = subtables;
        list.push_back(table);
    }
    return list;
}

json DumpCommunicationSubroutines(void* h) {
    json list = json::array();
    for (int32_t b = 0, count = Chr_GetNumberofCommunicationSubroutineBlocks(h); b < count; ++b) {
        const uint16_t size = Chr_GetCommunicationSubroutineBlockSize(h, b);
        std::vector<char> code(size);
        std::string hex;
        if (size > 0 && Chr_GetCommunicationSubroutineBlockCode(h, b, 0, code.data(), size) == size) {
            for (size_t i = 0; i < code.size(); ++i) {
                if (i > 0) {
                    hex += ' ';
                }
                hex += HexByte(static_cast<unsigned char>(code[i]));
            }
        }
        list.push_back(
            json{{"destination", AddressValue(Chr_GetCommunicationSubroutineBlockDestinationAddress(h, b))},
                 {"code", hex}});
    }
    return list;
}

json DumpSemaphores(void* h) {
    json semaphores;
    DumpPlain(
        h,
        {Address("slewRefreshCounterAddress", Chr_GetSlewRefreshCounterAddress),
         Number("slewRefreshSemaphoreNumber", Chr_GetSlewRefreshSemaphoreNumber),
         Address("externalDataBlockTransferCounterAddress", Chr_GetExternalDataBlockTransferCounterAddress),
         Number("externalDataBlockTransferSemaphoreNumber", Chr_GetExternalDataBlockTransferSemaphoreNumber)},
        &semaphores);
    return semaphores;
}

// Assignment labels, without the trailing ones that name nothing.
json Assignments(int32_t count, const std::function<int32_t(int32_t, char*, int32_t)>& copy) {
    json labels = json::array();
    for (int32_t k = 0; k < count; ++k) {
        labels.push_back(TextValue([&](char* b, int32_t size) { return copy(k, b, size); }));
    }
    // A label that is not printable text is {"label": {"hex": ...}}: a bare {"hex"} is a raw reference.
    for (json& label : labels) {
        if (label.is_object()) {
            label = json{{"label", label}};
        }
    }
    while (!labels.empty() && labels.back() == "") {
        labels.erase(labels.end() - 1);
    }
    return labels;
}

void DumpAssignments(void* h, json* out) {
    if (const int32_t n = Chr_GetAnalogConversionModuleNumberofAssignments(h); n > 0) {
        (*out)["analogConversionModule"] = Assignments(n, [h](int32_t k, char* b, int32_t s) {
            return Chr_GetAnalogConversionModuleAssignmentLabel(h, k, b, s);
        });
    }
    const int32_t lists = Chr_GetNumberofCIBAssignmentLists(h);
    const int32_t gpib = Chr_GetCIBAssignmentsGPIBTalkListenAddress(h);
    if (lists > 0 || gpib != 15) {
        json cib{{"gpibTalkListenAddress", gpib}, {"lists", json::array()}};
        for (int32_t i = 0; i < lists; ++i) {
            const json nameValue =
                TextValue([&](char* b, int32_t s) { return Chr_GetCIBAssignmentListName(h, i, b, s); });
            const std::string name = AsArgument(nameValue);
            const char* key = name.c_str();
            cib["lists"].push_back(
                json{{"name", nameValue},
                     {"assignments", Assignments(Chr_GetCIBAssignmentListNumberofAssignments(h, key),
                                                 [h, key](int32_t k, char* b, int32_t s) {
                                                     return Chr_GetCIBAssignmentListAssignmentLabel(h, key, k,
                                                                                                    b, s);
                                                 })}});
        }
        (*out)["cibAssignments"] = cib;
    }
    if (const int32_t screens = Chr_GetNumberofStatusAssignmentScreens(h); screens > 0) {
        json list = json::array();
        for (int32_t s = 0; s < screens; ++s) {
            const json nameValue = TextValue(
                [&](char* b, int32_t size) { return Chr_GetStatusAssignmentScreenName(h, s, b, size); });
            const std::string name = AsArgument(nameValue);
            const char* key = name.c_str();
            list.push_back(
                json{{"name", nameValue},
                     {"assignments", Assignments(Chr_GetStatusAssignmentScreenNumberofAssignments(h, key),
                                                 [h, key](int32_t k, char* b, int32_t size) {
                                                     return Chr_GetStatusAssignmentScreenAssignmentLabel(
                                                         h, key, k, b, size);
                                                 })}});
        }
        // Screens after the last one in use are left out; the builder makes them blank again.
        while (!list.empty() && list.back()["name"] == "" && list.back()["assignments"].empty()) {
            list.erase(list.end() - 1);
        }
        (*out)["statusAssignmentScreens"] = list;
    }
    if (const int32_t areas = Chr_GetNumberofParameterAssignmentAreas(h); areas > 0) {
        json list = json::array();
        for (int32_t a = 0; a < areas; ++a) {
            list.push_back(Assignments(Chr_GetParameterAssignmentAreaNumberofAssignments(h, a),
                                       [h, a](int32_t k, char* b, int32_t s) {
                                           return Chr_GetParameterAssignmentAreaAssignmentLabel(h, a, k, b,
                                                                                                s);
                                       }));
        }
        (*out)["parameterAssignmentAreas"] = list;
    }
    if (const int32_t n = Chr_GetAnalogBarGraphNumberofAssignments(h); n > 0) {
        (*out)["analogBarGraph"] = Assignments(n, [h](int32_t k, char* b, int32_t s) {
            return Chr_GetAnalogBarGraphAssignmentLabel(h, k, b, s);
        });
    }
}

json DumpTriggers(void* h) {
    json triggers = json::array();
    for (int32_t t = 0; t < Chr_GetNumberofTriggers(h) && t < kTriggerCount; ++t) {
        json trigger{
            {"channelAddress", AddressValue(Chr_GetTriggerChannelAddress(h, t))},
            {"segmentIdentifierValueAddress",
             AddressValue(Chr_GetTriggerSegmentIdentifierValueAddress(h, t))},
            {"onWrite", Chr_IsTriggerTriggeredOnWrite(h, t) != 0},
            {"onRead", Chr_IsTriggerTriggeredOnRead(h, t) != 0},
            {"fromMappedWrite", Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(h, t) != 0},
            {"segments", json::array()}};
        for (int32_t s = 0; s < Chr_GetTriggerNumberofSegments(h, t) && s < kSegmentCount; ++s) {
            trigger["segments"].push_back(json{{"name", TextValue([&](char* b, int32_t size) {
                                                    return Chr_GetTriggerSegmentName(h, t, s, b, size);
                                                })},
                                               {"value", Chr_GetTriggerSegmentIdentifierValue(h, t, s)}});
        }
        triggers.push_back(trigger);
    }
    return triggers;
}

json DumpGeneral(void* h) {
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
    static const std::vector<SPlainField> externalTransfer = {
        Text("trigger", Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName),
        Number("numberOfParameters", Chr_GetExternalDataBlockTransferNumberofParameters),
        Address("blockStartAddress", Chr_GetExternalDataBlockTransferBlockStartAddress),
        Address("validDataFlagAddress", Chr_GetExternalDataBlockTransferValidDataFlagAddress),
    };
    static const std::vector<SPlainField> ramEdit = {
        Address("ramEditSubroutineAddress", Chr_GetControllerRAMEditSubroutineAddress),
        Address("ramEditBufferLocation", Chr_GetControllerRAMEditBufferLocation),
        Number("ramEditBufferSize", Chr_GetControllerRAMEditBufferSize),
        Address("ramEditStartAddressPointer", Chr_GetControllerRAMEditStartAddressPointer),
        Address("ramEditBlockSizePointer", Chr_GetControllerRAMEditBlockSizePointer),
        Address("ramEditAccessFlagAddress", Chr_GetControllerRAMEditAccessFlagAddress),
    };
    json general;
    DumpPlain(h, identification, &general);
    general["triggers"] = DumpTriggers(h);
    DumpPlain(h, instrumentation, &general);
    json subroutines = json::array();
    for (int32_t u = 0, count = Chr_GetNumberofUserDefinedSubroutines(h); u < count; ++u) {
        const json nameValue =
            TextValue([&](char* b, int32_t s) { return Chr_GetUserDefinedSubroutineName(h, u, b, s); });
        const std::string name = AsArgument(nameValue);
        subroutines.push_back(
            json{{"name", nameValue},
                 {"startAddress", AddressValue(Chr_GetUserDefinedSubroutineStartAddress(h, name.c_str()))},
                 {"executionTimeout", Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, name.c_str())}});
    }
    general["userSubroutines"] = subroutines;
    DumpPlain(h, externalTransfer, &general["externalDataBlockTransfer"]);
    DumpPlain(h, ramEdit, &general);
    json blocks = json::array();
    for (int32_t r = 0, count = Chr_GetControllerRAMEditNumberofRAMEditBlocks(h); r < count; ++r) {
        blocks.push_back(json{{"start", AddressValue(Chr_GetControllerRAMEditBlockStartAddress(h, r))},
                              {"size", AddressValue(Chr_GetControllerRAMEditBlockSize(h, r))}});
    }
    general["ramEditBlocks"] = blocks;
    return general;
}

void PutIfAny(json* out, const char* key, json value) {
    if (!value.empty()) {
        (*out)[key] = std::move(value);
    }
}

}  // namespace

nlohmann::ordered_json DumpCharacterization(void* h) {
    json dump;
    dump["header"] = DumpHeader(h);
    PutIfAny(&dump, "chipSelects", DumpChipSelects(h));
    if (json blocks = DumpMemoryBlocks(h); !blocks.empty()) {
        dump["memoryMap"] = json{{"blocks", blocks}};
    }
    PutIfAny(&dump, "statusIndicators", DumpStatusIndicators(h));
    PutIfAny(&dump, "parameters", DumpParameters(h));
    PutIfAny(&dump, "linearizationTables", DumpLinearizationTables(h));
    PutIfAny(&dump, "communicationSubroutines", DumpCommunicationSubroutines(h));
    // The semaphore section is there when its addresses read (an address is never -1).
    if (Chr_GetSlewRefreshCounterAddress(h) >= 0 || Chr_GetExternalDataBlockTransferCounterAddress(h) >= 0) {
        dump["semaphores"] = DumpSemaphores(h);
    }
    DumpAssignments(h, &dump);
    // The general section is there when its target program label reads (10 characters).
    if (Chr_GetTargetProgramLabelLength(h) > 0) {
        dump["general"] = DumpGeneral(h);
    }
    return dump;
}

}  // namespace chrtool
