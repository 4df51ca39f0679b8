// Status indicators: counting and numbering over non-blank labels, label keys, fields and segments.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// Checks the status indicator calls against one hand-written description, from which each test
// opens its own handle; only the full-table test builds a different one. A label is looked up by a
// key that ignores case and trailing blanks, and the record found supplies the address, bit, flags
// and trigger segments. Two numberings are in use and must not be mixed: the label calls by number
// skip blank records, while the label list counts them. So the blank second record below has no
// number, but shows up as an empty entry in a list.
const char* const kIndicators = R"({
  "general": {"triggers": [{}, {}, {"segments": [{"name": "S0"}, {"name": "S1"}, {"name": "S2"},
                                                  {"name": "S3"}, {"name": "S4"}, {"name": "S5"}]}]},
  "statusIndicators": [
    {"label": "ENGRUN", "address": "0x123456", "bit": 5, "aim": true, "trigger": 2,
     "displaySegment": 3, "dataAcquisitionSegments": [3, 5]},
    {"label": ""},
    {"label": "FanOn", "address": "0x000010", "bit": 7, "inverted": true, "trigger": 2},
    {"label": {"hex": "41 43 00 58"}},
    {"label": "LAST"}
  ]})";

// Reads a label by its number and also checks that the separate length call agrees with the copied
// text. A mismatch is reported but does not stop the calling test.
std::string IndicatorLabel(void* handle, int32_t number) {
    const std::string label = Copied([&](char* buffer, int32_t size) {
        return Chr_GetStatusIndicatorLabel(handle, number, buffer, size);
    });
    EXPECT_EQ(Chr_GetStatusIndicatorLabelLength(handle, number), static_cast<int32_t>(label.size()));
    return label;
}

TEST(ChrStatusIndicatorTest, NumbersCountOnlyNonBlankLabels) {
    const COpenChr chr(kIndicators);
    EXPECT_EQ(Chr_GetNumberofStatusIndicators(chr), 4);
    EXPECT_EQ(IndicatorLabel(chr, 0), "ENGRUN");
    EXPECT_EQ(IndicatorLabel(chr, 1), "FanOn");  // the third record: the blank second one is skipped
    EXPECT_EQ(IndicatorLabel(chr, 2), "AC");     // NUL-padded: the text before the NUL, length included
    EXPECT_EQ(IndicatorLabel(chr, 3), "LAST");
    // A number past the end or below zero gives an empty label with length 0.
    EXPECT_EQ(IndicatorLabel(chr, 4), "");
    EXPECT_EQ(IndicatorLabel(chr, -1), "");
}

TEST(ChrStatusIndicatorTest, LabelsMatchByKey) {
    const COpenChr chr(kIndicators);
    struct Case {
        const char* label;
        int32_t found;
    };
    // Leading blanks count and trailing ones do not. The fourth record is stored as A, C, NUL, X:
    // "ac" finds it but "AC X" does not, since the key ends at the NUL.
    for (const Case& row : std::vector<Case>{{"ENGRUN", 1},
                                             {"engrun", 1},
                                             {"EngRun \t", 1},
                                             {" ENGRUN", 0},
                                             {"ENGRU", 0},
                                             {"FANON", 1},
                                             {"ac", 1},
                                             {"AC X", 0},
                                             {"", 1},  // blank records are compared too
                                             {"NONE", 0}}) {
        EXPECT_EQ(Chr_IsStatusIndicator(chr, row.label), row.found) << '"' << row.label << '"';
    }
    EXPECT_EQ(Chr_IsStatusIndicator(chr, nullptr), 0);
}

TEST(ChrStatusIndicatorTest, FieldsOfRecord) {
    const COpenChr chr(kIndicators);
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "engrun"), 0x123456);
    EXPECT_EQ(Chr_GetStatusIndicatorBitNumber(chr, "ENGRUN"), 5);
    EXPECT_EQ(Chr_IsStatusIndicatorAIM(chr, "ENGRUN"), 1);
    EXPECT_EQ(Chr_IsStatusIndicatorInverted(chr, "ENGRUN"), 0);
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "FANON"), 0x10);
    EXPECT_EQ(Chr_GetStatusIndicatorBitNumber(chr, "FANON"), 7);
    EXPECT_EQ(Chr_IsStatusIndicatorAIM(chr, "FANON"), 0);
    EXPECT_EQ(Chr_IsStatusIndicatorInverted(chr, "FANON"), 1);
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "NONE"), -1);
    EXPECT_EQ(Chr_GetStatusIndicatorBitNumber(chr, "NONE"), -1);
}

TEST(ChrStatusIndicatorTest, SegmentsOfTheRecordsTrigger) {
    const COpenChr chr(kIndicators);
    auto display = [&](const char* label) {
        return Copied([&](char* b, int32_t n) {
            return Chr_GetStatusIndicatorDisplayTriggerSegmentName(chr, label, b, n);
        });
    };
    // Here k counts the chosen segments and is not a segment number: with 3 and 5 chosen, k = 1
    // gives S5, and k = 2 or -1 gives an empty name.
    auto dataAcquisition = [&](const char* label, int32_t k) {
        return Copied([&](char* b, int32_t n) {
            return Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentName(chr, label, k, b, n);
        });
    };
    EXPECT_EQ(display("ENGRUN"), "S3");
    EXPECT_EQ(Chr_GetStatusIndicatorDisplayTriggerSegmentNameLength(chr, "ENGRUN"), 2);
    EXPECT_EQ(display("FANON"), "");  // display mask 0 names no segment
    EXPECT_EQ(Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments(chr, "ENGRUN"), 2);
    EXPECT_EQ(dataAcquisition("ENGRUN", 0), "S3");
    EXPECT_EQ(dataAcquisition("ENGRUN", 1), "S5");
    EXPECT_EQ(Chr_GetStatusIndicatorDataAcquisitionTriggerSegmentNameLength(chr, "ENGRUN", 1), 2);
    EXPECT_EQ(dataAcquisition("ENGRUN", 2), "");
    EXPECT_EQ(dataAcquisition("ENGRUN", -1), "");
    EXPECT_EQ(Chr_GetStatusIndicatorNumberofDataAcquisitionTriggerSegments(chr, "FANON"), 0);
}

// The fields first and count select records, blank ones included. The size is in bytes, while
// written is the number of labels the call returns.
struct ListCase {
    const char* name;
    int32_t first;
    int32_t count;
    int32_t size;
    int32_t written;
    std::string expected;  // the buffer's first size bytes
};

class ChrStatusIndicatorListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ChrStatusIndicatorListTest, LabelList) {
    const ListCase& row = GetParam();
    const COpenChr chr(kIndicators);
    // The buffer has one byte more than the call is told about, filled with x, so that a write
    // past the given size shows.
    std::vector<char> buffer(static_cast<size_t>(row.size) + 1, 'x');
    EXPECT_EQ(Chr_GetStatusIndicatorLabelList(chr, row.first, row.count, buffer.data(), row.size),
              row.written);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(row.size)), row.expected);
    EXPECT_EQ(buffer.back(), 'x') << "wrote past the buffer";
}

using namespace std::string_literals;

// A label goes in only if its closing bar fits too: ENGRUN needs 7 bytes, so a size of 6 takes no
// label, and 7 takes one with no terminator after it. Room left over is filled with NUL, as in the
// first case, where the labels use 22 of 24 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ChrStatusIndicatorListTest,
                         ::testing::Values(ListCase{"All", 0, 5, 24, 5, "ENGRUN||FanOn|AC|LAST|\0\0"s},
                                           ListCase{"CountClipped", 3, 100, 8, 2, "AC|LAST|"s},
                                           ListCase{"FromBlank", 1, 2, 8, 2, "|FanOn|\0"s},
                                           ListCase{"SizeOfFirstLabel", 0, 5, 6, 0, "\0\0\0\0\0\0"s},
                                           ListCase{"OneMoreThanFirstLabel", 0, 5, 7, 1, "ENGRUN|"s},
                                           ListCase{"FirstBeyondTable", 5, 1, 4, 0, "\0\0\0\0"s},
                                           ListCase{"NegativeFirst", -1, 2, 4, 0, "\0\0\0\0"s},
                                           ListCase{"ZeroCount", 0, 0, 4, 0, "\0\0\0\0"s}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

// Of 255 records, the odd ones from 1 to 253 have labels, which makes 127. Number n is therefore
// record 2n + 1, and number 126 is S253. Each address equals the record's index, so a lookup that
// lands on the wrong record shows.
TEST(ChrStatusIndicatorTest, FullTable) {
    std::string records;
    for (int i = 0; i < 255; ++i) {
        std::ostringstream record;
        record << (i ? "," : "") << R"({"label": ")";
        if (i % 2) {
            record << "S" << i;
        }
        record << R"(", "address": )" << i << "}";
        records += record.str();
    }
    const COpenChr chr(R"({"statusIndicators": [)" + records + "]}");
    EXPECT_EQ(Chr_GetNumberofStatusIndicators(chr), 127);
    EXPECT_EQ(Chr_GetStatusIndicatorAddress(chr, "S253"), 253);
    EXPECT_EQ(IndicatorLabel(chr, 126), "S253");
    EXPECT_EQ(IndicatorLabel(chr, 127), "");
}

// A size of zero or less leaves the buffer alone, unlike a count of zero with room given, which
// fills it with NUL.
TEST(ChrStatusIndicatorTest, ListWithNoRoomWritesNothing) {
    const COpenChr chr(kIndicators);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Chr_GetStatusIndicatorLabelList(chr, 0, 5, buffer, 0), 0);
    EXPECT_EQ(Chr_GetStatusIndicatorLabelList(chr, 0, 5, buffer, -3), 0);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

TEST(ChrStatusIndicatorTest, CopyConvention) {
    const COpenChr chr(kIndicators);
    char buffer[10];
    // The x bytes show which bytes a call touched. Each check below also reads the byte just past
    // the size given, which must still be x.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(Chr_GetStatusIndicatorLabel(chr, 0, buffer, 3), 3);  // "ENG", no terminator
    EXPECT_EQ(std::string(buffer, 4), "ENGx");
    EXPECT_EQ(Chr_GetStatusIndicatorLabel(chr, 0, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 7), "ENGRUNx");
    EXPECT_EQ(Chr_GetStatusIndicatorLabel(chr, 0, buffer, 9), 6);  // shorter text: the rest is NUL
    EXPECT_EQ(std::string(buffer, 10), "ENGRUN\0\0\0x"s);
    // The calls above left text in the buffer, so it is filled again before the call with size 0.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(Chr_GetStatusIndicatorLabel(chr, 0, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace kelmora_test
