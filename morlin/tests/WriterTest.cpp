// Saving sets as S-records and as binary images: the exact text and bytes, the progress calls of the
// Ex variants and what a cancelled save leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "morlin.h"
#include "morlin/tests/MorlinTestSupport.h"

namespace {

using morlin_test::Block;
using morlin_test::BlocksOf;
using morlin_test::Bytes;
using morlin_test::g_log;
using morlin_test::LogProgress;
using morlin_test::Pattern;
using morlin_test::ProgressCall;
using morlin_test::ProgressLog;
using morlin_test::Record;
using morlin_test::ScratchDir;

// The count byte 03 and the zero address sum to 3, and the ones' complement of that is the
// checksum FC. The same line is expected after S1, S2 and S3 records alike.
const std::string kEnd = "S9030000FC\r\n";

// The caller owns the handle and must close it. The results of the adds are not looked at, so a
// refused block shows only when blocks or files are compared.
void* SetOf(const std::vector<Block>& blocks) {
    void* handle = MorlinNew();
    for (const Block& block : blocks) {
        AddMorlinData(handle, block.start, block.bytes.data(), static_cast<std::int32_t>(block.bytes.size()));
    }
    return handle;
}

// Nothing is clamped: from + count must not pass the end of bytes, so callers cut a short last
// piece themselves.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The name becomes the suffix of the generated test, so it must be unique and made of characters
// gtest allows in a test name.
struct SaveCase {
    const char* name;
    std::vector<Block> blocks;
    std::vector<std::string> lines;  // without line ends; the S9 line follows
};

// Twenty bytes make one full record of 16 and a rest of 4; sixteen fill exactly one record, which
// lets a case put a record's last byte on a chosen address.
const Bytes k20 = Pattern(20);
const Bytes k16 = Pattern(16, 1);
const Bytes k32 = Pattern(32, 2);
const Bytes k4 = Pattern(4, 3);

// The type is chosen for each record by the address of its last byte. Sixteen bytes at 0xFFF0 end
// at 0xFFFF and stay S1; at 0xFFF8 they end at 0x10007, which needs the 24-bit address of S2. The
// step to S3 lies at 0xFFFFFF in the same way. A block at 0xFFFFFFF0 ends on the last 32-bit
// address, where an end one past it would wrap to 0.
const std::vector<SaveCase>& SaveCases() {
    // In the last row the one free address 0x1004 keeps the blocks apart, and the second block
    // starts its own records at 0x1005 instead of filling up the 4-byte record before it.
    static const std::vector<SaveCase> cases = {
        {"EmptySetOnlyEndLine", {}, {}},
        {"TwentyBytesAtZero",
         {{0x0000, k20}},
         {Record('1', 0, Slice(k20, 0, 16)), Record('1', 16, Slice(k20, 16, 4))}},
        {"LastByteAtFFFFStaysS1", {{0xFFF0, k16}}, {Record('1', 0xFFF0, k16)}},
        {"CrossingFFFFTakesS2", {{0xFFF8, k16}}, {Record('2', 0xFFF8, k16)}},
        {"SpanningFFFFSwitchesType",
         {{0xFFF0, k32}},
         {Record('1', 0xFFF0, Slice(k32, 0, 16)), Record('2', 0x10000, Slice(k32, 16, 16))}},
        {"LastByteAtFFFFFFStaysS2", {{0xFFFFF0, k16}}, {Record('2', 0xFFFFF0, k16)}},
        {"CrossingFFFFFFTakesS3", {{0xFFFFF8, k16}}, {Record('3', 0xFFFFF8, k16)}},
        {"AboveFFFFFFIsS3",
         {{0x1000000, k20}},
         {Record('3', 0x1000000, Slice(k20, 0, 16)), Record('3', 0x1000010, Slice(k20, 16, 4))}},
        {"TopOfAddressSpace", {{0xFFFFFFF0, k16}}, {Record('3', 0xFFFFFFF0, k16)}},
        {"RecordsNeverSpanBlocks",
         {{0x1000, k4}, {0x1005, k20}},
         {Record('1', 0x1000, k4), Record('1', 0x1005, Slice(k20, 0, 16)),
          Record('1', 0x1015, Slice(k20, 16, 4))}},
    };
    return cases;
}

class SaveCaseTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveCaseTest, WritesExactRecords) {
    ScratchDir dir;
    void* handle = SetOf(GetParam().blocks);
    ASSERT_EQ(MorlinSave(handle, dir.Path("out.s19").c_str()), 1);
    std::string expected;
    for (const std::string& line : GetParam().lines) {
        expected += line + "\r\n";
    }
    EXPECT_EQ(dir.Read("out.s19"), expected + kEnd);

    // What was saved reads back as the same blocks.
    void* again = MorlinFileOpen(dir.Path("out.s19").c_str());
    // Even the file of the empty set, which holds just the end line, must open as a set without
    // blocks.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BlocksOf(again), BlocksOf(handle));
    MorlinClose(again);
    MorlinClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Morlin, SaveCaseTest, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A block grown from both ends and by closing gaps keeps its bytes in several pieces; the records still
// start every 16 bytes from the block's start and read back the same.
TEST(SRecordWriterTest, BlockBuiltInPiecesSavesAsOneRun) {
    void* handle = MorlinNew();
    const Bytes data = Pattern(1000);
    // Each piece carries the bytes that belong at its offset, so overlapping pieces agree and the
    // order of the adds cannot change the content. Offsets stay below 1000, which keeps the
    // unsigned 1000 - offset from wrapping; at 999 it gives one byte.
    for (std::uint32_t offset : {500u, 503u, 517u, 600u, 250u, 3u, 0u, 700u, 999u, 1u}) {
        AddMorlinData(handle, 0x4000 + offset, data.data() + offset,
                      static_cast<std::int32_t>(std::min(100u, 1000 - offset)));
    }
    // Steps of 37 cover every offset and so close the remaining gaps; the last piece starts at 27
    // * 37 = 999 and holds one byte.
    for (std::uint32_t offset = 0; offset < 1000; offset += 37) {
        AddMorlinData(handle, 0x4000 + offset, data.data() + offset,
                      static_cast<std::int32_t>(std::min(37u, 1000 - offset)));
    }
    ASSERT_EQ(BlocksOf(handle), (std::vector<Block>{{0x4000, data}}));
    ScratchDir dir;
    ASSERT_EQ(MorlinSave(handle, dir.Path("out.s19").c_str()), 1);
    std::string expected;
    // 62 full records reach offset 992, and the last one holds 8 bytes at 0x43E0. A place where
    // two pieces met must not show as a short record.
    for (std::size_t offset = 0; offset < 1000; offset += 16) {
        expected += Record('1', static_cast<std::uint32_t>(0x4000 + offset),
                           Slice(data, offset, std::min<std::size_t>(16, 1000 - offset))) +
                    "\r\n";
    }
    EXPECT_EQ(dir.Read("out.s19"), expected + kEnd);
    MorlinClose(handle);
}

TEST(SRecordWriterTest, ProgressAfterEveryRecordAndCancel) {
    ScratchDir dir;
    void* handle = SetOf({{0x100, k20}, {0x200, k4}});
    ProgressLog log;
    g_log = &log;
    ASSERT_EQ(MorlinSaveEx(handle, dir.Path("out.s19").c_str(), LogProgress, -5), 1);
    // The counts are data bytes, not characters of the file: the first block reports 16 and 20,
    // the second brings the sum to 24. The user value -5 comes back unchanged.
    EXPECT_EQ(log.calls, (std::vector<ProgressCall>{{-5, 16, 24}, {-5, 20, 24}, {-5, 24, 24}}));
    const std::string whole = dir.Read("out.s19");
    EXPECT_EQ(whole.substr(whole.size() - kEnd.size()), kEnd);

    ProgressLog cancelling;
    // cancelAt counts calls from 0, so 1 stops at the second call. That call's record is already
    // in the file, the block at 0x200 is not, and the cut file stays on disk.
    cancelling.cancelAt = 1;
    g_log = &cancelling;
    EXPECT_EQ(MorlinSaveEx(handle, dir.Path("cut.s19").c_str(), LogProgress, 0), 0);
    EXPECT_EQ(cancelling.calls.size(), 2u);
    EXPECT_EQ(dir.Read("cut.s19"),
              Record('1', 0x100, Slice(k20, 0, 16)) + "\r\n" + Record('1', 0x110, Slice(k20, 16, 4)) + "\r\n")
        << "the records written until the cancel, without the end line";
    g_log = nullptr;
    MorlinClose(handle);
}

TEST(WriterTest, FilesThatCannotBeCreatedGiveZero) {
    ScratchDir dir;
    void* handle = SetOf({{0x100, k4}});
    const std::string nowhere = dir.Path("no/such/folder/out");
    EXPECT_EQ(MorlinSave(handle, nowhere.c_str()), 0);
    EXPECT_EQ(MorlinSaveAsBin(handle, nowhere.c_str()), 0);
    EXPECT_EQ(MorlinSaveEx(handle, nullptr, nullptr, 0), 0);
    EXPECT_EQ(MorlinSaveAsBinEx(handle, nullptr, nullptr, 0), 0);
    MorlinClose(handle);
}

TEST(WriterTest, ExistingFileIsReplaced) {
    ScratchDir dir;
    // The old content is longer than either new file, so a save that wrote over it without
    // truncating would leave a tail of x.
    dir.Write("out", std::string(5000, 'x'));
    void* handle = SetOf({{0x100, k4}});
    ASSERT_EQ(MorlinSave(handle, dir.Path("out").c_str()), 1);
    EXPECT_EQ(dir.Read("out"), Record('1', 0x100, k4) + "\r\n" + kEnd);
    dir.Write("out", std::string(5000, 'x'));
    ASSERT_EQ(MorlinSaveAsBin(handle, dir.Path("out").c_str()), 1);
    EXPECT_EQ(dir.Read("out"), std::string(k4.begin(), k4.end()));
    MorlinClose(handle);
}

// Offsets count from the lowest block address, not from 0. Bytes that no part covers stay 0xFF.
// Parts are copied without a range check, so each offset plus its length must fit in size.
std::string Image(std::initializer_list<std::pair<std::size_t, const Bytes*>> parts, std::size_t size) {
    std::string image(size, '\xFF');
    for (const auto& [offset, bytes] : parts) {
        std::copy(bytes->begin(), bytes->end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return image;
}

TEST(BinaryWriterTest, ImageSpansAllBlocksWithFill) {
    ScratchDir dir;
    struct ImageCase {
        std::vector<Block> blocks;
        std::string image;
    };
    const Bytes k4b = Pattern(4, 9);
    // The image runs from the lowest start to the highest end: 0x1000 to 0x1014 gives 20 bytes.
    // The last two rows add blocks out of address order, and the last one ends at the top of the
    // 32-bit space. An empty set still saves with result 1, as a file of no bytes.
    const ImageCase cases[] = {
        {{}, ""},
        {{{0x1000, k4}, {0x1010, k4b}}, Image({{0, &k4}, {16, &k4b}}, 20)},
        {{{0x0, k4}}, Image({{0, &k4}}, 4)},
        {{{0x20000, k20}, {0x20100, k4}, {0x20018, k4b}},
         Image({{0, &k20}, {0x18, &k4b}, {0x100, &k4}}, 0x104)},
        {{{0xFFFFFFF0, k16}, {0xFFFFFFE0, k4}}, Image({{0, &k4}, {16, &k16}}, 32)},
    };
    for (const ImageCase& imageCase : cases) {
        void* handle = SetOf(imageCase.blocks);
        ASSERT_EQ(MorlinSaveAsBin(handle, dir.Path("plain.bin").c_str()), 1);
        EXPECT_EQ(dir.Read("plain.bin"), imageCase.image) << imageCase.image.size();
        g_log = nullptr;
        ProgressLog log;
        g_log = &log;
        ASSERT_EQ(MorlinSaveAsBinEx(handle, dir.Path("ex.bin").c_str(), LogProgress, 0), 1);
        EXPECT_EQ(dir.Read("ex.bin"), imageCase.image) << "with progress, " << imageCase.image.size();
        g_log = nullptr;
        MorlinClose(handle);
    }
}

// The fill is reported in pieces of 100 bytes against twice the size, then once more against the
// size, and every block against twice the size at twice its offset.
TEST(BinaryWriterTest, ProgressSequence) {
    ScratchDir dir;
    void* handle = SetOf({{0x1000, k4}, {0x1080, k20}, {0x10F6, k4}});  // 250 bytes
    ProgressLog log;
    g_log = &log;
    ASSERT_EQ(MorlinSaveAsBinEx(handle, dir.Path("out.bin").c_str(), LogProgress, 3), 1);
    // For 250 bytes the fill calls carry the indexes 0 and 1 for the full pieces and 2 for the
    // remaining 50. The blocks at offsets 0, 0x80 and 0xF6 then report 0, 0x100 and 0x1EC.
    EXPECT_EQ(log.calls,
              (std::vector<ProgressCall>{
                  {3, 0, 500}, {3, 1, 500}, {3, 2, 250}, {3, 0, 500}, {3, 0x100, 500}, {3, 0x1EC, 500}}));
    g_log = nullptr;
    MorlinClose(handle);

    // Four bytes hold no full piece of 100, so the fill makes just its closing call against 4
    // before the block's call against 8.
    void* small = SetOf({{0x10, k4}});
    ProgressLog smallLog;
    g_log = &smallLog;
    ASSERT_EQ(MorlinSaveAsBinEx(small, dir.Path("small.bin").c_str(), LogProgress, 3), 1);
    EXPECT_EQ(smallLog.calls, (std::vector<ProgressCall>{{3, 0, 4}, {3, 0, 8}}));
    g_log = nullptr;
    MorlinClose(small);
}

TEST(BinaryWriterTest, CancelKeepsFullLengthAndWhatWasWritten) {
    ScratchDir dir;
    void* handle = SetOf({{0x1000, k4}, {0x1080, k20}, {0x10F6, k4}});
    const std::string path = dir.Path("out.bin");
    struct CancelCase {
        std::size_t cancelAt;
        std::string content;
    };
    // The file has all 250 bytes even at the first call, with zeros where nothing was written yet.
    // The call for a full piece follows its 100 bytes of fill, but the calls for the last 50 and
    // for the blocks come before their bytes. So a cancel at call 2 leaves the same content as at
    // call 1, and one at call 5 lacks the last block.
    const CancelCase cases[] = {
        {0, std::string(100, '\xFF') + std::string(150, '\0')},
        {1, std::string(200, '\xFF') + std::string(50, '\0')},
        {2, std::string(200, '\xFF') + std::string(50, '\0')},
        {3, std::string(250, '\xFF')},
        {4, Image({{0, &k4}}, 250)},
        {5, Image({{0, &k4}, {0x80, &k20}}, 250)},
    };
    for (const CancelCase& cancel : cases) {
        ProgressLog log;
        log.cancelAt = cancel.cancelAt;
        g_log = &log;
        EXPECT_EQ(MorlinSaveAsBinEx(handle, path.c_str(), LogProgress, 0), 0);
        EXPECT_EQ(log.calls.size(), cancel.cancelAt + 1);
        EXPECT_EQ(dir.Read("out.bin"), cancel.content) << "cancel at call " << cancel.cancelAt;
    }
    g_log = nullptr;
    MorlinClose(handle);
}

}  // namespace

namespace {

// A global, because the progress function is a plain function whose user value already carries the
// handle. It is reset before each save.
int g_refusedChanges = 0;

// A progress function that tries to change and close the set being saved (its handle is the user value).
int MeddleWithSet(intptr_t user, std::int32_t, std::int32_t) {
    void* handle = reinterpret_cast<void*>(user);
    const Bytes data = Pattern(64, 5);
    // Each comparison adds 1 for a refusal, so one progress call adds up to 4. These 64 bytes
    // overlap the block at 0x100, so an add that got through would also show in the later
    // comparison of the blocks.
    g_refusedChanges += AddMorlinData(handle, 0x100, data.data(), 64) == 0;
    g_refusedChanges += RemoveMorlinData(handle, 0, 0x7FFFFFFF) == 0;
    g_refusedChanges += RemoveMorlinBlock(handle, 0) == 0;
    g_refusedChanges += MorlinClose(handle) == 0;
    return 1;
}

// The blocks are being walked while the progress function runs: it can neither change nor close the set.
TEST(WriterTest, SetCannotChangeWhileBeingSaved) {
    ScratchDir dir;
    const std::vector<Block> blocks = {{0x100, k20}, {0x200, k4}};
    void* handle = SetOf(blocks);
    const auto user = reinterpret_cast<intptr_t>(handle);
    g_refusedChanges = 0;
    ASSERT_EQ(MorlinSaveEx(handle, dir.Path("out.s19").c_str(), MeddleWithSet, user), 1);
    EXPECT_EQ(g_refusedChanges, 3 * 4) << "one call for each record";
    g_refusedChanges = 0;
    ASSERT_EQ(MorlinSaveAsBinEx(handle, dir.Path("out.bin").c_str(), MeddleWithSet, user), 1);
    // The image is 0x104 = 260 bytes: two full pieces of 100 and the remaining 60 make three fill
    // calls, and the two blocks make five.
    EXPECT_EQ(g_refusedChanges, 5 * 4) << "three calls for the fill, one for each block";
    EXPECT_EQ(IsValidMorlinHandle(handle), 1);
    EXPECT_EQ(BlocksOf(handle), blocks);
    EXPECT_EQ(dir.Read("out.bin"), Image({{0, &k20}, {0x100, &k4}}, 0x104));

    // Once the save is over the set can change again.
    const Bytes more = Pattern(4, 8);
    EXPECT_EQ(AddMorlinData(handle, 0x300, more.data(), 4), 1);
    EXPECT_EQ(GetMorlinNumberofDataBlocks(handle), 3);
    EXPECT_EQ(MorlinClose(handle), 1);
}

// A file name is handed to the system once, as the caller gave it: the bytes of a name outside ASCII
// (UTF-8, or a single-byte code page) reach the same file in every save and read. On Windows the
// names are in the ANSI code page, as fopen takes them.
class FileNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FileNameTest, SavesAndReadsUnderTheSameName) {
    ScratchDir dir;
    const std::string folder = dir.Path("");
    const std::string name = folder + GetParam();
    const std::vector<Block> blocks = {{0x100, k20}, {0x200, k4}};
    void* handle = SetOf(blocks);
    ASSERT_EQ(MorlinSave(handle, (name + ".s19").c_str()), 1);
    ASSERT_EQ(MorlinSaveAsBin(handle, (name + ".bin").c_str()), 1);
    ProgressLog log;
    g_log = &log;
    EXPECT_EQ(MorlinSaveAsBinEx(handle, (name + "-ex.bin").c_str(), LogProgress, 1), 1);
    EXPECT_EQ(MorlinClose(handle), 1);

    void* read = MorlinFileOpenEx((name + ".s19").c_str(), LogProgress, 2);
    ASSERT_NE(read, nullptr) << "the saved file is not found under its name";
    EXPECT_EQ(BlocksOf(read), blocks);
    const std::string text = Record('1', 0x100, Slice(k20, 0, 16)) + "\r\n" +
                             Record('1', 0x110, Slice(k20, 16, 4)) + "\r\n" + Record('1', 0x200, k4) +
                             "\r\n" + kEnd;
    // The read must supply this last total: 44 + 20 + 20 + 12 = 96 characters, line ends included.
    // The log also holds the binary save's calls, which end on twice 260 = 520, so a read that
    // reported nothing would fail here.
    EXPECT_EQ(log.calls.back().total, static_cast<std::int32_t>(text.size())) << "the size is the file's own";
    EXPECT_EQ(MorlinClose(read), 1);
    g_log = nullptr;
}

INSTANTIATE_TEST_SUITE_P(OutsideAscii, FileNameTest,
                         ::testing::Values("caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9", "\xC4\xD6\xDC"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The index stands in for the parameter because gtest test names
                             // cannot hold these bytes.
                             return "Name" + std::to_string(info.index);
                         });

}  // namespace
