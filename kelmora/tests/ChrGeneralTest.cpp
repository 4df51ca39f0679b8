// Triggers, chip selects, target data, semaphores, subroutines, RAM edit and communication blocks.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

using namespace std::string_literals;

// One description serves several tests, so changing a value here means changing their expected
// results too. The values are chosen to expose wrong reads. 250, 200 and 251 would turn negative
// if their bytes were read as signed, while -3, -1 and -5 must keep their sign. Addresses such as
// 0x111111 and 0x222222 differ from field to field, so reading a neighbouring field gives a wrong
// number. Number 7 appears twice among the chip selects, and trigger 7 and its segment 7 are the
// last of their eight.
const char* const kGeneral = R"({
  "header": {"revision": 250, "uniquenessId": "KELMORA-EXAMPLE1"},
  "chipSelects": [
    {"number": 3, "start": "0x100000", "size": "0x020000", "upperByteUsed": true},
    {"number": 7, "start": "0x200000", "size": "0xFFFFFF", "lowerByteUsed": true},
    {"number": 7, "start": "0x300000"}],
  "communicationSubroutines": [{"destination": "0x008200", "code": "86 01 39"},
                               {"destination": "0x009000", "code": "00 01 02 03 04 05 06 07 08 09"}],
  "semaphores": {"slewRefreshCounterAddress": "0x123456", "slewRefreshSemaphoreNumber": -1,
                 "externalDataBlockTransferCounterAddress": "0x654321",
                 "externalDataBlockTransferSemaphoreNumber": 127},
  "general": {
    "functionCodeAddress": "0x010203", "besType": 200, "presencePatternAddress": "0x040506",
    "presencePattern": "0xBEEF", "targetProgramLabelAddress": "0x070809", "targetProgramLabel": "PROG 1",
    "targetProgramRevision": 251, "targetProductLabel": "EC", "processorType": -3,
    "romdisAssertedHigh": true, "b1AssertedHigh": true,
    "contentsOfFFFF": 1, "contentsOf1FFFF": 2, "contentsOf2FFFF": 3, "contentsOf3FFFF": 254,
    "triggers": [
      {"channelAddress": "0xF00000", "segmentIdentifierValueAddress": "0xF00001", "onWrite": true,
       "segments": [{"name": "MAIN", "value": 1}, {"name": "FAST", "value": 2}]},
      {}, {}, {}, {}, {}, {},
      {"channelAddress": "0x000777", "onRead": true, "fromMappedWrite": true,
       "segments": [{}, {}, {}, {}, {}, {}, {"name": "SIX"}, {"name": "LAST", "value": 255}]}],
    "slewRefreshTrigger": "FAST", "cibBlockModeTrigger": {"trigger": 7, "mask": "0xC0"},
    "malfunctionMatchValueTrigger": {"trigger": 0, "mask": 0},
    "edamTriggerIndex": 3, "malfunctionMatchValue": "0x5A", "resetStatusByte": "0x81",
    "abSwitchTriggerAddress": "0x111111", "autodownloadBlockStartAddress": "0x222222",
    "autodownloadBlockSizeAddress": "0x333333", "autodownloadChecksumAddress": "0x444444",
    "autodownloadSubroutineCodeAddress": "0x555555", "malfunctionMatchValueAddress": "0x666666",
    "romdisControlAddress": "0x777777", "cibDataLoggingStatusAddress": "0x888888",
    "resetStatusAddress": "0x999999",
    "userSubroutines": [{"name": "RESET", "startAddress": "0x00E000", "executionTimeout": -5},
                        {"name": "Go", "startAddress": "0x00E100", "executionTimeout": 300}],
    "externalDataBlockTransfer": {"trigger": {"trigger": 0, "segment": 1}, "numberOfParameters": 4,
                                  "blockStartAddress": "0x008400", "validDataFlagAddress": "0x008480"},
    "ramEditSubroutineAddress": "0xAAAAAA", "ramEditBufferLocation": "0xBBBBBB", "ramEditBufferSize": 65535,
    "ramEditStartAddressPointer": "0xCCCCCC", "ramEditBlockSizePointer": "0xDDDDDD",
    "ramEditAccessFlagAddress": "0xEEEEEE",
    "ramEditBlocks": [{"start": "0x008000", "size": "0x001000"}, {"start": "0xFFFFFF", "size": 1}]
  }})";

struct ValueCase {
    // The source text of the call, printed when the row fails.
    const char* query;
    // Results are widened to double, which holds every int32_t exactly, so integer and
    // floating-point queries fit in one table.
    std::function<double(void*)> call;
    double expected;
};

// The call is used twice: #call turns it into the text for the failure message, and the lambda
// runs it. The lambda's parameter is named h, so each call in the table must use h as its handle.
// Commas inside the call's own parentheses do not split the macro argument.
#define VALUE(call, expected)                                   \
    ValueCase {                                                 \
#call, [](void* h) -> double { return call; }, expected \
    }

// Besides plain fields, the rows cover the edges of each index. Trigger 7 is the last one, so 8
// and -1 both give -1. The segment count is 8 even for trigger 99, as that query does not depend
// on the index. An address of 0xFFFFFF must come back as 16777215 and not as -1, which is the
// value for a missing record.
TEST(ChrGeneralTest, Values) {
    const COpenChr chr(kGeneral);
    // Failure values differ between queries: for RAM edit block 2 the start address is -1 but the
    // size is 0, and an unknown subroutine name gives a timeout of 10. Subroutine names are found
    // whatever their case, so "go" finds "Go". For chip select 7 the first record wins, giving
    // 0x200000 and not 0x300000. Number 256 + 3 must find nothing; cut down to a byte it would
    // become 3 and match the first record. Lengths are field widths, so "EC" counts 4 and "Go"
    // counts 8.
    const std::vector<ValueCase> cases = {
        VALUE(Chr_GetCharacterizationCodeRevisionLevel(h), 250),
        VALUE(Chr_GetUniquenessIdentifierLength(h), 16),
        VALUE(Chr_GetCharacterizationCodeNameLength(h), 9),
        // Triggers
        VALUE(Chr_GetNumberofTriggers(h), 8),
        VALUE(Chr_GetTriggerNumberofSegments(h, 99), 8),
        VALUE(Chr_GetTriggerChannelAddress(h, 0), 0xF00000),
        VALUE(Chr_GetTriggerChannelAddress(h, 7), 0x777),
        VALUE(Chr_GetTriggerChannelAddress(h, 8), -1),
        VALUE(Chr_GetTriggerChannelAddress(h, -1), -1),
        VALUE(Chr_GetTriggerSegmentIdentifierValueAddress(h, 0), 0xF00001),
        VALUE(Chr_IsTriggerTriggeredOnWrite(h, 0), 1),
        VALUE(Chr_IsTriggerTriggeredOnRead(h, 0), 0),
        VALUE(Chr_IsTriggerTriggeredOnRead(h, 7), 1),
        VALUE(Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(h, 7), 1),
        VALUE(Chr_IsTriggerSegmentIdentifierValueFromProductsMappedWrite(h, 0), 0),
        VALUE(Chr_GetTriggerSegmentIdentifierValue(h, 0, 1), 2),
        VALUE(Chr_GetTriggerSegmentIdentifierValue(h, 7, 7), 255),
        VALUE(Chr_GetTriggerSegmentIdentifierValue(h, 8, 0), -1),
        VALUE(Chr_GetTriggerSegmentIdentifierValue(h, 0, 8), -1),
        VALUE(Chr_GetEDAMTriggerIndex(h), 3),
        // Chip selects: by index for the number, by the first record of a number for the rest
        VALUE(Chr_GetNumberofChipSelects(h), 3),
        VALUE(Chr_GetChipSelectNumber(h, 0), 3),
        VALUE(Chr_GetChipSelectNumber(h, 2), 7),
        VALUE(Chr_GetChipSelectNumber(h, 3), -1),
        VALUE(Chr_IsChipSelectUpperByteUsed(h, 3), 1),
        VALUE(Chr_IsChipSelectLowerByteUsed(h, 3), 0),
        VALUE(Chr_GetChipSelectStartAddress(h, 7), 0x200000),
        VALUE(Chr_GetChipSelectBlockSize(h, 7), 0xFFFFFF),
        VALUE(Chr_IsChipSelectLowerByteUsed(h, 7), 1),
        VALUE(Chr_GetChipSelectStartAddress(h, 5), -1),
        VALUE(Chr_GetChipSelectBlockSize(h, 5), -1),
        VALUE(Chr_GetChipSelectStartAddress(h, 256 + 3), -1),
        // Target program and product
        VALUE(Chr_GetInstrumentationFunctionCodeAddress(h), 0x010203),
        VALUE(Chr_GetBESType(h), 200),
        VALUE(Chr_GetInstrumentationPresencePatternAddress(h), 0x040506),
        VALUE(Chr_GetInstrumentationPresencePattern(h), 0xBEEF),
        VALUE(Chr_GetTargetProgramLabelAddress(h), 0x070809),
        VALUE(Chr_GetTargetProgramLabelLength(h), 10),
        VALUE(Chr_GetTargetProgramRevisionLevel(h), 251),
        VALUE(Chr_GetTargetProductLabelLength(h), 4),
        VALUE(Chr_GetProcessorType(h), -3),
        VALUE(Chr_IsTargetProductROMDISSignalAssertedHigh(h), 1),
        VALUE(Chr_IsTargetProductB0SignalAssertedHigh(h), 0),
        VALUE(Chr_IsTargetProductB1SignalAssertedHigh(h), 1),
        VALUE(Chr_GetContentsofFFFF(h), 1),
        VALUE(Chr_GetContentsof1FFFF(h), 2),
        VALUE(Chr_GetContentsof2FFFF(h), 3),
        VALUE(Chr_GetContentsof3FFFF(h), 254),
        VALUE(Chr_GetTargetProgramMalfunctionMatchValue(h), 0x5A),
        VALUE(Chr_GetTargetProductResetStatusByte(h), 0x81),
        VALUE(Chr_GetABSwitchTriggerAddress(h), 0x111111),
        VALUE(Chr_GetAutodownloadDownloadBlockStartAddress(h), 0x222222),
        VALUE(Chr_GetAutodownloadDownloadBlockBlockSizeAddress(h), 0x333333),
        VALUE(Chr_GetAutodownloadDownloadBlockChecksumAddress(h), 0x444444),
        VALUE(Chr_GetAutodownloadDownloadBlockSubroutineCodeAddress(h), 0x555555),
        VALUE(Chr_GetTargetProgramMalfunctionMatchValueAddress(h), 0x666666),
        VALUE(Chr_GetTargetProductROMDISControlAddress(h), 0x777777),
        VALUE(Chr_GetCIBDataLoggingStatusAddress(h), 0x888888),
        VALUE(Chr_GetTargetProductResetStatusAddress(h), 0x999999),
        // Semaphores
        VALUE(Chr_GetSlewRefreshCounterAddress(h), 0x123456),
        VALUE(Chr_GetSlewRefreshSemaphoreNumber(h), -1),
        VALUE(Chr_GetExternalDataBlockTransferCounterAddress(h), 0x654321),
        VALUE(Chr_GetExternalDataBlockTransferSemaphoreNumber(h), 127),
        // User-defined subroutines, and the external record after the two of them (general 719)
        VALUE(Chr_GetNumberofUserDefinedSubroutines(h), 2),
        VALUE(Chr_GetUserDefinedSubroutineNameLength(h, 1), 8),
        VALUE(Chr_GetUserDefinedSubroutineNameLength(h, 2), 0),
        VALUE(Chr_GetUserDefinedSubroutineStartAddress(h, "go"), 0xE100),
        VALUE(Chr_GetUserDefinedSubroutineStartAddress(h, "NONE"), -1),
        VALUE(Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, "reset"), -5),
        VALUE(Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, "GO"), 300),
        VALUE(Chr_GetUserDefinedSubroutineExecutionTimeoutValue(h, "NONE"), 10),
        VALUE(Chr_GetExternalDataBlockTransferNumberofParameters(h), 4),
        VALUE(Chr_GetExternalDataBlockTransferBlockStartAddress(h), 0x8400),
        VALUE(Chr_GetExternalDataBlockTransferValidDataFlagAddress(h), 0x8480),
        // Controller RAM edit
        VALUE(Chr_GetControllerRAMEditSubroutineAddress(h), 0xAAAAAA),
        VALUE(Chr_GetControllerRAMEditBufferLocation(h), 0xBBBBBB),
        VALUE(Chr_GetControllerRAMEditBufferSize(h), 65535),
        VALUE(Chr_GetControllerRAMEditStartAddressPointer(h), 0xCCCCCC),
        VALUE(Chr_GetControllerRAMEditBlockSizePointer(h), 0xDDDDDD),
        VALUE(Chr_GetControllerRAMEditAccessFlagAddress(h), 0xEEEEEE),
        VALUE(Chr_GetControllerRAMEditNumberofRAMEditBlocks(h), 2),
        VALUE(Chr_GetControllerRAMEditBlockStartAddress(h, 0), 0x8000),
        VALUE(Chr_GetControllerRAMEditBlockSize(h, 0), 0x1000),
        VALUE(Chr_GetControllerRAMEditBlockStartAddress(h, 1), 0xFFFFFF),
        VALUE(Chr_GetControllerRAMEditBlockSize(h, 1), 1),
        VALUE(Chr_GetControllerRAMEditBlockStartAddress(h, 2), -1),
        VALUE(Chr_GetControllerRAMEditBlockSize(h, 2), 0),
        VALUE(Chr_GetControllerRAMEditBlockStartAddress(h, -1), -1),
        // Communication subroutine blocks, the second found by stepping over the first
        VALUE(Chr_GetNumberofCommunicationSubroutineBlocks(h), 2),
        VALUE(Chr_GetCommunicationSubroutineBlockDestinationAddress(h, 0), 0x8200),
        VALUE(Chr_GetCommunicationSubroutineBlockDestinationAddress(h, 1), 0x9000),
        VALUE(Chr_GetCommunicationSubroutineBlockDestinationAddress(h, 2), -1),
        VALUE(Chr_GetCommunicationSubroutineBlockSize(h, 0), 3),
        VALUE(Chr_GetCommunicationSubroutineBlockSize(h, 1), 10),
        VALUE(Chr_GetCommunicationSubroutineBlockSize(h, -1), 0),
    };
    // EXPECT_EQ lets the loop go on after a failure, so one run reports each wrong query by its
    // text.
    for (const ValueCase& row : cases) {
        EXPECT_EQ(row.call(chr), row.expected) << row.query;
    }
}

TEST(ChrGeneralTest, Texts) {
    const COpenChr chr(kGeneral);
    struct TextCase {
        const char* query;
        // Queries that take only handle, buffer and size fit this signature directly. Those that
        // also take indexes are wrapped in a lambda that fixes them.
        std::function<int32_t(void*, char*, int32_t)> copy;
        // A std::string compares the length too, so trailing blanks count.
        std::string expected;
    };
    // Labels and subroutine names keep the blanks that fill their fields of 10, 4 and 8
    // characters, while segment names come without padding. The block mode mask 0xC0 is binary
    // 11000000; its lowest set bit is bit 6, so segment 6 of trigger 7 gives "SIX" and not "LAST"
    // from bit 7. A mask of 0 selects no segment and gives an empty text. The external transfer
    // names trigger 0, segment 1, which is "FAST". An index outside the triggers or segments also
    // gives an empty text.
    const std::vector<TextCase> cases = {
        {"uniqueness", Chr_GetUniquenessIdentifier, "KELMORA-EXAMPLE1"},
        {"code name", Chr_GetCharacterizationCodeName, "Q5382REVV"},
        {"program label", Chr_GetTargetProgramLabel, "PROG 1    "},  // blanks kept
        {"product label", Chr_GetTargetProductLabel, "EC  "},
        {"user subroutine 0",
         [](void* h, char* b, int32_t n) { return Chr_GetUserDefinedSubroutineName(h, 0, b, n); },
         "RESET   "},
        {"segment 0.0", [](void* h, char* b, int32_t n) { return Chr_GetTriggerSegmentName(h, 0, 0, b, n); },
         "MAIN"},
        {"segment 7.7", [](void* h, char* b, int32_t n) { return Chr_GetTriggerSegmentName(h, 7, 7, b, n); },
         "LAST"},
        {"segment 8.0", [](void* h, char* b, int32_t n) { return Chr_GetTriggerSegmentName(h, 8, 0, b, n); },
         ""},
        {"segment 0.-1",
         [](void* h, char* b, int32_t n) { return Chr_GetTriggerSegmentName(h, 0, -1, b, n); }, ""},
        {"slew refresh", Chr_GetSlewRefreshTriggerSegmentName, "FAST"},
        {"block mode (lowest bit of 0xC0)", Chr_GetCIBAssignmentsBlockModeTriggerSegmentName, "SIX"},
        {"malfunction (mask 0)", Chr_GetTargetProgramMalfunctionMatchValueTriggerSegmentName, ""},
        {"external transfer", Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentName, "FAST"},
    };
    for (const TextCase& row : cases) {
        // The lambda supplies the handle and leaves the buffer and size to Copied, which also
        // fails the test when the returned length does not fit its buffer.
        EXPECT_EQ(Copied([&](char* b, int32_t n) { return row.copy(chr, b, n); }), row.expected) << row.query;
    }
    // The length queries have to agree with the texts copied above: 4 for "FAST" and 3 for "SIX",
    // without padding.
    EXPECT_EQ(Chr_GetSlewRefreshTriggerSegmentNameLength(chr), 4);
    EXPECT_EQ(Chr_GetCIBAssignmentsBlockModeTriggerSegmentNameLength(chr), 3);
    EXPECT_EQ(Chr_GetExternalDataBlockTransferDataAcquisitionTriggerSegmentNameLength(chr), 4);
    EXPECT_EQ(Chr_GetTriggerSegmentNameLength(chr, 0, 1), 4);
}

TEST(ChrGeneralTest, UniquenessIdentifierKeepsEveryByte) {
    // The NUL in the middle tells a fixed-width field from a C string: a reader that stopped at it
    // would report a length of 1.
    const COpenChr chr(R"({"header": {"uniquenessId": {"hex": "41 00 42"}}})");
    EXPECT_EQ(Chr_GetUniquenessIdentifierLength(chr), 16);
    char buffer[20];
    // The buffer is longer than the 16-character field and filled with 'x', so any byte that the
    // copy leaves alone shows up in the comparison.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // The copy stops at the NUL and fills the rest; the result is still the text's 16 characters.
    EXPECT_EQ(Chr_GetUniquenessIdentifier(chr, buffer, 20), 16);
    // The string is built with an explicit length of 20, so the NULs take part in the comparison.
    // The 'B' stored after the NUL must not appear.
    EXPECT_EQ(std::string(buffer, 20), "A"s + std::string(19, '\0'));
    // With room for only 5 characters the result is 5, so it is the smaller of the field width and
    // the buffer size.
    EXPECT_EQ(Chr_GetUniquenessIdentifier(chr, buffer, 5), 5);
}

// A request that runs past the end of the code is shortened, while one with an invalid argument
// copies nothing and returns 0.
TEST(ChrGeneralTest, CommunicationSubroutineCodeIsAllOrNothing) {
    const COpenChr chr(kGeneral);
    char code[16];
    // The arguments after the handle are block, offset, buffer and byte count. Block 0 holds 3
    // bytes, so asking for 16 gives 3.
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 0, 0, code, 16), 3);
    // Code is raw bytes without a terminator, so only the returned number of them is compared.
    EXPECT_EQ(std::string(code, 3), "\x86\x01\x39"s);
    // Block 1 holds 10 bytes, so from offset 8 only two of the five requested are left, 08 and 09.
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 1, 8, code, 5), 2);  // clipped to the code's end
    EXPECT_EQ(std::string(code, 2), "\x08\x09"s);
    // Offset 10 is the first one past the code, where no byte remains. The calls after it try a
    // negative offset, a zero count, a block past the last one and a null buffer; each gives 0 and
    // not a negative error value.
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 1, 10, code, 5), 0);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 1, -1, code, 5), 0);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 1, 0, code, 0), 0);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 2, 0, code, 5), 0);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 1, 0, nullptr, 5), 0);
}

// The external record follows the subroutine list directly, so its place depends on their number.
// It starts at 719 after two subroutines and at 823 after ten: 104 bytes for eight more, or 13 for
// each. The list therefore begins at 719 - 2 * 13 = 693, and 693 + 10 * 13 = 823. A reader with a
// fixed offset would pass with one list length and fail with the other.
TEST(ChrGeneralTest, TenUserSubroutinesPutTheExternalRecordAt823) {
    std::string subroutines;
    // The loop makes U0 to U9 with the start addresses 1 to 10, so each address identifies its
    // subroutine and none is 0. The comma goes before each entry but the first, which keeps the
    // JSON array valid.
    for (int u = 0; u < 10; ++u) {
        subroutines += std::string(u ? "," : "") + R"({"name": "U)" + std::to_string(u) +
                       R"(", "startAddress": )" + std::to_string(u + 1) + "}";
    }
    const COpenChr chr(
        R"({"general": {"userSubroutines": [)" + subroutines +
        R"(], "externalDataBlockTransfer": {"numberOfParameters": 9, "blockStartAddress": "0x123456",
                          "validDataFlagAddress": "0x654321"}, "romdisControlAddress": "0xABCDEF"}})");
    // U9 is the last of the ten and has address 9 + 1 = 10, so finding it means that the search
    // steps through the full list. The lower-case name again relies on case being ignored.
    EXPECT_EQ(Chr_GetUserDefinedSubroutineStartAddress(chr, "u9"), 10);
    EXPECT_EQ(Chr_GetExternalDataBlockTransferNumberofParameters(chr), 9);
    EXPECT_EQ(Chr_GetExternalDataBlockTransferBlockStartAddress(chr), 0x123456);
    // The record's last bytes end at 831, just before the ROMDIS control address at 832.
    EXPECT_EQ(Chr_GetExternalDataBlockTransferValidDataFlagAddress(chr), 0x654321);
    // The record fills 823 to 831, 9 bytes, and this address comes right after it. Reading it back
    // intact shows that even the full list does not push the record into the next field.
    EXPECT_EQ(Chr_GetTargetProductROMDISControlAddress(chr), 0xABCDEF);
}

}  // namespace
}  // namespace kelmora_test
