/*
 * Checks the text form of a capture both ways. Frames are turned into lines and must parse back
 * unchanged; hand-written texts then probe what the parser accepts and what it refuses.
 * ParseCapture works on a string and takes the file name just for its messages, so most of the
 * tests need no file, and the last one covers the read from disk.
 */
#include "tarvik/capture/CaptureFile.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(CaptureFileTest, FramesReadBackAsWritten) {
    const CaptureFrame frames[] = {
        {0, CaptureDirection::FromTool, {0xF4, 0x57, 0x01, 0x00, 0xB4}},
        {1234567, CaptureDirection::FromEmulator, {0x0A, 0xFF}},
    };
    // The line functions return no line end, so it is added here, as for the frames below.
    std::string text = CaptureHeaderLine("aldl") + "\n";
    for (const CaptureFrame& frame : frames) {
        text += CaptureFrameLine(frame) + "\n";
    }
    EXPECT_EQ(text,
              "# tarvik capture 1 protocol=aldl\n"
              "0 T F4 57 01 00 B4\n"
              "1234567 E 0A FF\n");

    Capture capture;
    std::string error;
    ASSERT_TRUE(ParseCapture(text, "c.txt", &capture, &error)) << error;
    EXPECT_EQ(capture.protocol, "aldl");
    // ASSERT ends the test on a wrong count, because the lines below index into frames.
    ASSERT_EQ(capture.frames.size(), 2u);
    EXPECT_EQ(capture.frames[1].microseconds, 1234567u);
    EXPECT_EQ(capture.frames[1].direction, CaptureDirection::FromEmulator);
    EXPECT_EQ(capture.frames[1].bytes, (std::vector<uint8_t>{0x0A, 0xFF}));
}

TEST(CaptureFileTest, CommentsBlankLinesAndWindowsLineEndsAreTaken) {
    const std::string text =
        "# tarvik capture 1 protocol=kw2000\r\n"
        "\r\n"
        "# a note\n"
        "10 T 81 11 F1 81 04\r\n"
        "20 E 83 F1 11 C1 EF 8F C4";  // no line end: a capture cut short
    Capture capture;
    std::string error;
    ASSERT_TRUE(ParseCapture(text, "c.txt", &capture, &error)) << error;
    EXPECT_EQ(capture.protocol, "kw2000");
    ASSERT_EQ(capture.frames.size(), 2u);
    // All seven bytes of the last line must be there although no LF closes it.
    EXPECT_EQ(capture.frames[1].bytes.size(), 7u);
}

TEST(CaptureFileTest, BadLinesAreNamedByNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "c.txt: empty file, not a capture"},
        {"0 T F4\n", "c.txt line 1: not a capture"},
        {"# tarvik capture 2 protocol=aldl\n", "c.txt line 1: capture format version 2 is not 1"},
        {"# tarvik capture 1\n", "c.txt line 1: the header names no protocol"},
        {"# tarvik capture 1 protocol=aldl\n0 T F4\n1 X F4\n", "c.txt line 3: bad direction 'X' (T or E)"},
        {"# tarvik capture 1 protocol=aldl\n\n-5 T F4\n", "c.txt line 3: bad time '-5'"},
        {"# tarvik capture 1 protocol=aldl\n12ms T F4\n", "c.txt line 2: bad time '12ms'"},
        {"# tarvik capture 1 protocol=aldl\n1 E F4 5\n", "c.txt line 2: bad byte '5'"},
        {"# tarvik capture 1 protocol=aldl\n1 E F4 G1\n", "c.txt line 2: bad byte 'G1'"},
        {"# tarvik capture 1 protocol=aldl\n1 E\n", "c.txt line 2: expected MICROSECONDS DIRECTION HEX"},
    };
    for (const auto& row : cases) {
        Capture capture;
        std::string error;
        EXPECT_FALSE(ParseCapture(row.text, "c.txt", &capture, &error)) << row.text;
        // Compares just as many characters as the row gives, so a message may go on after the
        // expected start.
        EXPECT_EQ(error.substr(0, std::string(row.error).size()), row.error) << row.text;
    }
}

TEST(CaptureFileTest, AMissingFileSaysSo) {
    Capture capture;
    std::string error;
    EXPECT_FALSE(ReadCapture("/nonexistent/folder/c.txt", &capture, &error));
    EXPECT_EQ(error, "cannot read /nonexistent/folder/c.txt: No such file or directory");
}

}  // namespace
}  // namespace tarvik
