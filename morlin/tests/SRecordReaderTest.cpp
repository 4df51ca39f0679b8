// Reading S-record files: what is stored, what is passed over and what rejects the file, and the
// progress calls of the Ex variant. Every fixture is written by the test from a few lines of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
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

// An S9 record with address 0: count 3, two address bytes and the checksum FC.
const std::string kEnd = "S9030000FC\r\n";

// Joins the lines with CR LF after each, the last one included. Cases about other line ends or
// cut-off records build their text by hand.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Turns the hex digits to lower case but keeps the S that opens a record.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c == 'S' ? c : static_cast<char>(std::tolower(c)); });
    return text;
}

// The line with the character at `position` replaced.
std::string WithCharacter(std::string line, std::size_t position, char replacement) {
    line[position] = replacement;
    return line;
}

// The record with its checksum byte changed.
std::string BadChecksum(std::string line) {
    // Changes the last digit to a different one in every case: '0' becomes '1' and anything else
    // becomes '0'. The line must come without its line end, or the line end would be changed
    // instead of the checksum.
    line.back() = line.back() == '0' ? '1' : '0';
    return line;
}

// The expected blocks are compared only for accepted files. A rejected file gives no handle to
// read them from.
struct ReadCase {
    const char* name;
    std::string text;
    bool accepted;
    std::vector<Block> blocks;
};

// The seeds differ so that the bytes tell the records apart: k4 starts with 62 and k4b with 93.
// These constants stand above ReadCases, which uses them, and so are initialised before the cases
// are built.
const Bytes k16 = Pattern(16);
const Bytes k4 = Pattern(4, 2);
const Bytes k4b = Pattern(4, 3);

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Data comes from S1, S2 and S3 records. S0 and S5 to S9 are passed over, even with a wrong
// checksum, while S4 or a type that is not a digit rejects the file. A single bad data record
// rejects everything, including good records before it. Text between records is skipped, but
// inside a record even a blank is an error.
const std::vector<ReadCase>& ReadCases() {
    // Several cases sit on a limit. The longest S1 record has 252 data bytes, as 252 + 2 + 1 = 255
    // fills the count. A count of 3 is an S1 record without data and gives no block, a count of 2
    // cannot hold the address and is rejected, and S3 fails the same way at 4. Four bytes at
    // 0xFFFFFFFC end exactly at the top of the address space and are stored, at 0xFFFFFFFE they
    // would run past it.
    static const std::vector<ReadCase> cases = {
        {"TouchingRecordsFormOneBlock",
         Lines({Record('1', 0x1000, k16), Record('1', 0x1010, k4)}) + kEnd,
         true,
         {{0x1000, Concat(k16, k4)}}},
        {"DescendingRecordsGiveSortedBlocks",
         Lines({Record('1', 0x1010, k4), Record('1', 0x1000, k16)}) + kEnd,
         true,
         {{0x1000, Concat(k16, k4)}}},
        {"SmallTouchingRecordsJoin",
         Lines({Record('1', 0x1000, Pattern(5, 1)), Record('1', 0x1005, Pattern(5, 2)),
                Record('1', 0x100A, Pattern(5, 3)), Record('1', 0x100F, Pattern(5, 4))}),
         true,
         {{0x1000, Concat(Concat(Pattern(5, 1), Pattern(5, 2)), Concat(Pattern(5, 3), Pattern(5, 4)))}}},
        {"OutOfOrderRunsJoinWhenSorted",
         Lines({Record('1', 0x2000, k16), Record('1', 0x2010, k16), Record('1', 0x1000, k16),
                Record('1', 0x1010, k4), Record('1', 0x2020, k4b), Record('1', 0x0FF0, k16),
                Record('1', 0x1014, k16), Record('1', 0x1024, k16)}),
         true,
         {{0x0FF0, Concat(Concat(k16, k16), Concat(k4, Concat(k16, k16)))},
          {0x2000, Concat(Concat(k16, k16), k4b)}}},
        {"MixedTypesAtTheirOwnAddresses",
         Lines({Record('3', 0x12345678, k4), Record('1', 0x0100, k4), Record('2', 0x123456, k4b)}),
         true,
         {{0x0100, k4}, {0x123456, k4b}, {0x12345678, k4}}},
        {"S1WithSixteenBytes",
         "S1130000" + std::string("000102030405060708090A0B0C0D0E0F") + "74\r\n",
         true,
         {{0x0000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}}},
        {"S1WithSixteenBytesWrongChecksum", "S1130000000102030405060708090A0B0C0D0E0F75\r\n", false, {}},
        {"LaterRecordWins",
         Lines({Record('1', 0x1000, k4), Record('1', 0x1000, k4b)}),
         true,
         {{0x1000, k4b}}},
        {"LaterRecordWinsInPart",
         Lines({Record('1', 0x1000, k16), Record('1', 0x1002, k4b)}),
         true,
         {{0x1000,
           [] {
               // The second record starts at 0x1002, two bytes into the first, so bytes 2 to 5
               // come from k4b and the other twelve stay as they were.
               Bytes b = k16;
               std::copy(k4b.begin(), k4b.end(), b.begin() + 2);
               return b;
           }()}}},
        {"LowerCaseDigits", Lower(Lines({Record('2', 0xABCDEF, k4)})), true, {{0xABCDEF, k4}}},
        {"HeaderCountAndEndRecordsIgnored",
         Lines({Record('0', 0, {'H', 'D', 'R'}), Record('1', 0x10, k4), Record('5', 1, {}),
                Record('7', 0, {}), Record('8', 0, {}), Record('9', 0, {})}),
         true,
         {{0x10, k4}}},
        {"IgnoredRecordsWithBadChecksums",
         Lines({BadChecksum(Record('0', 0, {'H'})), BadChecksum(Record('5', 1, {})), Record('1', 0x10, k4),
                "S9GARBAGE"}),
         true,
         {{0x10, k4}}},
        {"RecordsAfterEndRecordStillRead", kEnd + Lines({Record('1', 0x20, k4)}), true, {{0x20, k4}}},
        {"TextBetweenRecordsSkipped",
         "  ; comment\r\n" + Record('1', 0x20, k4) + " \t trailing words\n\n" + Record('1', 0x24, k4b) + "\n",
         true,
         {{0x20, Concat(k4, k4b)}}},
        {"RecordsWithoutLineEnds",
         Record('1', 0x20, k4) + Record('1', 0x30, k4b),
         true,
         {{0x20, k4}, {0x30, k4b}}},
        {"LineFeedOnly",
         Record('1', 0x20, k4) + "\n" + Record('1', 0x30, k4b) + "\n",
         true,
         {{0x20, k4}, {0x30, k4b}}},
        {"EmptyFile", "", true, {}},
        {"NoRecordAtAll", "nothing to read here\r\n", true, {}},
        {"RecordWithoutData", Lines({Record('1', 0x1234, {})}), true, {}},
        {"LongestRecord", Lines({Record('1', 0x1000, Pattern(252))}), true, {{0x1000, Pattern(252)}}},
        {"RecordEndingAtTopOfAddressSpace", Lines({Record('3', 0xFFFFFFFC, k4)}), true, {{0xFFFFFFFC, k4}}},
        {"S4Rejected", Lines({Record('1', 0x10, k4), "S4030000FC"}), false, {}},
        {"S6CountRecordIgnored",
         Lines({Record('1', 0x10, k4), "S60401117079", BadChecksum("S60401117079")}),
         true,
         {{0x10, k4}}},
        {"TypeNotADigitRejected", Lines({"SX030000FC"}), false, {}},
        {"BadChecksumRejectsWholeFile",
         Lines({Record('1', 0x10, k4), BadChecksum(Record('1', 0x20, k4))}),
         false,
         {}},
        {"BadDigitInData", Lines({WithCharacter(Record('1', 0x10, k4), 8, 'G')}), false, {}},
        {"BadDigitInCount", Lines({"S1Z50010AABB00"}), false, {}},
        {"BadDigitInChecksum",
         Lines({WithCharacter(Record('1', 0x10, k4), Record('1', 0x10, k4).size() - 1, ' ')}),
         false,
         {}},
        {"BlankInsideRecord",
         Lines({Record('1', 0x10, k4).substr(0, 6) + " " + Record('1', 0x10, k4).substr(6)}),
         false,
         {}},
        {"RecordCutOffInData", Record('1', 0x10, k16).substr(0, 20), false, {}},
        {"RecordCutOffBeforeChecksum",
         Record('1', 0x10, k4).substr(0, Record('1', 0x10, k4).size() - 2),
         false,
         {}},
        {"RecordCutOffInCount", "S1", false, {}},
        {"LoneSAtTheEnd", Lines({Record('1', 0x10, k4)}) + "S", false, {}},
        {"CountTooSmallForAddress", Lines({"S1020000FD"}), false, {}},
        {"S3CountTooSmallForAddress", Lines({"S3040000000FB"}), false, {}},
        {"RecordPastTopOfAddressSpace", Lines({Record('3', 0xFFFFFFFE, k4)}), false, {}},
    };
    return cases;
}

class ReadCaseTest : public ::testing::TestWithParam<ReadCase> {};

// Writes the text of the case to a file and opens it. An accepted file must give a valid handle
// with exactly the expected blocks, a rejected one must give null.
TEST_P(ReadCaseTest, StoresOrRejects) {
    ScratchDir dir;
    const std::string path = dir.Write("in.s19", GetParam().text);
    void* handle = MorlinFileOpen(path.c_str());
    if (!GetParam().accepted) {
        EXPECT_EQ(handle, nullptr);
        return;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(IsValidMorlinHandle(handle), 1);
    EXPECT_EQ(BlocksOf(handle), GetParam().blocks);
    EXPECT_EQ(MorlinClose(handle), 1);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Morlin, ReadCaseTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A null path, a missing file and a folder all give null. This differs from an empty file, which
// opens as a set without blocks.
TEST(ReaderTest, FilesThatCannotBeReadGiveNoHandle) {
    ScratchDir dir;
    EXPECT_EQ(MorlinFileOpen(nullptr), nullptr);
    EXPECT_EQ(MorlinFileOpenEx(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(MorlinFileOpen(dir.Path("missing.s19").c_str()), nullptr);
    EXPECT_EQ(MorlinFileOpen(dir.Path("").c_str()), nullptr) << "a folder";
}

// Many records in a shuffled order: once without overlaps, once with records written twice, where the
// later one must win. The result must be that of storing the records one by one in file order.
TEST(ReaderTest, ManyShuffledRecordsMatchByteModel) {
    for (const bool withOverlaps : {false, true}) {
        // Fixed seeds give the same order on every run with the same library, so a failure can be
        // repeated.
        std::mt19937 random(withOverlaps ? 7 : 11);
        std::vector<std::uint32_t> slots(80000);
        std::iota(slots.begin(), slots.end(), 0);
        std::shuffle(slots.begin(), slots.end(), random);
        std::map<std::uint32_t, std::uint8_t> model;
        std::string text;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Slots of 24 bytes holding 16-byte records: some touch (every third slot pair), most not.
            std::uint32_t address = 0x100000 + slots[i] * 24 - (slots[i] % 3 == 0 ? 8 : 0);
            // The shift makes some records overlap. Counted from 0x100000, slot 2 normally covers
            // 48 to 64 and slot 3, moved back by 8, starts at 64 and touches it. Moved on by 4,
            // slot 2 covers 52 to 68 and shares four bytes with slot 3. Which of them wins depends
            // on their shuffled order in the file.
            if (withOverlaps && i % 97 == 0) {
                address += 4;
            }
            const Bytes data = Pattern(16, static_cast<unsigned>(i));
            text += Record('3', address, data) + "\r\n";
            for (std::uint32_t k = 0; k < 16; ++k) {
                // Assignment replaces what an earlier record left at the address, so the map
                // follows the rule that the later record wins.
                model[address + k] = data[k];
            }
        }
        ScratchDir dir;
        void* handle = MorlinFileOpen(dir.Write("many.s19", text).c_str());
        ASSERT_NE(handle, nullptr);
        // The left side reads the blocks through the interface, the right side forms them from the
        // runs of consecutive addresses in the map. This checks the joining and sorting of blocks
        // as well as their bytes.
        EXPECT_EQ(BlocksOf(handle), BlocksOf(model)) << (withOverlaps ? "with overlaps" : "without overlaps");
        MorlinClose(handle);
    }
}


// The calls belong to the data records: one before each of the two and one more after the last.
// The S0 and S9 records in the file add none.
TEST(ReaderTest, ProgressBeforeEveryRecordAndOnceMore) {
    ScratchDir dir;
    const std::string first = Record('1', 0x10, k4);
    const std::string second = Record('2', 0x20000, k16);
    const std::string text = "S0030000FC\r\n" + first + "\r\n" + second + "\r\n" + kEnd;
    const std::string path = dir.Write("in.s19", text);
    const auto total = static_cast<std::int32_t>(text.size());
    // The header line takes 12 characters and the first record 18, so the second call reports 30.
    // With the line end and the 44 characters of the second record the third reports 76, out of a
    // total of 90. A position is thus the end of the data record just read, before its line end.
    const auto afterFirst = static_cast<std::int32_t>(12 + first.size());
    const auto afterSecond = static_cast<std::int32_t>(afterFirst + 2 + second.size());

    ProgressLog log;
    // LogProgress writes through this pointer, so it has to be set before the file is opened.
    g_log = &log;
    void* handle = MorlinFileOpenEx(path.c_str(), LogProgress, 77);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(log.calls,
              (std::vector<ProgressCall>{{77, 0, total}, {77, afterFirst, total}, {77, afterSecond, total}}));
    EXPECT_EQ(BlocksOf(handle), (std::vector<Block>{{0x10, k4}, {0x20000, k16}}));
    MorlinClose(handle);

    // Cancels at each of the three calls in turn. Even at index 2, when both data records have
    // been read, the answer 0 must still give null.
    for (std::size_t cancelAt = 0; cancelAt < 3; ++cancelAt) {
        ProgressLog cancelling;
        cancelling.cancelAt = cancelAt;
        g_log = &cancelling;
        EXPECT_EQ(MorlinFileOpenEx(path.c_str(), LogProgress, 1), nullptr) << "cancel at call " << cancelAt;
        // Cancelling at call 1 must leave two entries in the log, indexes 0 and 1.
        EXPECT_EQ(cancelling.calls.size(), cancelAt + 1) << "no call after the cancel";
    }
    // The logs are local to this test, so the pointer must not outlive them.
    g_log = nullptr;
}

// A null progress function is allowed, and the file is then read without any calls.
TEST(ReaderTest, ExWithoutProgressFunctionReads) {
    ScratchDir dir;
    // The path returned by Write lives until the end of this full expression, so its c_str() stays
    // valid during the call.
    void* handle = MorlinFileOpenEx(dir.Write("in.s19", Lines({Record('1', 0x10, k4)})).c_str(), nullptr, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(BlocksOf(handle), (std::vector<Block>{{0x10, k4}}));
    MorlinClose(handle);
}

}  // namespace
