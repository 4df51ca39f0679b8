// The directory's edge cases, hand-laid records, and images cut short: a read that comes back short
// gives the failure value, and nothing is read outside the image.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// A parameter record laid out by hand: label, address, and byte 38; slewable ones get 22 more bytes.
std::vector<uint8_t> ParameterRecord(const std::string& label, uint32_t address, uint8_t slewable) {
    // Byte 38 decides the length: zero gives a 39-byte record, any other value a 61-byte one.
    // Bytes not set below stay zero.
    std::vector<uint8_t> record(slewable ? 61 : 39, 0);
    for (size_t i = 0; i < 8; ++i) {
        record[i] = i < label.size() ? static_cast<uint8_t>(label[i]) : ' ';
    }
    record[8] = static_cast<uint8_t>(address >> 16);
    record[9] = static_cast<uint8_t>(address >> 8);
    record[10] = static_cast<uint8_t>(address);
    record[38] = slewable;
    return record;
}

// Puts a one-byte record count in front of the joined records and returns everything as hex text
// for a directory entry. One byte means at most 255 records.
std::string RawParameterSection(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(records.size())};
    for (const auto& record : records) {
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return Hex(bytes);
}

// Records start at 1, then 1 + 39 = 40, then 40 + 61 = 101. Nothing in the section stores these
// offsets, so THIRD is found only by stepping over each record's own length.
TEST(ChrLayoutTest, ParameterRecordsLaidOutByHand) {
    // The second record's byte 38 is 5: it is 61 bytes long, so the third starts 61 bytes after it.
    const std::string section =
        RawParameterSection({ParameterRecord("FIRST", 0x111111, 0), ParameterRecord("SECOND", 0x222222, 5),
                             ParameterRecord("THIRD", 0x333333, 0)});
    const COpenChr chr(R"({"directory": [{"id": "0x0300", "hex": ")" + section + R"("}]})");
    EXPECT_EQ(Chr_GetNumberofParameters(chr), 3);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "FIRST"), 0x111111);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "SECOND"), 0x222222);
    EXPECT_EQ(Chr_IsParameterSlewable(chr, "SECOND"), 1);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "THIRD"), 0x333333);
}

// One entry holds MINE and a later one with the same identifier holds OTHER. Lookups use the first
// entry alone and do not merge the two.
TEST(ChrLayoutTest, FirstDirectoryEntryOfAnIdentifierWins) {
    const std::string other = RawParameterSection({ParameterRecord("OTHER", 0x42, 0)});
    const COpenChr chr(R"({"parameters": [{"label": "MINE", "address": 7}],
                          "directory": ["parameters", {"id": "0x0300", "hex": ")" +
                       other + R"("}]})");
    EXPECT_EQ(Chr_GetParameterAddress(chr, "MINE"), 7);
    EXPECT_EQ(Chr_IsParameter(chr, "OTHER"), 0);
}

// The first entry with the identifier settles the search even though its offset is 0. The usable
// entry after it is not a fallback, so the count is 0 and the lookup gives -1.
TEST(ChrLayoutTest, DirectoryEntryWithOffsetZeroMeansAbsent) {
    const COpenChr chr(R"({"parameters": [{"label": "MINE", "address": 7}],
                          "directory": [{"id": "0x0300", "offset": 0}, "parameters"]})");
    EXPECT_EQ(Chr_GetNumberofParameters(chr), 0);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "MINE"), -1);
}

// The header claims 255 directory entries. The real one must still be found, and looking for an
// identifier that is not there must end as a missing section, with a count of 0.
TEST(ChrLayoutTest, DirectoryCountBeyondTheImageSkipsUnreadableEntries) {
    const COpenChr chr(
        R"({"header": {"directoryCount": 255}, "parameters": [{"label": "MINE", "address": 7}]})");
    EXPECT_EQ(Chr_GetParameterAddress(chr, "MINE"), 7);
    EXPECT_EQ(Chr_GetNumberofStatusIndicators(chr), 0);
}

TEST(ChrLayoutTest, SectionOffsetBeyondTheImage) {
    const COpenChr chr(R"({"directory": [{"id": "0x0300", "offset": 60000}, {"id": "0xF000", "offset": 65535},
                                         {"id": "0x0100", "offset": 40000}]})");
    EXPECT_EQ(Chr_GetNumberofParameters(chr), 0);
    EXPECT_EQ(Chr_GetBESType(chr), -1);
    EXPECT_EQ(Chr_GetNumberofMemoryBlocks(chr), 0);
}

// Ten bytes are enough for the code name's length but not for the revision level. The identifier
// length of 16 and the trigger count of 8 are given all the same, though the identifier itself
// reads as NUL bytes.
TEST(ChrShortImageTest, CodeNameOnly) {
    const COpenChr chr(R"({"truncate": 10})");
    EXPECT_EQ(Chr_GetCharacterizationCodeNameLength(chr), 9);
    EXPECT_EQ(Chr_GetCharacterizationCodeRevisionLevel(chr), -1);
    EXPECT_EQ(Chr_GetUniquenessIdentifierLength(chr), 16);
    EXPECT_EQ(Copied([&](char* b, int32_t n) { return Chr_GetUniquenessIdentifier(chr, b, n); }),
              std::string(16, '\0'));
    EXPECT_EQ(Chr_GetNumberofTriggers(chr), 8);
    EXPECT_EQ(Chr_GetBESType(chr), -1);
}

// The byte B loses is byte 38, which tells how long the record is. Its label and address are still
// in the image, yet without the whole 39-byte part it is neither found nor listed.
TEST(ChrShortImageTest, ParameterRecordCutShort) {
    // A at 33, B at 72; B keeps 38 of its 39 bytes.
    const COpenChr chr(R"({"parameters": [{"label": "A", "address": 5}, {"label": "B", "address": 7}],
                          "truncate": )" +
                       std::to_string(kFirstSection + 1 + 39 + 38) + "}");
    EXPECT_EQ(Chr_GetParameterAddress(chr, "A"), 5);
    EXPECT_EQ(Chr_IsParameter(chr, "B"), 0);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "B"), -1);
    char list[16] = {};
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 0, 2, list, sizeof list), 1);
    EXPECT_STREQ(list, "A|");
}

// Bytes 0 to 57 of the record remain, and the mode flag address would take bytes 58 to 60. Each
// field is judged by itself, so only the cut one gives -1.
TEST(ChrShortImageTest, SlewFieldsCutShort) {
    // The record ends 3 bytes early: the slew count maximum is there, the mode flag address is not.
    const COpenChr chr(
        R"({"parameters": [{"label": "S", "slew": {"countMaximum": 300, "countAddress": "0x123456",
                                           "modeFlagAddress": "0x654321"}}],
                          "truncate": )" +
        std::to_string(kFirstSection + 1 + 58) + "}");
    EXPECT_EQ(Chr_IsParameterSlewable(chr, "S"), 1);
    EXPECT_EQ(Chr_GetParameterSlewCountMaximum(chr, "S"), 300);
    EXPECT_EQ(Chr_GetParameterSlewCountAddress(chr, "S"), 0x123456);
    EXPECT_EQ(Chr_GetParameterSlewModeFlagAddress(chr, "S"), -1);
}

// The two slew coefficients stand or fall together: only the last byte of the pair is missing, yet
// both A and B give 0.0.
TEST(ChrShortImageTest, CoefficientPairCutShort) {
    // The slew coefficients (record bytes 45 to 53) lose their last byte; the mode before them stays.
    const COpenChr chr(
        R"({"parameters": [{"label": "P", "display": {"a": 2}, "slew": {"mode": 6, "a": 2, "b": 3}}],
                          "truncate": )" +
        std::to_string(kFirstSection + 1 + 53) + "}");
    EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientA(chr, "P"), 2.0);
    EXPECT_EQ(Chr_GetParameterSlewScalingMode(chr, "P"), 6);
    EXPECT_EQ(Chr_GetParameterSlewScalingCoefficientA(chr, "P"), 0.0);
    EXPECT_EQ(Chr_GetParameterSlewScalingCoefficientB(chr, "P"), 0.0);
}

// C keeps 10 of its 14 bytes. Its 8-byte label is enough to be counted, its address in bytes 8 to
// 10 lacks a byte and gives -1, and the label list wants whole records, so it ends after B.
TEST(ChrShortImageTest, StatusIndicatorListTakesWholeRecordsOnly) {
    const COpenChr chr(R"({"statusIndicators": [{"label": "A"}, {"label": "B", "address": 9}, {"label": "C"}],
                          "truncate": )" +
                       std::to_string(kFirstSection + 1 + 14 * 2 + 10) + "}");
    EXPECT_EQ(Chr_GetNumberofStatusIndicators(chr), 3);  // C's label is whole
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "B"), 9);
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "C"), -1);
    EXPECT_EQ(Chr_GetStatusIndicatorBitNumber(chr, "C"), -1);
    char list[16] = {};
    EXPECT_EQ(Chr_GetStatusIndicatorLabelList(chr, 0, 3, list, sizeof list), 2);
    EXPECT_STREQ(list, "A|B|");
}

// Fields within the first 692 bytes keep their values and the later ones give failure values,
// which differ by call: 0xFF for the reset status byte, 0 for counts, -1 for addresses and 10 for
// the timeout.
TEST(ChrShortImageTest, GeneralSectionCutShort) {
    const COpenChr chr(
        R"({"general": {"besType": 4, "contentsOfFFFF": 9, "resetStatusByte": 1, "ramEditBlocks": [{"start": 1}],
                                       "targetProgramLabel": "PROGRAM"}, "truncate": )" +
        std::to_string(kFirstSection + 692) + "}");
    EXPECT_EQ(Chr_GetBESType(chr), 4);
    EXPECT_EQ(Chr_GetContentsofFFFF(chr), 9);
    EXPECT_EQ(Chr_GetTargetProgramLabelLength(chr), 10);
    EXPECT_EQ(Chr_GetTargetProductResetStatusByte(chr), 0xFF);
    EXPECT_EQ(Chr_GetControllerRAMEditNumberofRAMEditBlocks(chr), 0);
    EXPECT_EQ(Chr_GetControllerRAMEditBlockStartAddress(chr, 0), -1);
    EXPECT_EQ(Chr_GetNumberofUserDefinedSubroutines(chr), 0);
    EXPECT_EQ(Chr_GetExternalDataBlockTransferBlockStartAddress(chr), -1);
    EXPECT_EQ(Chr_GetUserDefinedSubroutineExecutionTimeoutValue(chr, "X"), 10);
}

TEST(ChrShortImageTest, TargetProgramLabelCutShort) {
    const COpenChr chr(R"({"general": {"targetProgramLabel": "PROGRAM"}, "truncate": )" +
                       std::to_string(kFirstSection + 20) + "}");
    EXPECT_EQ(Chr_GetTargetProgramLabelLength(chr), 0);
    EXPECT_EQ(Chr_GetTargetProgramLabelAddress(chr), 0);
}

// The size of 10 is still readable, but only 4 code bytes follow. A read gives all it was asked
// for or 0: 4 bytes from offset 0 fit, while 3 bytes from offset 2 would need a fifth.
TEST(ChrShortImageTest, CommunicationCodeCutShort) {
    const COpenChr chr(
        R"({"communicationSubroutines": [{"destination": 1, "code": "00 01 02 03 04 05 06 07 08 09"}],
                          "truncate": )" +
        std::to_string(kFirstSection + 1 + 5 + 4) + "}");
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockSize(chr, 0), 10);
    char code[10];
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 0, 0, code, 10), 0);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 0, 0, code, 4), 4);
    EXPECT_EQ(Chr_GetCommunicationSubroutineBlockCode(chr, 0, 2, code, 3), 0);
}

// The table still reports 3 entries. Asking for all 3 gives 0, not the 2 that fit, while asking
// for entry 1 alone succeeds and puts its value, 2, in the first array slot.
TEST(ChrShortImageTest, LinearizationEntriesCutShort) {
    // Name list (1 + 8), header, one descriptor, then 2 of the 3 two-byte entries.
    const COpenChr chr(R"({"linearizationTables": [{"name": "T", "twoByteEntries": true,
                            "subtables": [{"spacing": 1, "entries": [1, 2, 3]}]}], "truncate": )" +
                       std::to_string(kFirstSection + 9 + 3 + 4) + "}");
    uint16_t entries[3] = {};
    EXPECT_EQ(Chr_GetLinearizationTableSubtableNumberofEntries(chr, "T", 0), 3);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableEntries(chr, "T", 0, 0, entries, 3), 0);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableEntries(chr, "T", 0, 1, entries, 1), 1);
    EXPECT_EQ(entries[0], 2);
}

TEST(ChrShortImageTest, MapBytesBeyondTheImageCountAsZero) {
    // Map 0 is cut after page 0x40: the run of 0x80 pages ends there.
    const COpenChr chr(
        R"({"memoryMap": {"mode": 1, "pageMaps": [[{"page": 0, "pages": 128, "attribute": 3}]]},
                          "truncate": )" +
        std::to_string(kFirstSection + 25 + 0x40) + "}");
    ASSERT_EQ(Chr_GetNumberofMemoryBlocks(chr), 1);
    // 0x40 pages of 256 bytes make 0x4000. The pages past the cut read as attribute 0, which is no
    // block, so they end the run and add nothing.
    EXPECT_EQ(Chr_GetMemoryBlockSize(chr, 0), 0x4000);
}

// One count byte and one 7-byte entry remain. The number of blocks comes from the claimed count,
// so block 2 still exists and has a type, but its start is -1, its size 0 and its access off. The
// extra block table at 400 lies past the cut and adds no blocks.
TEST(ChrShortImageTest, WindowTableEntriesBeyondTheImage) {
    // The table claims 3 entries; the image ends after the first.
    const COpenChr chr(R"({"memoryMap": {"mode": 7, "windowTableOffset": 281, "extraBlockTableOffset": 400,
                          "windowTable": [{"attribute": 3, "start": "0x1000", "size": 16}, {"attribute": 3},
                                          {"attribute": 3}]}, "truncate": )" +
                       std::to_string(kFirstSection + 281 + 1 + 7) + "}");
    ASSERT_EQ(Chr_GetNumberofMemoryBlocks(chr), 3);
    EXPECT_EQ(Chr_GetMemoryBlockStartAddress(chr, 0), 0x1000);
    EXPECT_EQ(Chr_IsMemoryBlockReadAccessEnabled(chr, 0), 1);
    EXPECT_EQ(Chr_GetMemoryBlockType(chr, 2), 2);
    EXPECT_EQ(Chr_GetMemoryBlockStartAddress(chr, 2), -1);
    EXPECT_EQ(Chr_GetMemoryBlockSize(chr, 2), 0);
    EXPECT_EQ(Chr_IsMemoryBlockWriteAccessEnabled(chr, 2), 0);
}

// The first byte claims 255 lists, but the bytes given describe only the one named A. For later
// numbers no exact name length is expected, only one that is not negative, and the search for
// NOWHERE must still end with 0.
TEST(ChrShortImageTest, CibListCountBeyondItsLists) {
    const COpenChr chr(R"({"directory": [{"id": "0xC000", "hex": "FF 05 41 20 20 20 20 20 20 20 01 80 01"}],
                          "parameters": [{"label": "P1"}]})");
    EXPECT_EQ(Chr_GetNumberofCIBAssignmentLists(chr), 255);
    EXPECT_EQ(Chr_GetCIBAssignmentListAssignmentLabelLength(chr, "A", 0), 2);
    for (int32_t list : {1, 2, 100, 254}) {
        EXPECT_GE(Chr_GetCIBAssignmentListNameLength(chr, list), 0);
    }
    EXPECT_EQ(Chr_GetCIBAssignmentListNumberofAssignments(chr, "NOWHERE"), 0);
}

}  // namespace
}  // namespace kelmora_test
