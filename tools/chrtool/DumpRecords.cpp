// The record sections of a dump: header, chip selects, memory blocks, status indicators, parameters,
// linearization tables, communication subroutines and semaphores.
#include "kelmora.h"
#include "tools/chrtool/DumpFields.h"

namespace chrtool::dump {

// The table is a temporary that lives until DumpPlain returns, which is long enough because the
// values are read during the call.
json DumpHeader(void* h) {
    json header;
    DumpPlain(h,
              {Text("codeName", Chr_GetCharacterizationCodeName),
               Number("revision", Chr_GetCharacterizationCodeRevisionLevel),
               Text("uniquenessId", Chr_GetUniquenessIdentifier)},
              &header);
    return header;
}

// Works in two steps: index i yields the chip select's number, and the other queries take that
// number. If index 0 yields number 3, start, size and byte use are asked for 3. Passing i instead
// would describe a different chip select wherever the two differ.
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

// One yes-or-no property of a memory block: its key in the dump, the query that takes the block's
// index, and whether it is shown for blocks of type 0 only.
struct SBlockFlag {
    const char* key;
    int32_t (*query)(void*, int32_t);
    bool typeZeroOnly;
};

// The order of the rows is the order of the keys in a block. A new flag needs only a row here, as
// DumpMemoryBlocks walks the whole table.
constexpr SBlockFlag kBlockFlags[] = {
    {"read", Chr_IsMemoryBlockReadAccessEnabled, false},
    {"write", Chr_IsMemoryBlockWriteAccessEnabled, false},
    {"autodownload", Chr_IsMemoryBlockAutodownloadEnabled, true},
    {"writeProtect", Chr_IsMemoryBlockWriteProtectEnabled, true},
    {"abCompare", Chr_IsMemoryBlockABCompareEnabled, true},
    {"rom1Emulation", Chr_IsMemoryBlockROM1EmulationEnabled, true},
};

// Blocks are selected by index, and the list has one entry for each block counted.
json DumpMemoryBlocks(void* h) {
    json blocks = json::array();
    for (int32_t n = 0, count = Chr_GetNumberofMemoryBlocks(h); n < count; ++n) {
        const int32_t type = Chr_GetMemoryBlockType(h, n);
        json block{{"type", type},
                   {"start", AddressValue(Chr_GetMemoryBlockStartAddress(h, n))},
                   {"size", AddressValue(Chr_GetMemoryBlockSize(h, n))}};
        for (const SBlockFlag& flag : kBlockFlags) {
            // A type 0 block gets all six flags, and a block of another type gets just "read" and
            // "write". A flag that does not apply is left out and not shown as false, so that the
            // two cases can be told apart.
            if (type == 0 || !flag.typeZeroOnly) {
                block[flag.key] = flag.query(h, n) != 0;
            }
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Has no count to go by: it asks the label list for one record at a time and stops at the first
// index that yields none, or after kMaxRecords. The other values are then looked up by the label
// found.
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
        // Has to hold the label, its "|" and the terminating NUL. It is cleared on every pass, so
        // nothing of the previous label can remain in it.
        char buffer[32] = {};
        // The arguments ask for a single record starting at i, so a result of 1 means that a label
        // was delivered. Any other result ends the list.
        if (Chr_GetStatusIndicatorLabelList(h, i, 1, buffer, sizeof buffer) != 1) {
            break;
        }
        // The text is read up to the first NUL. The separator must be in it, since pop_back needs
        // a string that is not empty: "ABC|" becomes "ABC", and "|" alone becomes an empty label.
        std::string label(buffer);
        label.pop_back();  // the "|" after each label
        // The label is already raw text here, so it serves as the query argument as it is, and
        // only the copy shown in the dump goes through TextJson.
        json record{{"label", TextJson(label)}};
        DumpByLabel(h, label.c_str(), fields, &record);
        // SegmentNames stops at kSegmentCount names, even if the count query reports more.
        record["dataAcquisitionSegments"] =
            SegmentNames(h, label.c_str(), Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments,
                         Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName);
        list.push_back(record);
    }
    return list;
}

// Index n gives the label, and from there on the record is read by label. The four tables are
// static and hold no handle, so one set serves every call.
json DumpParameters(void* h) {
    static const std::vector<SLabelField> fields = {
        LabelAddress("address", Chr_GetParameterAddress),
        LabelNumber("size", Chr_GetParameterSize),
        LabelText("displaySegment", Chr_GetParameterDisplayTriggerSegmentName),
        LabelFlag("signed", Chr_IsParameterSigned),
        LabelFlag("aim", Chr_IsParameterAIM),
        LabelNumber("fixedPointPlaces", Chr_GetParameterDisplayFixedPointPlaces),
    };
    // The keys "mode", "a", "b" and "table" come up again in the analog and slew tables. They do
    // not overwrite one another because each table is written to its own object in the record.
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
        // Labels that are not printable are shown as hex, so the query argument has to be rebuilt
        // from the bytes.
        const std::string label = AsArgument(labelValue);
        json record{{"label", labelValue}};
        DumpByLabel(h, label.c_str(), fields, &record);
        record["dataAcquisitionSegments"] =
            SegmentNames(h, label.c_str(), Chr_GetParameterNumberofDataAcquisitionTriggerSegments,
                         Chr_GetParameterDataAcquisitionTriggerSegmentName);
        // The subscript adds "display" to the record and DumpByLabel fills it in at once. The
        // pointer must not be kept, because adding "analog" or "slew" next may move the values of
        // the record.
        DumpByLabel(h, label.c_str(), display, &record["display"]);
        DumpByLabel(h, label.c_str(), analog, &record["analog"]);
        // A parameter that is not slewable has no "slew" key at all, instead of an object with
        // meaningless values.
        if (Chr_IsParameterSlewable(h, label.c_str())) {
            DumpByLabel(h, label.c_str(), slew, &record["slew"]);
        }
        list.push_back(record);
    }
    return list;
}

// A table is found by index and then queried by name, and its subtables by name and index j. Both
// levels keep the order of the queries.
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
            // A failure value is negative and would turn into a huge size when cast, so it is
            // taken as zero entries. The entries query is then not made at all.
            std::vector<uint16_t> values(static_cast<size_t>(entries > 0 ? entries : 0));
            const int32_t got = entries > 0 ? Chr_GetLinearizationTableSubtableEntries(h, name.c_str(), j, 0,
                                                                                       values.data(), entries)
                                            : 0;
            // Keeps only what was really delivered: if 10 entries were announced and 8 copied, the
            // list has 8 values and no zeros as filling. A negative result leaves an empty list.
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

// Gives the destination and the code of each block, the code as hexadecimal digit pairs with a
// space between them.
json DumpCommunicationSubroutines(void* h) {
    json list = json::array();
    for (int32_t b = 0, count = Chr_GetNumberofCommunicationSubroutineBlocks(h); b < count; ++b) {
        const uint16_t size = Chr_GetCommunicationSubroutineBlockSize(h, b);
        std::vector<char> code(size);
        std::string hex;
        // The code is shown only if the copy delivered the full size. After a short or failed copy
        // hex stays empty, so a partial routine is not mistaken for a complete one.
        if (size > 0 && Chr_GetCommunicationSubroutineBlockCode(h, b, 0, code.data(), size) == size) {
            for (size_t i = 0; i < code.size(); ++i) {
                if (i > 0) {
                    // The space goes before every byte but the first, so there is none at either
                    // end: bytes 4E 75 give "4E 75".
                    hex += ' ';
                }
                hex += HexByte(static_cast<unsigned char>(code[i]));
            }
        }
        // The block is listed even when its code is empty, which keeps the position in the list
        // equal to the block index.
        list.push_back(
            json{{"destination", AddressValue(Chr_GetCommunicationSubroutineBlockDestinationAddress(h, b))},
                 {"code", hex}});
    }
    return list;
}

// Pairs each counter's address, shown in hexadecimal, with its semaphore number, shown in decimal.
// The object is written whole, whatever the queries return.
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

}  // namespace chrtool::dump
