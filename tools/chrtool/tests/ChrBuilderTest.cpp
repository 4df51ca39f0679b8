// The builder's encodings, byte by byte, for small descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "morlin.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/Coefficient.h"

namespace chrtool {
namespace {

std::vector<uint8_t> Build(const std::string& json) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(BuildImage(json, &image, &error)) << error;
    return image;
}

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
    for (size_t i = 0; i < image[27]; ++i) {
        if ((image[28 + 4 * i] << 8 | image[29 + 4 * i]) == id) {
            return image[30 + 4 * i] << 8 | image[31 + 4 * i];
        }
    }
    ADD_FAILURE() << "no section " << id;
    return 0;
}

TEST(ChrBuilder, EmptyDescriptionIsAHeaderWithoutSections) {
    const std::vector<uint8_t> image = Build("{}");
    std::vector<uint8_t> expected = Text("Q5382REVV ");
    expected.push_back(0);                       // revision
    const std::vector<uint8_t> blanks(16, ' ');  // uniqueness identifier
    expected.insert(expected.end(), blanks.begin(), blanks.end());
    expected.push_back(0);  // directory count
    EXPECT_EQ(image, expected);
}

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
    EXPECT_EQ(Slice(image, 36, 9), (std::vector<uint8_t>{1, 3, 0x12, 0x34, 0x56, 0x00, 0x10, 0x00, 0x10}));
    EXPECT_EQ(image.size(), 45u + 8u);
}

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
    first.insert(first.end(), {0x00, 0xAB, 0xCD, 0x5 | 0x08 | 2 << 5, 0x42, 0x08});
    EXPECT_EQ(Slice(image, s + 1, 14), first);
    std::vector<uint8_t> second = Text("FAN     ");
    second.insert(second.end(), {0x00, 0x00, 0x10, 0x10, 0x00, 0x00});
    EXPECT_EQ(Slice(image, s + 15, 14), second);
}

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
    rpm.insert(rpm.end(),
               {0x00, 0x12, 0x34, 2, 1, 0x28, 0x01, 0x01 | 3 << 1 | 0x10,
                // display: mode, format (A code 1; B negative, code 0), A = 1.5 * 2^24, B = 0.25 * 2^32
                4, 0x18, 0x01, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 2,
                // analog: A = 3 exactly at 2^-24 (3 * 2^24), B = 0 at 2^-32
                2, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 0});
    EXPECT_EQ(Slice(image, s + 1, 39), rpm);
    std::vector<uint8_t> idle = Text("IDLE    ");
    idle.insert(
        idle.end(),
        {0, 0,    0,    1, 0, 0, 0, 0, 0, 0x00, 0, 0,    0,    0,    0,    0,    0,    0,
         0, 0,    0x00, 0, 0, 0, 0, 0, 0, 0,    0, 0,    1,    0xFF, 0xFE, 0x01, 0x2C, 0x80 | 9 << 3 | 5,
         1, 0x1E, 0x01, 0, 0, 0, 0, 0, 0, 7,    2, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(Slice(image, s + 40, 61), idle);
    EXPECT_EQ(Slice(image, s + 101, 8), Text("LAST    "));
}

}  // namespace
}  // namespace chrtool
