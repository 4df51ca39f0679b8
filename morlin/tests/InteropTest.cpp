// Files exchanged with the S-record tools people already use: srec_cat (srecord) and objcopy
// (binutils). The tools must be installed; a missing tool fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "morlin.h"
#include "morlin/tests/MorlinTestSupport.h"

namespace {

using morlin_test::Block;
using morlin_test::BlocksOf;
using morlin_test::Bytes;
using morlin_test::Pattern;
using morlin_test::ScratchDir;

// The build passes in the paths of both tools. RunTool checks that they exist before it uses them.
const std::string kSrecCat = MORLIN_SREC_CAT;
const std::string kObjcopy = MORLIN_OBJCOPY;

// The longest result is "0x" with 16 digits and the closing zero, 19 characters, so 24 are enough.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Runs a tool; the test fails when it is missing or reports an error.
void RunTool(const ScratchDir& dir, const std::string& tool, const std::string& arguments) {
    // A fatal assertion leaves only this function, not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they stop as well and do not go on to compare a file
    // that was never written.
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not installed (package srecord or binutils)";
    const std::string log = dir.Path("tool.log");
    // Both output streams go to the log, so that the failure message below can show what the tool
    // said.
    const std::string command = "'" + tool + "' " + arguments + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command << "\n" << dir.Read("tool.log");
}

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// The image from the lowest to the highest address, 0xFF where no block has data.
std::string ImageOf(const std::vector<Block>& blocks) {
    if (blocks.empty()) {
        return "";
    }
    // Relies on ascending blocks: the first gives the lowest address and the last gives the end.
    const std::uint32_t low = blocks.front().start;
    // Blocks at 0x8000, 0x8400 and 0x9003, the last of 64 bytes, give 0x9043 - 0x8000 = 0x1043
    // bytes. They are all 0xFF at first, so whatever the copies below do not reach stays as the
    // gap fill.
    std::string image(blocks.back().start + blocks.back().bytes.size() - low, '\xFF');
    for (const Block& block : blocks) {
        std::copy(block.bytes.begin(), block.bytes.end(), image.begin() + (block.start - low));
    }
    return image;
}

// Builds a set through the public interface. The caller owns the handle and has to pass it to
// MorlinClose.
void* SetOf(const std::vector<Block>& blocks) {
    void* handle = MorlinNew();
    for (const Block& block : blocks) {
        AddMorlinData(handle, block.start, block.bytes.data(), static_cast<std::int32_t>(block.bytes.size()));
    }
    return handle;
}

// The order matters, since ImageOf and SavedFileTest take the lowest address from the first block
// and the end from the last.
struct BlockSet {
    const char* name;
    std::vector<Block> blocks;  // ascending, apart
};

// The sets sit where an address needs one more byte. In S1IntoS2 the first block runs from 0xFF00
// to 0x10113 and so crosses 0x10000, in S2IntoS3 it runs from 0xFFFF00 to 0x10000F9 and crosses
// 0x1000000. S3High ends with the byte at 0xFFFFFFFF.
const std::vector<BlockSet>& BlockSets() {
    static const std::vector<BlockSet> sets = {
        {"S1Only", {{0x0000, Pattern(20)}, {0x0100, Pattern(1)}, {0x0200, Pattern(333, 1)}}},
        {"S1IntoS2", {{0xFF00, Pattern(0x213, 2)}, {0x10400, Pattern(17, 3)}}},
        {"S2IntoS3", {{0xFFFF00, Pattern(0x1F9, 4)}, {0x1000400, Pattern(31, 5)}}},
        {"S3High", {{0xFFFF0000, Pattern(100, 6)}, {0xFFFFFF00, Pattern(0x100, 7)}}},
    };
    return sets;
}

class SavedFileTest : public ::testing::TestWithParam<BlockSet> {};

// Saves a set with the library and has both tools turn the file into a binary image, which must
// equal the image built straight from the blocks.
TEST_P(SavedFileTest, ToolsReadTheSameBytes) {
    ScratchDir dir;
    const std::vector<Block>& blocks = GetParam().blocks;
    void* handle = SetOf(blocks);
    ASSERT_EQ(MorlinSave(handle, dir.Path("saved.s19").c_str()), 1);
    MorlinClose(handle);
    const std::string expected = ImageOf(blocks);
    const std::uint64_t low = blocks.front().start;
    // One past the last byte. It needs 64 bits, because for S3High it is 0x100000000.
    const std::uint64_t high = blocks.back().start + blocks.back().bytes.size();

    // objcopy starts a binary file at the lowest address it loads, so its output lines up with
    // ImageOf without any shift.
    ASSERT_NO_FATAL_FAILURE(RunTool(dir, kObjcopy,
                                    "-I srec -O binary --gap-fill 0xFF " + Quote(dir.Path("saved.s19")) +
                                        " " + Quote(dir.Path("objcopy.bin"))));
    EXPECT_EQ(dir.Read("objcopy.bin"), expected) << "objcopy";

    // srec_cat places binary output by absolute address, so the data is moved down by the lowest
    // address to begin at offset 0. The fill comes before the shift because its range, low up to
    // but not including high, is given in the original addresses.
    ASSERT_NO_FATAL_FAILURE(RunTool(dir, kSrecCat,
                                    Quote(dir.Path("saved.s19")) + " -fill 0xFF " + Hex(low) + " " +
                                        Hex(high) + " -offset -" + Hex(low) + " -o " +
                                        Quote(dir.Path("srec_cat.bin")) + " -binary"));
    EXPECT_EQ(dir.Read("srec_cat.bin"), expected) << "srec_cat";
}

INSTANTIATE_TEST_SUITE_P(Morlin, SavedFileTest, ::testing::ValuesIn(BlockSets()),
                         [](const auto& info) { return std::string(info.param.name); });

// Exactly one of the two option strings is filled in for each entry, and that decides which tool
// writes the file.
struct ToolWrite {
    const char* name;
    std::uint32_t address;
    std::string srecCatOptions;  // empty: objcopy writes the file
    std::string objcopyOptions;
};

// The entries vary record type and record length. SrecCatS2OnLowAddress and ObjcopyS3Forced use
// wider addresses than the values need, so the reader has to go by the record type and not by the
// size of the address. The S1 entries stay below 0x10000 with both pieces, the highest ending at
// 0x192C.
const ToolWrite kToolWrites[] = {
    {"SrecCatS1Line16", 0x1000, "-address-length=2 -obs=16", ""},
    {"SrecCatS1Line1", 0x1000, "-address-length=2 -obs=1", ""},
    {"SrecCatS1Line250", 0x0000, "-address-length=2 -obs=250", ""},
    {"SrecCatS2Line32", 0x20000, "-address-length=3 -obs=32", ""},
    {"SrecCatS2OnLowAddress", 0x0010, "-address-length=3 -obs=16", ""},
    {"SrecCatS3Line16", 0x80000000, "-address-length=4 -obs=16", ""},
    {"SrecCatS3LineLength30", 0x12345678, "-address-length=4 -line-length=30", ""},
    {"SrecCatS3Line248", 0x01000000, "-address-length=4 -obs=248", ""},
    {"ObjcopyS1Len16", 0x1000, "", "--srec-len=16"},
    {"ObjcopyS1Len7", 0x0000, "", "--srec-len=7"},
    {"ObjcopyS2Len64", 0x30000, "", "--srec-len=64"},
    {"ObjcopyS3Forced", 0x0100, "", "--srec-len=16 --srec-forceS3"},
    {"ObjcopyS3Len200", 0x40000000, "", "--srec-len=200"},
};

class ToolFileTest : public ::testing::TestWithParam<ToolWrite> {};

// Two pieces of data with a gap between them, written by a tool, read back by the library.
TEST_P(ToolFileTest, ReadsWhatTheToolWrote) {
    ScratchDir dir;
    const ToolWrite& write = GetParam();
    const Bytes first = Pattern(1500, 11);
    const Bytes second = Pattern(300, 12);
    // The first piece has 1500 bytes, 0x5DC, so 0x224 bytes stay free before the second. The
    // library must therefore report two blocks and not join them.
    const std::uint32_t secondAddress = write.address + 0x800;
    dir.Write("first.bin", std::string(first.begin(), first.end()));
    dir.Write("second.bin", std::string(second.begin(), second.end()));
    if (!write.srecCatOptions.empty()) {
        ASSERT_NO_FATAL_FAILURE(RunTool(dir, kSrecCat,
                                        Quote(dir.Path("first.bin")) + " -binary -offset " +
                                            Hex(write.address) + " " + Quote(dir.Path("second.bin")) +
                                            " -binary -offset " + Hex(secondAddress) + " -o " +
                                            Quote(dir.Path("tool.s")) + " " + write.srecCatOptions));
    } else {
        // objcopy makes one section of a binary file; the second piece joins it as a section of its own.
        ASSERT_NO_FATAL_FAILURE(RunTool(
            dir, kObjcopy,
            "-I binary -O srec " + write.objcopyOptions + " --change-addresses " + Hex(write.address) +
                " --add-section .second=" + Quote(dir.Path("second.bin")) +
                " --set-section-flags .second=alloc,load,contents --change-section-address .second=" +
                Hex(secondAddress) + " " + Quote(dir.Path("first.bin")) + " " + Quote(dir.Path("tool.s"))));
    }
    void* handle = MorlinFileOpen(dir.Path("tool.s").c_str());
    // On failure the start of the tool's file is shown, enough to see which records it wrote.
    ASSERT_NE(handle, nullptr) << dir.Read("tool.s").substr(0, 400);
    EXPECT_EQ(BlocksOf(handle), (std::vector<Block>{{write.address, first}, {secondAddress, second}}));
    MorlinClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Morlin, ToolFileTest, ::testing::ValuesIn(kToolWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// With more than 65535 records srec_cat counts them in an S6 record, which is passed over like S5.
TEST(ToolFileTest, ManyRecordsWithTheirCount) {
    ScratchDir dir;
    // At one byte a record this makes 70000 data records, more than the 65535 that the two-byte
    // count of an S5 record can hold.
    const Bytes data = Pattern(70000, 13);
    dir.Write("data.bin", std::string(data.begin(), data.end()));
    ASSERT_NO_FATAL_FAILURE(RunTool(dir, kSrecCat,
                                    Quote(dir.Path("data.bin")) + " -binary -offset 0x20000 -o " +
                                        Quote(dir.Path("tool.s")) + " -obs=1"));
    // Makes sure the file really has the record this test is about. The line feed in the search
    // text ties the match to the start of a line.
    ASSERT_NE(dir.Read("tool.s").find("\nS6"), std::string::npos) << "the tool wrote no S6 record";
    void* handle = MorlinFileOpen(dir.Path("tool.s").c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(BlocksOf(handle), (std::vector<Block>{{0x20000, data}}));
    MorlinClose(handle);
}

// The binary image of a file with gaps is the one objcopy makes with a fill of 0xFF.
TEST(BinaryInteropTest, SaveAsBinMatchesObjcopyGapFill) {
    ScratchDir dir;
    std::string text;
    // The gaps run from 0x82BC to 0x8400 and from 0x8405 to 0x9003, so both a short and a long
    // fill are compared.
    const std::vector<Block> blocks = {
        {0x8000, Pattern(700, 1)}, {0x8400, Pattern(5, 2)}, {0x9003, Pattern(64, 3)}};
    void* source = SetOf(blocks);
    ASSERT_EQ(MorlinSave(source, dir.Path("source.s19").c_str()), 1);
    MorlinClose(source);
    // srec_cat rewrites the file in its own way, with a header and a count record, in records of 23 bytes.
    ASSERT_NO_FATAL_FAILURE(RunTool(
        dir, kSrecCat, Quote(dir.Path("source.s19")) + " -o " + Quote(dir.Path("gaps.s")) + " -obs=23"));

    void* handle = MorlinFileOpen(dir.Path("gaps.s").c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(MorlinSaveAsBin(handle, dir.Path("morlin.bin").c_str()), 1);
    MorlinClose(handle);
    ASSERT_NO_FATAL_FAILURE(RunTool(dir, kObjcopy,
                                    "-I srec -O binary --gap-fill 0xFF " + Quote(dir.Path("gaps.s")) + " " +
                                        Quote(dir.Path("objcopy.bin"))));
    // The two images come from the same gaps.s, so data lost before that file was written would be
    // missing from both. The comparison with ImageOf goes back to the original blocks and would
    // show it.
    EXPECT_EQ(dir.Read("morlin.bin"), dir.Read("objcopy.bin"));
    EXPECT_EQ(dir.Read("morlin.bin"), ImageOf(blocks));
}

}  // namespace
