// Parameters: the walk over 39- and 61-byte records, fields, scaling coefficients, slew data, tables.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// RPM has no slew data, Slew has, the third label is blank and AFTER stands behind them all, so
// finding AFTER depends on the right length for each earlier record. Table numbers count from 1,
// with 0 for none, so RPM's display table 2 is CLTTAB; segment numbers count from 0, so its
// display segment 1 is FAST.
const char* const kParameters = R"({
  "general": {"triggers": [{"segments": [{"name": "MAIN"}, {"name": "FAST"}, {}, {}, {}, {"name": "FIFTH"}]}]},
  "linearizationTables": [{"name": "T1"}, {"name": "CLTTAB"}],
  "parameters": [
    {"label": "RPM", "address": "0xABCDEF", "size": 2, "trigger": 0, "displaySegment": 1,
     "dataAcquisitionSegments": [3, 5], "signed": true, "aim": true, "fixedPointPlaces": 5,
     "display": {"mode": 7, "a": 1.5, "b": -0.25, "table": 2},
     "analog": {"mode": 200, "a": {"fractionCode": 5, "magnitude": 1000, "negative": true}, "b": 0, "table": 3}},
    {"label": "Slew", "address": 1,
     "slew": {"countMaximum": -2, "countMinimum": -300, "rate1": 7, "rate2": 15, "twoSpeed": true,
              "mode": 9, "a": 2, "b": 3, "table": 1, "countAddress": "0x010203",
              "modeFlagAddress": "0xFFFFFE", "slewable": 5}},
    {"label": "", "address": 5},
    {"label": "AFTER", "address": "0x000042", "trigger": 9, "displaySegment": 0}
  ]})";

// Each read of a label also checks that the length query agrees with it, down to 0 for a blank
// label or a number out of range.
std::string Label(void* handle, int32_t number) {
    const std::string label = Copied(
        [&](char* buffer, int32_t size) { return Chr_GetParameterLabel(handle, number, buffer, size); });
    EXPECT_EQ(Chr_GetParameterLabelLength(handle, number), static_cast<int32_t>(label.size()));
    return label;
}

TEST(ChrParameterTest, RecordsAreWalkedByTheirLength) {
    const COpenChr chr(kParameters);
    EXPECT_EQ(Chr_GetNumberofParameters(chr), 4);
    EXPECT_EQ(Label(chr, 0), "RPM");
    EXPECT_EQ(Label(chr, 1), "Slew");
    EXPECT_EQ(Label(chr, 2), "");  // blank labels keep their position
    EXPECT_EQ(Label(chr, 3), "AFTER");
    EXPECT_EQ(Label(chr, 4), "");
    EXPECT_EQ(Label(chr, -1), "");
    // AFTER comes 61 bytes after the slewable record and 39 after the blank one.
    EXPECT_EQ(Chr_GetParameterAddress(chr, "after"), 0x42);
    // Blanks after a label are ignored, but a leading blank counts as part of it and makes the
    // lookup fail.
    EXPECT_EQ(Chr_IsParameter(chr, "after  "), 1);
    EXPECT_EQ(Chr_IsParameter(chr, " AFTER"), 0);

    char list[32] = {};
    // The result counts labels, not characters. The blank label adds a bare separator, which is
    // why two bars stand together after Slew.
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 0, 4, list, sizeof list), 4);
    EXPECT_STREQ(list, "RPM|Slew||AFTER|");
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 2, 9, list, sizeof list), 2);
    EXPECT_STREQ(list, "|AFTER|");
    // A label is delivered whole with its separator or not at all: RPM and its bar need 4 bytes,
    // so a size of 3 gives nothing and 4 gives one label.
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 0, 4, list, 3), 0);
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 0, 4, list, 4), 1);
    // The label and its bar fill all 4 bytes and leave no room for a terminating NUL, so the
    // length is given here instead of comparing a C string.
    EXPECT_EQ(std::string(list, 4), "RPM|");
}

TEST(ChrParameterTest, FieldsOfRecord) {
    const COpenChr chr(kParameters);
    EXPECT_EQ(Chr_GetParameterAddress(chr, "rpm"), 0xABCDEF);
    EXPECT_EQ(Chr_GetParameterSize(chr, "RPM"), 2);
    EXPECT_EQ(Chr_IsParameterSigned(chr, "RPM"), 1);
    EXPECT_EQ(Chr_IsParameterAIM(chr, "RPM"), 1);
    EXPECT_EQ(Chr_GetParameterDisplayFixedPointPlaces(chr, "RPM"), 5);
    EXPECT_EQ(Chr_IsParameterDisplayFloatingPoint(chr, "RPM"), 0);
    EXPECT_EQ(Chr_GetParameterDisplayScalingMode(chr, "RPM"), 7);
    // Mode 200 is above 127, so reading it through a signed byte would show up as a negative
    // number.
    EXPECT_EQ(Chr_GetParameterAnalogScalingMode(chr, "RPM"), 200);
    EXPECT_EQ(Chr_IsParameterSigned(chr, "AFTER"), 0);
    EXPECT_EQ(Chr_GetParameterSize(chr, "NONE"), 0);
    // An unknown label gives -1 here, not 0 as for the size, because 0 could be a real address.
    EXPECT_EQ(Chr_GetParameterAddress(chr, "NONE"), -1);
    EXPECT_EQ(Chr_GetParameterDisplayScalingMode(chr, "NONE"), -1);
}

TEST(ChrParameterTest, ScalingCoefficientsAndTables) {
    const COpenChr chr(kParameters);
    EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientA(chr, "RPM"), 1.5);
    EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientB(chr, "RPM"), -0.25);
    // Fraction code 5 leaves the magnitude a whole number and the sign is kept apart from it, so
    // 1000 with the negative flag reads as -1000.
    EXPECT_EQ(Chr_GetParameterAnalogScalingCoefficientA(chr, "RPM"), -1000.0);
    EXPECT_EQ(Chr_GetParameterAnalogScalingCoefficientB(chr, "RPM"), 0.0);
    EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientA(chr, "NONE"), 0.0);

    auto display = [&](const char* label) {
        return Copied([&](char* b, int32_t n) {
            return Chr_GetParameterDisplayScalingLinearizationTableName(chr, label, b, n);
        });
    };
    EXPECT_EQ(display("RPM"), "CLTTAB");
    EXPECT_EQ(Chr_GetParameterDisplayScalingLinearizationTableNameLength(chr, "RPM"), 6);
    EXPECT_EQ(display("AFTER"), "");  // table number 0 names no table
    // Table number 3 is beyond the two tables.
    EXPECT_EQ(Chr_GetParameterAnalogScalingLinearizationTableNameLength(chr, "RPM"), 0);
}

struct CoefficientCase {
    // Holds the value of "a" followed by a complete "b" member, so the same text fits after each
    // "a": in the description.
    const char* pair;  // the "a" and "b" description values
    double a;
    double b;
};

// Fraction codes 0 to 4 divide the magnitude by 2 to the power 32, 24, 16, 8 and 0: code 2 gives
// 98304 / 65536 = 1.5 and code 3 gives 768 / 256 = 3. Code 7 leaves the magnitude whole, like code
// 4.
TEST(ChrParameterTest, CoefficientEncodings) {
    const std::vector<CoefficientCase> cases = {
        {R"({"fractionCode": 2, "magnitude": 98304}, "b": {"fractionCode": 0, "magnitude": 2147483648})", 1.5,
         0.5},
        {R"({"fractionCode": 1, "magnitude": 16777216, "negative": true}, "b": {"fractionCode": 3, "magnitude": 768})",
         -1.0, 3.0},
        {R"({"fractionCode": 7, "magnitude": 4294967295}, "b": {"fractionCode": 4, "magnitude": 12, "negative": true})",
         4294967295.0, -12.0},
        {R"({"fractionCode": 0, "magnitude": 1}, "b": {"fractionCode": 6, "magnitude": 0})",
         1.0 / 4294967296.0, 0.0},
    };
    for (const CoefficientCase& row : cases) {
        // The same pair goes into the display and the analog scaling, so both sets of queries have
        // to decode it alike.
        const COpenChr chr(std::string(R"({"parameters": [{"label": "P", "display": {"a": )") + row.pair +
                           R"(}, "analog": {"a": )" + row.pair + "}}]}");
        // Exact comparison works because a 32-bit magnitude divided by a power of two fits a
        // double without rounding.
        EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientA(chr, "P"), row.a) << row.pair;
        EXPECT_EQ(Chr_GetParameterDisplayScalingCoefficientB(chr, "P"), row.b) << row.pair;
        EXPECT_EQ(Chr_GetParameterAnalogScalingCoefficientA(chr, "P"), row.a) << row.pair;
        EXPECT_EQ(Chr_GetParameterAnalogScalingCoefficientB(chr, "P"), row.b) << row.pair;
    }
}

TEST(ChrParameterTest, SlewDataOfSlewableRecord) {
    const COpenChr chr(kParameters);
    // The description gives 5 for this flag, and the query still answers exactly 1.
    EXPECT_EQ(Chr_IsParameterSlewable(chr, "SLEW"), 1);
    EXPECT_EQ(Chr_GetParameterSlewCountMaximum(chr, "SLEW"), -2);
    // -300 does not fit in one signed byte, so this checks that the sign survives in a wider
    // field.
    EXPECT_EQ(Chr_GetParameterSlewCountMinimum(chr, "SLEW"), -300);
    EXPECT_EQ(Chr_GetParameterSlewRate1(chr, "SLEW"), 7);
    EXPECT_EQ(Chr_GetParameterSlewRate2(chr, "SLEW"), 15);
    EXPECT_EQ(Chr_IsParameter2SpeedSlewable(chr, "SLEW"), 1);
    EXPECT_EQ(Chr_GetParameterSlewScalingMode(chr, "SLEW"), 9);
    EXPECT_EQ(Chr_GetParameterSlewScalingCoefficientA(chr, "SLEW"), 2.0);
    EXPECT_EQ(Chr_GetParameterSlewScalingCoefficientB(chr, "SLEW"), 3.0);
    EXPECT_EQ(Chr_GetParameterSlewCountAddress(chr, "SLEW"), 0x010203);
    // The top bit of this 24-bit address is set, yet it must come back positive, distinct from the
    // -1 that reports failure.
    EXPECT_EQ(Chr_GetParameterSlewModeFlagAddress(chr, "SLEW"), 0xFFFFFE);
    EXPECT_EQ(Copied([&](char* b, int32_t n) {
                  return Chr_GetParameterSlewScalingLinearizationTableName(chr, "SLEW", b, n);
              }),
              "T1");
}

// A 39-byte record has no slew part, and the bytes behind RPM belong to the next record, so the
// slew queries must look at the kind of record before they read. The rates answer 0 here, whereas
// the query table lists 1 for an invalid handle.
TEST(ChrParameterTest, SlewQueriesFailForRecordThatIsNotSlewable) {
    const COpenChr chr(kParameters);
    EXPECT_EQ(Chr_IsParameterSlewable(chr, "RPM"), 0);
    EXPECT_EQ(Chr_GetParameterSlewCountMaximum(chr, "RPM"), 0);
    EXPECT_EQ(Chr_GetParameterSlewRate1(chr, "RPM"), 0);
    EXPECT_EQ(Chr_GetParameterSlewRate2(chr, "RPM"), 0);
    EXPECT_EQ(Chr_GetParameterSlewCountAddress(chr, "RPM"), -1);
    EXPECT_EQ(Chr_GetParameterSlewModeFlagAddress(chr, "RPM"), -1);
    EXPECT_EQ(Chr_GetParameterSlewScalingMode(chr, "RPM"), -1);
    EXPECT_EQ(Chr_GetParameterSlewScalingCoefficientA(chr, "RPM"), 0.0);
    EXPECT_EQ(Chr_GetParameterSlewScalingLinearizationTableNameLength(chr, "RPM"), 0);
}

TEST(ChrParameterTest, SegmentsOfTheRecordsTrigger) {
    const COpenChr chr(kParameters);
    // k counts the record's own data acquisition segments, not those of the trigger: with segments
    // 3 and 5, k = 0 is segment 3 and k = 1 is segment 5.
    auto dataAcquisition = [&](const char* label, int32_t k) {
        return Copied([&](char* b, int32_t n) {
            return Chr_GetParameterDataAcquisitionTriggerSegmentName(chr, label, k, b, n);
        });
    };
    EXPECT_EQ(Copied([&](char* b, int32_t n) {
                  return Chr_GetParameterDisplayTriggerSegmentName(chr, "RPM", b, n);
              }),
              "FAST");
    EXPECT_EQ(Chr_GetParameterDisplayTriggerSegmentNameLength(chr, "RPM"), 4);
    // Segment 3 is counted although its name is blank, so an empty name does not mark the end of
    // the list; this count does.
    EXPECT_EQ(Chr_GetParameterNumberofDataAcquisitionTriggerSegments(chr, "RPM"), 2);
    EXPECT_EQ(dataAcquisition("RPM", 0), "");  // segment 3 has a blank name
    EXPECT_EQ(dataAcquisition("RPM", 1), "FIFTH");
    EXPECT_EQ(Chr_GetParameterDataAcquisitionTriggerSegmentNameLength(chr, "RPM", 1), 5);
    EXPECT_EQ(dataAcquisition("RPM", 2), "");
    // Trigger byte 9 names no trigger, whatever the display mask.
    EXPECT_EQ(Chr_GetParameterDisplayTriggerSegmentNameLength(chr, "AFTER"), 0);
}

// The 85 slewable records of 61 bytes and 170 others of 39 bytes make 11815 bytes in all.
TEST(ChrParameterTest, FullTableOfMixedRecordLengths) {
    // 255 records, every third slewable: the walk reaches far beyond its first read of the table.
    std::string records;
    for (int i = 0; i < 255; ++i) {
        std::ostringstream record;
        // The + binds tighter than <<, so 0x1000 + i is printed as one decimal number, 4096 for
        // record 0.
        record << (i ? "," : "") << R"({"label": "P)" << i << R"(", "address": )" << 0x1000 + i;
        if (i % 3 == 0) {
            record << R"(, "slew": {"countAddress": )" << i << "}";
        }
        record << "}";
        records += record.str();
    }
    const COpenChr chr(R"({"parameters": [)" + records + "]}");
    ASSERT_EQ(Chr_GetNumberofParameters(chr), 255);
    // The first four numbers cover both record lengths, the last two the end of the table. Record
    // 100 lies behind 34 slewable and 66 other records, so it starts 34 x 61 + 66 x 39 = 4648
    // bytes after the first.
    for (int i : {0, 1, 2, 3, 100, 200, 253, 254}) {
        std::string label = "p";  // built in two steps: GCC 12 warns wrongly about "p" + string at -O3
        label += std::to_string(i);
        EXPECT_EQ(Chr_GetParameterAddress(chr, label.c_str()), 0x1000 + i) << label;
        // Of the numbers tried, 0 and 3 are slewable. Record 0 has count address 0, which must
        // stay distinct from the -1 of a record without slew data.
        EXPECT_EQ(Chr_GetParameterSlewCountAddress(chr, label.c_str()), i % 3 == 0 ? i : -1) << label;
        // The lookups above used a lower-case p; reading the label by number must give the stored
        // capital.
        label[0] = 'P';
        EXPECT_EQ(Label(chr, i), label);
    }
    // Filled with x instead of NUL, so the string comparison below holds only if the query
    // terminates the list itself.
    std::vector<char> list(2000, 'x');
    // Ten labels are asked for, but just records 250 to 254 are left, so the answer is 5.
    EXPECT_EQ(Chr_GetParameterLabelList(chr, 250, 10, list.data(), static_cast<int32_t>(list.size())), 5);
    EXPECT_STREQ(list.data(), "P250|P251|P252|P253|P254|");
}

}  // namespace
}  // namespace kelmora_test
