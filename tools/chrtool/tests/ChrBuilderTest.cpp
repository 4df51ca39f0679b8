// The builder's encodings, byte by byte, for small descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "morlin.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/Coefficient.h"

namespace chrtool {
namespace {

// A failed build is reported with the builder's message but does not stop the test, because a
// fatal assertion cannot be used in a function that returns a value. The caller then goes on with
// the image as the builder left it.
std::vector<uint8_t> Build(const std::string& json) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(BuildImage(json, &image, &error)) << error;
    return image;
}

// A range beyond the end is reported as a failure and gives an empty vector, so a short image
// shows up as a readable mismatch instead of a read past the buffer.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& image, size_t offset, size_t length) {
    if (offset + length > image.size()) {
        ADD_FAILURE() << "image of " << image.size() << " bytes is too short for " << offset << "+" << length;
        return {};
    }
    return std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + length);
}

std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The offset of the section with this identifier, from the directory.
size_t SectionAt(const std::vector<uint8_t>& image, uint16_t id) {
    // Byte 27 holds the entry count and the entries start at byte 28, four bytes each: identifier,
    // then image offset, both high byte first. When an identifier occurs twice the first entry
    // wins, which MemoryMapSpeltOut depends on.
    for (size_t i = 0; i < image[27]; ++i) {
        if ((image[28 + 4 * i] << 8 | image[29 + 4 * i]) == id) {
            return image[30 + 4 * i] << 8 | image[31 + 4 * i];
        }
    }
    // Offset 0 is the start of the header, so the checks that follow in the calling test will most
    // likely fail too; this message is the one to read first.
    ADD_FAILURE() << "no section " << id;
    return 0;
}

// The smallest image is 10 + 1 + 16 + 1 = 28 bytes. It also pins the defaults: the code name
// padded to ten characters, revision 0 and a blank identifier.
TEST(ChrBuilder, EmptyDescriptionIsAHeaderWithoutSections) {
    const std::vector<uint8_t> image = Build("{}");
    std::vector<uint8_t> expected = Text("Q5382REVV ");
    expected.push_back(0);                       // revision
    const std::vector<uint8_t> blanks(16, ' ');  // uniqueness identifier
    expected.insert(expected.end(), blanks.begin(), blanks.end());
    expected.push_back(0);  // directory count
    EXPECT_EQ(image, expected);
}

// Checks how offsets follow from the directory size. The header takes 28 bytes and two entries
// take 8, so the first section starts at 36; the chip selects are 9 bytes long, which puts the
// semaphores at 45.
TEST(ChrBuilder, HeaderAndDirectory) {
    const std::vector<uint8_t> image = Build(R"({
        "header": {"codeName": "Q5382REVT", "revision": 7, "uniquenessId": "0123456789ABCDEF"},
        "chipSelects": [{"number": 3, "start": "0x123456", "size": 4096, "upperByteUsed": true}],
        "semaphores": {}
    })");
    EXPECT_EQ(Slice(image, 0, 10), Text("Q5382REVT "));
    EXPECT_EQ(image[10], 7);
    EXPECT_EQ(Slice(image, 11, 16), Text("0123456789ABCDEF"));
    EXPECT_EQ(image[27], 2);
    // Two entries (36 bytes of header and directory), then the chip selects (9 bytes), then semaphores.
    EXPECT_EQ(Slice(image, 28, 8), (std::vector<uint8_t>{0x00, 0x00, 0x00, 36, 0x06, 0x00, 0x00, 45}));
    // Count, chip select number, 24-bit start, 24-bit size (4096 = 0x001000), then a flag byte in
    // which upperByteUsed sets 0x10.
    EXPECT_EQ(Slice(image, 36, 9), (std::vector<uint8_t>{1, 3, 0x12, 0x34, 0x56, 0x00, 0x10, 0x00, 0x10}));
    // An empty semaphores object still yields its full eight bytes.
    EXPECT_EQ(image.size(), 45u + 8u);
}

// One record with nearly all fields set and one that leans on defaults, so both the bit positions
// and the zero fill are covered.
TEST(ChrBuilder, StatusIndicatorRecord) {
    const std::vector<uint8_t> image = Build(R"({
        "statusIndicators": [
            {"label": "ENGRUN", "address": "0x00ABCD", "bit": 5, "aim": true, "trigger": 2,
             "displaySegment": 3, "dataAcquisitionSegments": [1, 6]},
            {"label": "FAN", "address": 16, "bit": 0, "inverted": true}
        ]})");
    const size_t s = SectionAt(image, 0x0200);
    EXPECT_EQ(image[s], 2);
    std::vector<uint8_t> first = Text("ENGRUN  ");
    // The packed byte is 0x4D. The data acquisition mask comes before the display mask: segments 1
    // and 6 give 0x02 | 0x40 = 0x42, and display segment 3 gives 1 << 3 = 0x08.
    first.insert(first.end(), {0x00, 0xAB, 0xCD, 0x5 | 0x08 | 2 << 5, 0x42, 0x08});
    EXPECT_EQ(Slice(image, s + 1, 14), first);
    std::vector<uint8_t> second = Text("FAN     ");
    // Address 16 is 0x000010; the 0x10 after it is the inverted flag, with bit number and trigger
    // both 0. Segments left out give empty masks.
    second.insert(second.end(), {0x00, 0x00, 0x10, 0x10, 0x00, 0x00});
    EXPECT_EQ(Slice(image, s + 15, 14), second);
}

// A plain parameter record has 39 bytes and a slewable one 61, so records cannot be indexed by a
// fixed stride. The three records start at section offsets 1, 1 + 39 = 40 and 40 + 61 = 101; the
// label found at 101 proves that the slewable record has the right length.
TEST(ChrBuilder, ParameterRecordsShortAndSlewable) {
    const std::vector<uint8_t> image = Build(R"({
        "linearizationTables": [{"name": "T1"}, {"name": "RPMTAB"}],
        "parameters": [
            {"label": "RPM", "address": "0x1234", "size": 2, "trigger": 1, "displaySegment": 0,
             "dataAcquisitionSegments": [3, 5], "signed": true, "fixedPointPlaces": 3, "aim": true,
             "display": {"mode": 4, "a": 1.5, "b": -0.25, "table": "RPMTAB"},
             "analog": {"mode": 2, "a": 3, "table": 1}},
            {"label": "IDLE", "slew": {"countMaximum": -2, "countMinimum": 300, "rate1": 5, "rate2": 9,
             "twoSpeed": true, "mode": 1, "a": 1, "b": {"fractionCode": 6, "magnitude": 7, "negative": true},
             "table": 2, "countAddress": "0x000102", "modeFlagAddress": "0xFFFFFE"}},
            {"label": "LAST"}
        ]})");
    const size_t s = SectionAt(image, 0x0300);
    EXPECT_EQ(image[s], 3);
    std::vector<uint8_t> rpm = Text("RPM     ");
    // After the address and size come the trigger, the data acquisition mask (segments 3 and 5:
    // 0x08 | 0x20 = 0x28), the display mask and a flag byte: signed 0x01, decimal places from bit
    // 1, aim 0x10, together 0x17. Tables are numbered from 1, so the name RPMTAB becomes 2. The
    // closing 0 marks a record without slew data.
    rpm.insert(rpm.end(),
               {0x00, 0x12, 0x34, 2, 1, 0x28, 0x01, 0x01 | 3 << 1 | 0x10,
                // display: mode, format (A code 1; B negative, code 0), A = 1.5 * 2^24, B = 0.25 * 2^32
                4, 0x18, 0x01, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 2,
                // analog: A = 3 exactly at 2^-24 (3 * 2^24), B = 0 at 2^-32
                2, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 0});
    EXPECT_EQ(Slice(image, s + 1, 39), rpm);
    std::vector<uint8_t> idle = Text("IDLE    ");
    // Left-out fields are zero except the size, which defaults to 1. Behind the slew marker 1
    // stand the maximum -2 (FF FE) and the minimum 300 (01 2C), then the rates: 0x80 for two
    // speeds, rate 9 from bit 3 and rate 5 in the low bits, 0xCD in all. Format 0x1E means code 1
    // for A, and the negative bit 8 plus code 6 for B.
    idle.insert(
        idle.end(),
        {0, 0,    0,    1, 0, 0, 0, 0, 0, 0x00, 0, 0,    0,    0,    0,    0,    0,    0,
         0, 0,    0x00, 0, 0, 0, 0, 0, 0, 0,    0, 0,    1,    0xFF, 0xFE, 0x01, 0x2C, 0x80 | 9 << 3 | 5,
         1, 0x1E, 0x01, 0, 0, 0, 0, 0, 0, 7,    2, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(Slice(image, s + 40, 61), idle);
    EXPECT_EQ(Slice(image, s + 101, 8), Text("LAST    "));
}

// The short form of slew selects only the record length and the marker. The marker is the last of
// the 39 bytes that both kinds share, at record offset 38, and the 22 slew bytes follow it only
// when it is 1.
TEST(ChrBuilder, SlewTrueIsASlewableRecordWithDefaults) {
    const std::vector<uint8_t> image = Build(R"({"parameters": [{"slew": true}, {"slew": false}]})");
    const size_t s = SectionAt(image, 0x0300);
    ASSERT_EQ(image.size(), s + 1 + 61 + 39);
    EXPECT_EQ(image[s + 1 + 38], 1);
    EXPECT_EQ(image[s + 1 + 61 + 38], 0);
}

// A coefficient given as code and magnitude is stored as it stands, without being encoded again,
// so a description can hold forms that the encoder would not choose.
TEST(ChrBuilder, ExplicitFractionCodeAsInTheFormatExample) {
    // Format 0x20 with A's magnitude 98304 stands for A = 1.5.
    const std::vector<uint8_t> image = Build(R"({"parameters": [
        {"display": {"a": {"fractionCode": 2, "magnitude": 98304}, "b": {"fractionCode": 7, "magnitude": 9,
                                                                       "negative": true}}}]})");
    const size_t s = SectionAt(image, 0x0300);
    // The format byte is at record offset 17, after the 8-byte label, 8 bytes of common fields and
    // the display mode. Code 2 scales by 2^-16, and 98304 / 65536 = 1.5; B's low half is 0x8 for
    // negative plus code 7, giving 0x2F.
    EXPECT_EQ(Slice(image, s + 1 + 17, 9), (std::vector<uint8_t>{0x2F, 0x00, 0x01, 0x80, 0x00, 0, 0, 0, 9}));
}

// The sign is kept apart from the magnitude, which is why negative zero can be expected to differ
// from zero.
struct SCoefficientCase {
    double value;
    uint8_t fractionCode;
    bool negative;
    uint32_t magnitude;
};

// Codes 0 to 4 scale the magnitude by 2^-32, 2^-24, 2^-16, 2^-8 and 1. The encoder takes the
// lowest code whose 32-bit magnitude can hold the value, and rounds if the value is not exact
// there. For 1234.567 a factor of 2^24 gives about 2.07e10, too large for 32 bits, so code 2 is
// used.
TEST(ChrBuilder, CoefficientEncoding) {
    const SCoefficientCase cases[] = {
        {0.0, 0, false, 0},
        {-0.0, 0, true, 0},
        {1.5, 1, false, 0x01800000},  // exact at 2^-24; 2^-32 would overflow
        {-0.25, 0, true, 0x40000000},
        {std::ldexp(1.0, -32), 0, false, 1},
        {65535.0 / 256.0, 1, false, 0xFFFF0000},
        {65536.5, 3, false, 16777344},         // the finest code that holds it exactly
        {4294967295.0, 4, false, 0xFFFFFFFF},  // unscaled
        {0.001, 0, false, 4294967},            // not exact anywhere: finest, rounded
        {-1234.567, 2, true, 80908583},        // 1234.567 * 65536 = 80908583.1
    };
    for (const SCoefficientCase& c : cases) {
        SCoefficient coefficient;
        // Fatal, because the comparisons below would read a coefficient that was not filled in.
        ASSERT_TRUE(EncodeCoefficient(c.value, &coefficient)) << c.value;
        EXPECT_EQ(coefficient.fractionCode, c.fractionCode) << c.value;
        EXPECT_EQ(coefficient.negative, c.negative) << c.value;
        EXPECT_EQ(coefficient.magnitude, c.magnitude) << c.value;
    }
    SCoefficient coefficient;
    // 4294967296 is 2^32, one more than the largest magnitude even without scaling.
    EXPECT_FALSE(EncodeCoefficient(4294967296.0, &coefficient));
    EXPECT_FALSE(EncodeCoefficient(NAN, &coefficient));
    // Code 6 decodes without scaling, just as code 4 does. Code 3 divides by 256, and 384 / 256 =
    // 1.5.
    EXPECT_EQ(DecodeCoefficient(SCoefficient{6, true, 7}), -7.0);
    EXPECT_EQ(DecodeCoefficient(SCoefficient{3, false, 384}), 1.5);
}

// The size 0x123 is not a multiple of 256, so this block cannot be described by whole pages and
// the extent list is needed.
TEST(ChrBuilder, MemoryBlocksAsExtentListAndWindows) {
    const std::vector<uint8_t> image = Build(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x001000", "size": "0x000123", "read": true, "rom1Emulation": true},
        {"type": 1, "start": "0x002000", "size": "0x000010", "read": true, "write": true},
        {"type": 2, "start": "0x00C000", "size": 2048}]}})");
    const size_t s = SectionAt(image, 0x0100);
    // The section starts with 25 bytes, the mode and 24 bytes of addresses, followed by a 256-byte
    // map.
    ASSERT_EQ(image.size(), s + 25 + 256);
    EXPECT_EQ(image[s], 0);  // map mode 0
    // The type 2 block appears here as a window address and not in the extent list; an unused
    // window reads FF FF FF.
    EXPECT_EQ(Slice(image, s + 1, 6), (std::vector<uint8_t>{0x00, 0xC0, 0x00, 0xFF, 0xFF, 0xFF}));
    // Each extent has seven bytes: attribute, 24-bit start, 24-bit size. For type 0, read is 0x02
    // and ROM1 emulation 0x80; for type 1, read is 0x40 and write 0x20. The attribute 0 at the end
    // closes the list, which is why a type 0 block without flags is refused as a fault.
    EXPECT_EQ(Slice(image, s + 25, 15), (std::vector<uint8_t>{0x82, 0x00, 0x10, 0x00, 0x00, 0x01, 0x23, 0x60,
                                                              0x00, 0x20, 0x00, 0x00, 0x00, 0x10, 0x00}));
}

// An extent takes 7 bytes, so 37 of them need 259 and do not fit the 256-byte list, while whole
// pages of 256 bytes can be mapped at one attribute byte each.
TEST(ChrBuilder, MemoryBlocksAsPageMaps) {
    // 37 blocks of whole pages: too many for the extent list.
    std::string blocks;
    for (int i = 0; i < 36; ++i) {
        // Starting at multiples of 512 with a size of 256 fills just the even pages, leaving a gap
        // after each block. Block 35 starts at 17920, which is page 70.
        blocks += R"({"type": 0, "start": )" + std::to_string(i * 512) + R"(, "size": 256, "read": true}, )";
    }
    // Address 0x010000 is page 256, the first one of the second map, so this block forces a second
    // map to be written.
    blocks += R"({"type": 1, "start": "0x010000", "size": "0x000200", "write": true})";
    const std::vector<uint8_t> image =
        Build(R"({"memoryMap": {"blocks": [)" + blocks + R"(, {"type": 2, "start": 4096, "size": 1024}]}})");
    const size_t s = SectionAt(image, 0x0100);
    ASSERT_EQ(image.size(), s + 25 + 2 * 256);
    EXPECT_EQ(image[s], 2);  // two page maps
    EXPECT_EQ(Slice(image, s + 1, 6), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(image, s + 25, 4), (std::vector<uint8_t>{0x02, 0x00, 0x02, 0x00}));
    // The last type 0 block and the empty page behind it show that the pattern holds up to the
    // end.
    EXPECT_EQ(image[s + 25 + 70], 0x02);
    EXPECT_EQ(image[s + 25 + 71], 0x00);
    // The 512 bytes cover two pages, and the write flag of a type 1 block is 0x20.
    EXPECT_EQ(Slice(image, s + 25 + 256, 3), (std::vector<uint8_t>{0x20, 0x20, 0x00}));
}

// The type 3 block is what calls for mode 7 here. In this mode the first two address slots hold
// section offsets of tables instead of window addresses: 25 + 256 = 281 = 0x119, and 281 + 8 = 289
// = 0x121.
TEST(ChrBuilder, MemoryBlocksInMode7) {
    const std::vector<uint8_t> image = Build(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": 16, "size": 32, "write": true},
        {"type": 2, "start": "0x003000", "size": 4, "read": true},
        {"type": 3, "start": "0x005000", "size": "0x000020"}]}})");
    const size_t s = SectionAt(image, 0x0100);
    EXPECT_EQ(image[s], 7);
    // Window table right after the extent list (section offset 281), then the extra-block table.
    EXPECT_EQ(Slice(image, s + 1, 6), (std::vector<uint8_t>{0x00, 0x01, 0x19, 0x00, 0x01, 0x21}));
    EXPECT_EQ(Slice(image, s + 25, 8), (std::vector<uint8_t>{0x01, 0, 0, 16, 0, 0, 32, 0}));
    // Both tables have the same shape, a count and then seven bytes per block, so each is 8 bytes
    // long here. The type 2 block keeps its attribute 0x02 for read, and the type 3 block has no
    // flags and gets 0.
    EXPECT_EQ(Slice(image, s + 281, 16), (std::vector<uint8_t>{1, 0x02, 0x00, 0x30, 0x00, 0, 0, 4, 1, 0x00,
                                                               0x00, 0x50, 0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(image.size(), s + 297);
}

// Mode, windows and page maps can be given directly instead of being worked out from blocks. The
// directory list also sets the order of the sections and may add raw bytes under an identifier
// that is already taken.
TEST(ChrBuilder, MemoryMapSpeltOut) {
    const std::vector<uint8_t> image = Build(R"({"memoryMap": {"mode": 1, "windows": ["0x123456"],
        "pageMaps": [[{"page": 16, "pages": 16, "attribute": 3}, {"page": 32, "pages": 16, "attribute": "0x02"}]]},
        "directory": ["memoryMap", {"id": "0x0100", "hex": "09"}]})");
    const size_t s = SectionAt(image, 0x0100);
    ASSERT_EQ(image.size(), s + 25 + 256 + 1);
    EXPECT_EQ(Slice(image, s, 7), (std::vector<uint8_t>{1, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}));
    // Both edges of each run are checked: pages 16 to 31 carry attribute 3, pages 32 to 47
    // attribute 2, and the neighbours 15 and 48 stay 0.
    EXPECT_EQ(image[s + 25 + 15], 0);
    EXPECT_EQ(image[s + 25 + 16], 3);
    EXPECT_EQ(image[s + 25 + 31], 3);
    EXPECT_EQ(image[s + 25 + 32], 2);
    EXPECT_EQ(image[s + 25 + 47], 2);
    EXPECT_EQ(image[s + 25 + 48], 0);
    // The second entry with the same identifier is a raw section after the first.
    EXPECT_EQ(image[27], 2);
    // The map section starts at 28 + 2 * 4 = 36 and is 281 bytes long, so the raw section begins
    // at 317 = 0x13D.
    EXPECT_EQ(Slice(image, 32, 4), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x3D}));
    EXPECT_EQ(image.back(), 9);
}

// All names come first as one block of 8-byte fields, and the table bodies follow in the same
// order. The bodies differ in length, so the second can be found only through the size of the
// first.
TEST(ChrBuilder, LinearizationBodiesFollowTheNames) {
    const std::vector<uint8_t> image = Build(R"({"linearizationTables": [
        {"name": "FIRST", "twoByteEntries": true, "subtables": [{"spacing": 10, "entries": [1, 2, 3]},
                                                                {"spacing": 20, "entries": [4, 5, 6, 258]}]},
        {"name": "SECOND", "subtables": [{"spacing": 1, "entries": [5, 240]}]}]})");
    const size_t s = SectionAt(image, 0x0400);
    EXPECT_EQ(image[s], 2);
    EXPECT_EQ(Slice(image, s + 1, 16), Text("FIRST   SECOND  "));
    // First body: 1 + 4 + 14 = 19 bytes.
    EXPECT_EQ(Slice(image, s + 17, 19),
              (std::vector<uint8_t>{0x05, 10, 3, 20, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2}));
    // With one-byte entries the flag is clear, so a single subtable gives 0x02. The body starts at
    // 17 + 19 = 36.
    EXPECT_EQ(Slice(image, s + 36, 5), (std::vector<uint8_t>{0x02, 1, 2, 5, 240}));
    EXPECT_EQ(image.size(), s + 41);
}

// Spaces between hexadecimal digits are accepted. A block without code still has its address and a
// length of 0, so the total is 1 + 5 + 3 + 5 = 14 bytes.
TEST(ChrBuilder, CommunicationSubroutineBlocks) {
    const std::vector<uint8_t> image = Build(R"({"communicationSubroutines": [
        {"destination": "0x008200", "code": "86 01 39"}, {"destination": 1, "code": ""}]})");
    const size_t s = SectionAt(image, 0x0500);
    EXPECT_EQ(Slice(image, s, 14),
              (std::vector<uint8_t>{2, 0x00, 0x82, 0x00, 0x00, 0x03, 0x86, 0x01, 0x39, 0, 0, 1, 0, 0}));
    EXPECT_EQ(image.size(), s + 14);
}

// A reference takes two bytes: 0x80 for a parameter or 0x00 for a status indicator, then a number
// counted from 1. The status indicator with a label of spaces is left out of the count, so S2 is
// number 2, whereas the parameter with the empty label is counted, so P3 is number 3.
TEST(ChrBuilder, AssignmentReferences) {
    const std::vector<uint8_t> image = Build(R"({
        "statusIndicators": [{"label": "S1"}, {"label": "  "}, {"label": "S2"}, {"label": "S3"}],
        "parameters": [{"label": "P1"}, {"label": ""}, {"label": "P3"}],
        "analogBarGraph": ["P3", "S3", "", {"parameter": 2}, {"statusIndicator": 9}, {"hex": "4105"}, "S1"],
        "cibAssignments": {"gpibTalkListenAddress": 12, "lists": [{"name": "ONE", "assignments": ["P1", "S2"]},
                                                                  {"name": "TWO", "assignments": ["S1"]}]}})");
    const size_t bar = SectionAt(image, 0xD200);
    // An empty string leaves a gap of two zero bytes. A number given directly is not checked
    // against the indicators present, so 9 passes with four of them, and a hex entry is copied as
    // it is. Unused places up to 20 bytes are zero.
    EXPECT_EQ(Slice(image, bar, 20), (std::vector<uint8_t>{0x80, 3, 0x00, 3, 0, 0, 0x80, 2, 0x00, 9,
                                                           0x41, 5, 0x00, 1, 0, 0, 0,    0, 0,    0}));
    const size_t cib = SectionAt(image, 0xC000);
    // Number of lists, then the talk and listen address; each list follows as an 8-byte name, a
    // count and its references.
    std::vector<uint8_t> expected = {2, 12};
    for (uint8_t b : Text("ONE     ")) expected.push_back(b);
    expected.insert(expected.end(), {2, 0x80, 1, 0x00, 2});
    for (uint8_t b : Text("TWO     ")) expected.push_back(b);
    expected.insert(expected.end(), {1, 0x00, 1});
    EXPECT_EQ(Slice(image, cib, expected.size()), expected);
}

// These sections have a fixed number of places, so missing entries are filled in and later ones
// keep their position.
TEST(ChrBuilder, FixedAssignmentSections) {
    const std::vector<uint8_t> image = Build(R"({
        "parameters": [{"label": "P1"}],
        "analogConversionModule": ["P1"],
        "statusAssignmentScreens": [{"name": "MAIN", "assignments": ["", "P1"]}, {}, {"name": "LAST"}],
        "parameterAssignmentAreas": [[], [], [], ["P1"]]})");
    const size_t acm = SectionAt(image, 0xA000);
    EXPECT_EQ(Slice(image, acm, 16),
              (std::vector<uint8_t>{0x80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const size_t screens = SectionAt(image, 0xD000);
    // The names lie together ahead of the assignments, 72 bytes in fields of 8. The unnamed second
    // screen takes a blank field, which puts LAST at offset 16.
    EXPECT_EQ(Slice(image, screens, 72), Text("MAIN            LAST" + std::string(52, ' ')));
    EXPECT_EQ(Slice(image, screens + 72, 4), (std::vector<uint8_t>{0, 0, 0x80, 1}));
    const size_t areas = SectionAt(image, 0xD100);
    // An area has 20 bytes, so the fourth starts at 60; the two bytes before it are the end of the
    // empty third area. Four areas make up the 80 bytes checked below.
    EXPECT_EQ(Slice(image, areas + 58, 4), (std::vector<uint8_t>{0, 0, 0x80, 1}));
    EXPECT_EQ(image.size(), areas + 80);
}

// Spot checks at offsets spread over the section, chosen to show the stride of each repeated part.
// A change in the size of any earlier part moves the later offsets.
TEST(ChrBuilder, GeneralSectionLayout) {
    const std::vector<uint8_t> image = Build(R"({"general": {
        "functionCodeAddress": "0x010203", "besType": 4, "presencePattern": "0xBEEF", "targetProgramLabel": "PROG",
        "targetProductLabel": "EC", "processorType": -2, "b1AssertedHigh": true, "romdisAssertedHigh": true,
        "contentsOf3FFFF": 170,
        "triggers": [{}, {"channelAddress": "0x00F000", "segmentIdentifierValueAddress": 5, "onRead": true,
                          "fromMappedWrite": true, "segments": [{}, {}, {"name": "SEG2", "value": 99}]}],
        "slewRefreshTrigger": "SEG2", "cibBlockModeTrigger": {"trigger": 3, "mask": "0x28"},
        "malfunctionMatchValue": 255, "resetStatusByte": 1, "ramEditBufferSize": 512,
        "userSubroutines": [{"name": "A", "startAddress": 7, "executionTimeout": -1}, {"name": "B"}],
        "externalDataBlockTransfer": {"trigger": {"trigger": 1, "segment": 2}, "numberOfParameters": 3},
        "ramEditBlocks": [{"start": 1, "size": 2}]}})");
    const size_t g = SectionAt(image, 0xF000);
    ASSERT_EQ(image.size(), g + 866);
    EXPECT_EQ(Slice(image, g, 4), (std::vector<uint8_t>{0x01, 0x02, 0x03, 4}));
    EXPECT_EQ(Slice(image, g + 7, 2), (std::vector<uint8_t>{0xBE, 0xEF}));
    EXPECT_EQ(Slice(image, g + 12, 10), Text("PROG      "));
    EXPECT_EQ(Slice(image, g + 23, 4), Text("EC  "));
    // The processor type is a signed byte, -2 = 0xFE, and the two flags asserted high share the
    // byte after it.
    EXPECT_EQ(Slice(image, g + 27, 2), (std::vector<uint8_t>{0xFE, 0x05}));
    EXPECT_EQ(image[g + 32], 170);
    // Trigger records are 7 bytes long and start at 33, so this is the second one: channel
    // address, identifier address and a byte in which the two flags give 0x06.
    EXPECT_EQ(Slice(image, g + 40, 7), (std::vector<uint8_t>{0x00, 0xF0, 0x00, 0x00, 0x00, 0x05, 0x06}));
    // Segment values start at 33 + 8 * 7 = 89, with 8 bytes per trigger; this is trigger 1,
    // segment 2.
    EXPECT_EQ(image[g + 89 + 8 + 2], 99);
    // The names start at 89 + 64 = 153, with 64 bytes per trigger and 8 per name.
    EXPECT_EQ(Slice(image, g + 153 + 64 + 16, 8), Text("SEG2    "));
    // A trigger reference is the trigger number and a mask of segments. The name SEG2 is found as
    // segment 2 of trigger 1, which gives the mask 1 << 2 = 0x04; the reference below gives its
    // mask outright.
    EXPECT_EQ(Slice(image, g + 665, 2), (std::vector<uint8_t>{1, 0x04}));
    EXPECT_EQ(Slice(image, g + 669, 2), (std::vector<uint8_t>{3, 0x28}));
    EXPECT_EQ(image[g + 689], 255);
    EXPECT_EQ(image[g + 692], 2);
    std::vector<uint8_t> subroutine = {0, 0, 7};
    for (uint8_t b : Text("A       ")) subroutine.push_back(b);
    subroutine.insert(subroutine.end(), {0xFF, 0xFF});
    // A subroutine takes 13 bytes: start address, name and a 16-bit timeout, where -1 is stored as
    // FF FF. Two of them end at 693 + 26 = 719.
    EXPECT_EQ(Slice(image, g + 693, 13), subroutine);
    // With two subroutines the external data block transfer record is at 719.
    EXPECT_EQ(Slice(image, g + 719, 3), (std::vector<uint8_t>{1, 0x04, 3}));
    EXPECT_EQ(image[g + 841], 1);
    EXPECT_EQ(Slice(image, g + 848, 2), (std::vector<uint8_t>{0x02, 0x00}));
    // A count, then a 24-bit start and a 24-bit size, which end the section at 859 + 7 = 866.
    EXPECT_EQ(Slice(image, g + 859, 7), (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 2}));
}

// The directory can be made to disagree with the content on purpose: the count 9 is written
// although there are four entries, and an entry with an explicit offset adds no bytes of its own.
TEST(ChrBuilder, DirectoryEscapesAndTruncation) {
    const std::vector<uint8_t> image = Build(R"({
        "header": {"directoryCount": 9},
        "semaphores": {"slewRefreshCounterAddress": "0xABCDEF"},
        "directory": [{"id": "0x0300", "offset": 0}, {"id": "0x0300", "hex": "01 41"}, "semaphores",
                      {"id": "0xF000", "offset": "0xFFFF"}],
        "truncate": 48})");
    EXPECT_EQ(image[27], 9);
    // Four entries end at 28 + 16 = 44. The two raw bytes go there, and the semaphores follow at
    // 46.
    EXPECT_EQ(Slice(image, 28, 16), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 44, 0x06,
                                                          0x00, 0x00, 46, 0xF0, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(image, 44, 4), (std::vector<uint8_t>{0x01, 0x41, 0xAB, 0xCD}));
    // Uncut, the image would be 46 + 8 = 54 bytes long; the cut keeps the first two bytes of the
    // address 0xABCDEF.
    EXPECT_EQ(image.size(), 48u);  // cut inside the semaphore section
}

// The message may be just the beginning of the full one, as the test compares only that many
// characters.
struct SErrorCase {
    std::string description;
    std::string message;
};

TEST(ChrBuilder, FaultsNameTheField) {
    // The raw section has 70000 bytes. The semaphores are not listed in the directory but still
    // get an entry after it, so they would start at 28 + 8 + 70000 = 70036, more than the 65535 a
    // directory offset can hold.
    const std::string huge =
        R"({"directory": [{"id": 1, "hex": ")" + std::string(2 * 70000, '0') + R"("}], "semaphores": {}})";
    // The expected text starts with the path of the field, with array indexes counted from 0, so
    // it leads straight to the place in the description. Faults that concern the whole description
    // have no path.
    const SErrorCase cases[] = {
        {R"({"parameters": [{}, {}, {}, {"label": "123456789"}]})",
         "parameters[3].label: longer than 8 characters"},
        {R"({"statusIndicators": [{"bit": 8}]})", "statusIndicators[0].bit: 8 is out of range 0 to 7"},
        {R"({"statusIndicators": [{"lable": "X"}]})", "statusIndicators[0].lable: unknown field"},
        {R"({"chipSelects": [{"start": "0x1000000"}]})",
         "chipSelects[0].start: 0x1000000 is out of range 0x0 to 0xFFFFFF"},
        {R"({"chipSelects": [{"start": "12z"}]})", "chipSelects[0].start: expected an integer, got \"12z\""},
        {R"({"chipSelects": [{"upperByteUsed": "yes"}]})",
         "chipSelects[0].upperByteUsed: expected true or false"},
        {R"({"memoryMap": {"blocks": [{"type": 0}]}})",
         "memoryMap.blocks[0]: a block of type 0 needs at least one flag (an attribute of 0 ends the map)"},
        {R"({"memoryMap": {"blocks": [{"type": 1, "read": true}, {"type": 0, "read": true}]}})",
         "memoryMap.blocks[1].type: blocks are numbered type 0 first, then types 1, 2 and 3"},
        {R"({"memoryMap": {"blocks": [{"type": 2, "autodownload": true}]}})",
         "memoryMap.blocks[0]: only blocks of type 0 have autodownload, write protect, A/B compare or ROM1 "
         "emulation"},
        {R"({"memoryMap": {"mode": 9, "pageMaps": [[]]}})",
         "memoryMap.pageMaps: map mode 9 has no page maps"},
        {R"({"memoryMap": {"mode": 2, "pageMaps": [[], [], []]}})",
         "memoryMap.pageMaps: more than 2 entries"},
        {R"({"parameters": [{"display": {"a": 1e10}}]})",
         "parameters[0].display.a: too large for a scaled coefficient (at most 4294967295)"},
        {R"({"parameters": [{"display": {"table": "NOPE"}}]})",
         "parameters[0].display.table: no linearization table named \"NOPE\""},
        {R"({"analogBarGraph": ["NOBODY"]})",
         "analogBarGraph[0]: no parameter or status indicator is labelled \"NOBODY\""},
        {R"({"statusIndicators": [{"displaySegment": "X"}]})",
         "statusIndicators[0].displaySegment: no trigger has a segment named \"X\""},
        {R"({"general": {"triggers": [{"segments": [{"name": "A"}]}]},
             "parameters": [{"dataAcquisitionSegments": ["A", "B"]}]})",
         "parameters[0].dataAcquisitionSegments[1]: no trigger has a segment named \"B\""},
        {R"({"general": {"triggers": [{"segments": [{"name": "A"}]}, {"segments": [{"name": "B"}]}]},
             "statusIndicators": [{"trigger": 1, "displaySegment": "A"}]})",
         "statusIndicators[0].displaySegment: trigger 1 has no segment named \"A\""},
        {R"({"general": {"triggers": [{"segments": [{"name": "A"}]}, {"segments": [{"name": "B"}]}]},
             "statusIndicators": [{"displaySegment": "A", "dataAcquisitionSegments": ["B"]}]})",
         "statusIndicators[0]: no trigger has segments of these names (displaySegment, "
         "dataAcquisitionSegments)"},
        {R"({"statusIndicators": [{"trigger": 8}]})",
         "statusIndicators[0].trigger: 8 is out of range 0 to 7"},
        {R"({"general": {"slewRefreshTrigger": "NONE"}})",
         "general.slewRefreshTrigger: no trigger has a segment named \"NONE\""},
        {R"({"header": {"codeName": "Q5382\tREV"}})",
         "header.codeName: holds a character that is not printable ASCII; give such bytes as {\"hex\": "
         "\"...\"}"},
        {R"({"header": {"codeName": "Q5382REVX"}})",
         "header.codeName: \"Q5382REVX\" is not a code name that readers open; use \"Q5382REVV\", "
         "\"Q5382REVU\" or \"Q5382REVT\""},
        {R"({"header": {"codeName": {"hex": "71 35 33 38 32 72 65 76 76 01"}}})",
         "header.codeName: \"q5382revv\\x01\" is not a code name that readers open"},
        {R"({"header": {"codeName": " Q5382REVV"}})", "header.codeName: \" Q5382REVV\" is not a code name"},
        {R"({"communicationSubroutines": [{"code": "0G"}]})",
         "communicationSubroutines[0].code: 'G' is not a hexadecimal digit"},
        {R"({"communicationSubroutines": [{"code": "012"}]})",
         "communicationSubroutines[0].code: odd number of hexadecimal digits"},
        {R"({"general": {"userSubroutines": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}]}})",
         "general.userSubroutines: more than 10 entries"},
        {R"({"general": {"colour": 1}})", "general.colour: unknown field"},
        {R"({"truncate": 100})", "truncate: longer than the image (28 bytes)"},
        {R"({"directory": ["nosuch"]})", "directory[0]: \"nosuch\" is not a section"},
        {R"({"directory": ["general"]})", "directory[0]: the description has no general"},
        {huge, "semaphores: starts at image offset 70036, beyond the 16-bit offsets of the directory"},
        {"[]", "the description is not a JSON object"},
        {R"({"parameters": )", "not valid JSON: parse error at line 1, column 16"},
    };
    for (const SErrorCase& c : cases) {
        // The image is filled beforehand to show that a failed build leaves the caller's vector
        // untouched.
        std::vector<uint8_t> image = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(BuildImage(c.description, &image, &error)) << c.message;
        // Comparing the beginning alone leaves out the rest of the JSON parser's message, whose
        // wording belongs to that library.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3})) << c.message;
    }
}

// Writes a file and reads it back through the Morlin functions, so the container is checked as
// well as the image. Uncut the image has 28 + 4 + 1 + 39 = 72 bytes, and truncate shortens it to
// 60.
TEST(ChrBuilder, FileHoldsTheImageAsItsFirstDataBlock) {
    const std::string description =
        R"({"parameters": [{"label": "RPM", "address": "0x123456"}], "truncate": 60})";
    const test_support::TempDirectory folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.File("image.chr");
    std::string error;
    ASSERT_TRUE(BuildFile(description, file, &error)) << error;
    void* set = MorlinFileOpen(file.c_str());
    // Fatal, so the calls below, and MorlinClose at the end, are not made with a null handle.
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetMorlinNumberofDataBlocks(set), 1);
    EXPECT_EQ(GetMorlinDataBlockStartAddress(set, 0), 0u);
    // The buffer is larger than the 60 bytes expected, so surplus data would show up in the
    // comparison; it is then cut to the number of bytes the call reports.
    std::vector<uint8_t> stored(100);
    stored.resize(static_cast<size_t>(GetMorlinDataBlockData(set, 0, 0, stored.data(), 100)));
    EXPECT_EQ(stored, Build(description));
    MorlinClose(set);
}

// Covers three outcomes of a failed BuildFile: no new file appears, a file that exists keeps its
// content, and a path that cannot be written is named in the message.
TEST(ChrBuilder, NothingIsWrittenOnAFault) {
    const test_support::TempDirectory folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string fresh = folder.File("fresh.chr");
    std::string error;
    EXPECT_FALSE(BuildFile(R"({"parameters": [{"size": 256}]})", fresh, &error));
    EXPECT_EQ(error, "parameters[0].size: 256 is out of range 0 to 255");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string existing = folder.File("existing.chr");
    test_support::WriteText(existing, "keep me");
    // 128 is one above the largest signed byte, so the fault arises while the section is built,
    // before the file is touched.
    EXPECT_FALSE(BuildFile(R"({"semaphores": {"slewRefreshSemaphoreNumber": 128}})", existing, &error));
    EXPECT_EQ(test_support::ReadText(existing), "keep me");

    // The description is valid here; the write fails because the folder in the path does not
    // exist.
    const std::string unwritable = folder.File("missing/x.chr");
    EXPECT_FALSE(BuildFile("{}", unwritable, &error));
    EXPECT_EQ(error, unwritable + ": cannot be written");
}

}  // namespace
}  // namespace chrtool
