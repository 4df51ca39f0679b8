// Memory blocks derived from page maps, extent lists, windows and the mode-7 tables.

#include <gtest/gtest.h>

#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// The name becomes the last part of the generated test's name, so GoogleTest needs it to be unique
// within the suite and free of blanks and punctuation.
struct MapCase {
    const char* name;
    const char* memoryMap;
    // Listed in the order of the block numbers, since whole vectors are compared. A Block starts
    // with type, start, size, read and write and ends with ROM1 emulation; flags that are off can
    // be left out at the end.
    std::vector<Block> expected;
};

// Holds no state of its own: GetParam supplies the row, and each row runs as a separate test, so
// one failing map does not hide the others.
class ChrMemoryBlockTest : public ::testing::TestWithParam<MapCase> {};

// For type 0, attribute bit 1 gives read and bit 0 write, so 3 is both and 2 is read alone; for
// type 1 bits 6 and 5 do the same, so 0x60 is both. Type 0 blocks are numbered first, then type 1,
// then windows: in TypeOneRunsFollowTypeZero, page 2 becomes block 0 ahead of pages 0 and 1.
TEST_P(ChrMemoryBlockTest, Derivation) {
    const MapCase& row = GetParam();
    // The first piece is made a std::string because two character pointers cannot be joined with
    // +.
    const COpenChr chr(std::string(R"({"memoryMap": )") + row.memoryMap + "}");
    EXPECT_EQ(Blocks(chr), row.expected);
    const int32_t total = static_cast<int32_t>(row.expected.size());
    // These are the numbers just outside the valid range; where no block is expected, total is 0
    // and block 0 itself must fail. Type and address answer -1 because 0 is a real value of both.
    for (int32_t n : {-1, total}) {
        EXPECT_EQ(Chr_GetMemoryBlockType(chr, n), -1);
        EXPECT_EQ(Chr_GetMemoryBlockStartAddress(chr, n), -1);
        EXPECT_EQ(Chr_GetMemoryBlockSize(chr, n), 0);
        EXPECT_EQ(Chr_IsMemoryBlockReadAccessEnabled(chr, n), 0);
    }
}

// A page is 0x100 bytes and the second map starts at 0x10000: pages 250 to 255 of the first give
// start 0xFA00 and size 0x600, page 0 of the second gives 0x10000. Those two runs touch and have
// equal attributes yet stay two blocks. Within a map a change of attribute splits a run, as 3
// followed by 2 does at 0x2000. In an extent list an attribute of 0 ends the list: the 0x9F extent
// behind it gives no block, though the same attribute does in EveryTypeZeroFlag.
INSTANTIATE_TEST_SUITE_P(
    Maps, ChrMemoryBlockTest,
    ::testing::Values(
        MapCase{"PageRuns",
                R"({"mode": 1, "windows": [], "pageMaps": [[{"page": 16, "pages": 16, "attribute": 3},
                                                             {"page": 32, "pages": 16, "attribute": 2}]]})",
                {{0, 0x1000, 0x1000, 1, 1}, {0, 0x2000, 0x1000, 1, 0}}},
        MapCase{"Bit7InLaterMapsMeansNoBlock",
                R"({"mode": 2, "pageMaps": [[{"page": 0, "pages": 256, "attribute": "0x83"}],
                                             [{"page": 0, "pages": 256, "attribute": "0x83"}]]})",
                {{0, 0, 0x10000, 1, 1, 0, 0, 0, 1}}},
        MapCase{"RunsDoNotCrossMaps",
                R"({"mode": 2, "pageMaps": [[{"page": 250, "pages": 6, "attribute": "0x1E"}],
                                             [{"page": 0, "pages": 4, "attribute": "0x1E"}]]})",
                {{0, 0xFA00, 0x600, 1, 0, 1, 1, 1, 0}, {0, 0x10000, 0x400, 1, 0, 1, 1, 1, 0}}},
        MapCase{
            "TypeOneRunsFollowTypeZero",
            R"({"mode": 1, "pageMaps": [[{"page": 0, "pages": 1, "attribute": "0x40"},
                                             {"page": 1, "pages": 1, "attribute": "0x20"},
                                             {"page": 2, "pages": 1, "attribute": "0x01"},
                                             {"page": 3, "pages": 1, "attribute": "0x80"}]],
                    "windows": ["0x8000"]})",
            {{0, 0x200, 0x100, 0, 1}, {1, 0, 0x100, 1, 0}, {1, 0x100, 0x100, 0, 1}, {2, 0x8000, 1024, 0, 0}}},
        MapCase{"ModeFiveHasOneMap",
                R"({"mode": 5, "pageMaps": [[{"page": 0, "pages": 1, "attribute": 2},
                                             {"page": 255, "pages": 1, "attribute": 2}]]})",
                {{0, 0, 0x100, 1, 0}, {0, 0xFF00, 0x100, 1, 0}}},
        MapCase{"ModeSixHasTwoMaps",
                R"({"mode": 6, "pageMaps": [[{"page": 0, "pages": 1, "attribute": 2}],
                                             [{"page": 0, "pages": 1, "attribute": 2}]]})",
                {{0, 0, 0x100, 1, 0}, {0, 0x10000, 0x100, 1, 0}}},
        MapCase{"ExtentListAndWindows",
                R"({"mode": 0, "windows": ["0x4000", "0x4800"],
                    "extents": [{"attribute": "0x02", "start": "0x000100", "size": "0x000200"},
                                {"attribute": "0x60", "start": "0x100000", "size": "0xFFFFFF"},
                                {"attribute": 0}, {"attribute": "0x9F", "start": 5, "size": 5}]})",
                {{0, 0x100, 0x200, 1, 0},
                 {1, 0x100000, 0xFFFFFF, 1, 1},
                 {2, 0x4000, 2048, 0, 0},
                 {2, 0x4800, 2048, 0, 0}}},
        MapCase{"EveryTypeZeroFlag",
                R"({"mode": 0, "extents": [{"attribute": "0x9F", "start": 5, "size": 6}]})",
                {{0, 5, 6, 1, 1, 1, 1, 1, 1}}},
        // An unused slot between used ones is left out of the numbering.
        MapCase{"UnusedWindowSlotsAreSkipped",
                R"({"mode": 3, "windows": ["0xFFFFFF", "0x001000", "0xFFFFFF", "0x002000"]})",
                {{2, 0x1000, 1024, 0, 0}, {2, 0x2000, 1024, 0, 0}}},
        MapCase{"ModeSevenTables",
                R"({"mode": 7, "extents": [{"attribute": "0x03", "start": 0, "size": "0x8000"}],
                    "windowTable": [{"attribute": 1, "start": "0x9000", "size": "0x100"},
                                    {"attribute": 2, "start": "0xA000", "size": "0x200"}],
                    "extraBlocks": [{"attribute": "0xFF", "start": "0xB000", "size": "0x300"}]})",
                {{0, 0, 0x8000, 1, 1},
                 {2, 0x9000, 0x100, 0, 1},
                 {2, 0xA000, 0x200, 1, 0},
                 {3, 0xB000, 0x300, 0, 0}}},
        MapCase{"ModeNineDescribesNothing", R"({"mode": 9, "windows": ["0x1000"]})", {}},
        MapCase{"ModeEightDescribesNothing", R"({"mode": 8})", {}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(ChrMemoryBlockFromBlocksTest, BuilderBlocksReadBack) {
    const COpenChr chr(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x000000", "size": "0x008000", "read": true, "rom1Emulation": true},
        {"type": 0, "start": "0x008000", "size": "0x001000", "read": true, "write": true},
        {"type": 1, "start": "0x00A000", "size": "0x000100", "read": true},
        {"type": 2, "start": "0x00C000", "size": 2048}]}})");
    // Flags the description leaves out read back as 0, and the first two blocks stay apart
    // although the second starts at 0x8000, where the first ends.
    EXPECT_EQ(Blocks(chr), (std::vector<Block>{{0, 0, 0x8000, 1, 0, 0, 0, 0, 1},
                                               {0, 0x8000, 0x1000, 1, 1},
                                               {1, 0xA000, 0x100, 1, 0},
                                               {2, 0xC000, 2048, 0, 0}}));
}

}  // namespace
}  // namespace kelmora_test

namespace kelmora_test {
namespace {

// The bytes after mode 5's single map belong to the next section and are not a second map.
TEST(ChrMemoryBlockFromBlocksTest, ModeFiveReadsOneMapOnly) {
    // The labels put non-zero bytes into the section that follows, so that a second map read from
    // there would have attributes to form blocks from.
    const COpenChr chr(R"({"memoryMap": {"mode": 5, "pageMaps": [[{"page": 0, "pages": 1, "attribute": 2}]]},
                          "statusIndicators": [{"label": "AAAAAAAA"}, {"label": "AAAAAAAA"}]})");
    EXPECT_EQ(Blocks(chr), (std::vector<Block>{{0, 0, 0x100, 1, 0}}));
}

}  // namespace
}  // namespace kelmora_test
