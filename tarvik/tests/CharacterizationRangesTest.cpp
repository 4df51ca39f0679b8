/*
 * Checks how a characterization file becomes memory ranges, and what a user is told when the file
 * gives none. The parameterized cases build a file from a few memory blocks and compare the
 * derived ROM and RAM limits; the next test passes paths that cannot be used and expects zeros;
 * the last compares the exact texts of CharacterizationFileProblem. The files are made in a
 * temporary directory during the test, so their whole input stands in the code here.
 */
#include "tarvik/CharacterizationRanges.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using tarvik::DeriveRangesFromCharacterization;
using tarvik::MemoryRanges;

struct RangesCase {
    // Becomes part of the test's name through the lambda below, so it must be unique and use only
    // letters and digits.
    const char* name;
    const char* blocks;  // the memoryMap blocks of the file
    MemoryRanges expected;
};

class CharacterizationRangesTest : public ::testing::TestWithParam<RangesCase> {
protected:
    test_support::TempDirectory m_directory;
};

TEST_P(CharacterizationRangesTest, RangesFollowTheFilesMemoryBlocks) {
    const RangesCase& c = GetParam();
    const std::string path = m_directory.File("map.chr");
    std::string error;
    // ASSERT, because without the file the ranges would come out as zeros and hide the cause; the
    // last case expects zeros and would even pass.
    ASSERT_TRUE(
        chrtool::BuildFile(std::string(R"({"memoryMap": {"blocks": [)") + c.blocks + "]}}", path, &error))
        << error;
    const MemoryRanges ranges = DeriveRangesFromCharacterization(path);
    EXPECT_EQ(ranges.romStart, c.expected.romStart);
    EXPECT_EQ(ranges.romEnd, c.expected.romEnd);
    EXPECT_EQ(ranges.ramStart, c.expected.ramStart);
    EXPECT_EQ(ranges.ramEnd, c.expected.ramEnd);
}

// A block with read and write gives the RAM range, one with read alone the ROM range, and the end
// is start + size - 1: 0x2000 + 0x1000 - 1 = 0x2FFF. A later block replaces an earlier one only
// while the start held is 0, so 0x8000 replaces the block at 0 and 0xC000 then changes nothing.
// Blocks without read access or of another type are left out, and a range with no block stays 0,
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterizationRangesTest,
    ::testing::Values(
        RangesCase{"RamAndRom",
                   R"({"type": 0, "start": "0x2000", "size": "0x1000", "read": true, "write": true},
                      {"type": 0, "start": "0x8000", "size": "0x8000", "read": true})",
                   {0x8000, 0xFFFF, 0x2000, 0x2FFF}},
        RangesCase{"ABlockAtZeroIsReplacedByALaterOne",
                   R"({"type": 0, "start": "0x0000", "size": "0x1000", "read": true},
                      {"type": 0, "start": "0x8000", "size": "0x4000", "read": true},
                      {"type": 0, "start": "0xC000", "size": "0x4000", "read": true})",
                   {0x8000, 0xBFFF, 0, 0}},
        RangesCase{"TheFirstBlockWithANonZeroStartWins",
                   R"({"type": 0, "start": "0x2000", "size": "0x0800", "read": true, "write": true},
                      {"type": 0, "start": "0x3000", "size": "0x0800", "read": true, "write": true})",
                   {0, 0, 0x2000, 0x27FF}},
        RangesCase{"BlocksWithoutReadAccessAreNotUsed",
                   R"({"type": 0, "start": "0x2000", "size": "0x1000", "write": true},
                      {"type": 0, "start": "0x8000", "size": "0x1000", "rom1Emulation": true},
                      {"type": 0, "start": "0x4000", "size": "0x0100", "read": true, "write": true})",
                   {0, 0, 0x4000, 0x40FF}},
        RangesCase{"OnlyTypeZeroBlocksCount",
                   R"({"type": 1, "start": "0x2000", "size": "0x0100", "read": true, "write": true},
                      {"type": 1, "start": "0x8000", "size": "0x0100", "read": true},
                      {"type": 2, "start": "0xC000", "size": 2048},
                      {"type": 3, "start": "0xD000", "size": "0x0100"})",
                   {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<RangesCase>& info) { return std::string(info.param.name); });

TEST(CharacterizationRangesFileTest, AFileThatCannotBeUsedGivesEmptyRanges) {
    test_support::TempDirectory directory;
    const std::string text = directory.File("not.chr");
    test_support::WriteText(text, "this is not a characterization file\n");
    for (const std::string& path : {directory.File("missing.chr"), text, std::string()}) {
        SCOPED_TRACE(path);
        const MemoryRanges ranges = DeriveRangesFromCharacterization(path);
        // The OR is 0 only if all four limits are 0.
        EXPECT_EQ(ranges.romStart | ranges.romEnd | ranges.ramStart | ranges.ramEnd, 0u);
    }
}

}  // namespace

namespace {

// What a user who named the wrong file is told.
TEST(CharacterizationFileProblemTest, NamesTheReason) {
    test_support::TempDirectory directory;
    const std::string good = directory.File("good.chr");
    const std::string noMemory = directory.File("nomemory.chr");
    const std::string description = directory.File("target.json");
    const std::string srecords = directory.File("plain.s19");
    std::string error;
    ASSERT_TRUE(chrtool::BuildFile(
        R"({"memoryMap": {"blocks": [{"type": 0, "start": "0x2000", "size": "0x100", "read": true, "write": true}]}})",
        good, &error))
        << error;
    // A file with parameters alone builds without error; that it has no memory block shows only
    // when it is examined below.
    ASSERT_TRUE(
        chrtool::BuildFile(R"({"parameters": [{"label": "RPM", "address": "0x2000"}]})", noMemory, &error))
        << error;
    // The text starts with two blanks, so a description has to be recognised behind white space
    // too.
    test_support::WriteText(description, "  {\"memoryMap\": {}}\n");
    test_support::WriteText(srecords, "S00600004844521B\n");
    struct Row {
        std::string path;
        std::string problem;  // empty: usable
    };
    const Row rows[] = {
        {good, ""},
        {directory.File("missing.chr"), "No such file or directory"},
        {directory.Path(), "a folder, not a file"},
        {description, "not a characterization file but a description (chrtool build makes the file from it)"},
        {srecords, "not a characterization file"},
        {noMemory, "no readable memory block of type 0 for ROM or RAM"},
        {"", "no file named"},
    };
    for (const Row& row : rows) {
        // Whole texts are compared, so a new wording in the function has to be carried into the
        // rows.
        EXPECT_EQ(tarvik::CharacterizationFileProblem(row.path), row.problem) << row.path;
    }
}

}  // namespace
