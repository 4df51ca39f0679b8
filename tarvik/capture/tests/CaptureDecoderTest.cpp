/*
 * Checks how captured frames are put into words, as a line of text and as JSON. The first test
 * runs a table of frames from the three protocols through Meaning, which decodes a frame and cuts
 * the line down to its description. The second compares one frame's complete output in both forms,
 * including the time, direction and bytes that Meaning cuts away.
 */
#include "tarvik/capture/CaptureDecoder.h"

#include <gtest/gtest.h>

#include "tarvik/capture/tests/CaptureFrames.h"

namespace tarvik {
namespace {

using namespace capture_test;

constexpr CaptureDirection T = CaptureDirection::FromTool;
constexpr CaptureDirection E = CaptureDirection::FromEmulator;

// Inverting the bits gives a different value whatever the byte was, for example 0x58 becomes 0xA7.
// The frame must not be empty.
Bytes WithBadChecksum(Bytes frame) {
    frame.back() = static_cast<uint8_t>(~frame.back());
    return frame;
}

std::string Meaning(Protocol protocol, CaptureDirection direction, const Bytes& bytes) {
    // The time is 0 so that the front of the line has a known width: "0.000000", a space, the
    // direction letter and a space make 11 characters. A time of ten seconds or more would shift
    // the cut.
    const CaptureFrame frame{0, direction, bytes};
    // The last separator is searched for, so the cut falls just before the bytes; the length
    // passed to substr is its position less the 11 characters skipped.
    const std::string line = DecodedLine(frame, DecodeFrame(protocol, frame));
    // Without the time and direction in front and the bytes behind.
    return line.substr(11, line.rfind(" | ") - 11);
}

// The numbers in the expected text can be traced in the bytes. The ALDL read 02 1F C0 carries only
// an address and is still described with length 64, and its answer has 65 bytes, the mode and 64
// of data. The Class 2 upload request has its length first: 02 58 is 600, then 00 10 00 is address
// 0x1000. A frame with a wrong checksum keeps its description and gets the mismatch added behind
// it.
TEST(CaptureDecoderTest, FramesAreReadInTheirProtocolsTerms) {
    // Length 00 02, address 00 20 00, data AA BB, and a sum in the last two bytes: the bytes from
    // 0x01 to 0xBB add up to 0x0188.
    Bytes upload{0x36, 0x01, 0x00, 0x02, 0x00, 0x20, 0x00, 0xAA, 0xBB, 0x01, 0x88};
    const struct {
        Protocol protocol;
        CaptureDirection direction;
        Bytes bytes;
        const char* meaning;
    } cases[] = {
        {kProtocolAldl, E, {0xF0, 0x56, 0xF4, 0xC6}, "handshake announcement"},
        {kProtocolAldl, T, {0xF4, 0x56, 0x08, 0xAE}, "handshake connect"},
        {kProtocolAldl, T, Aldl({0x02, 0x1F, 0xC0}), "request read address=0x1FC0 length=64"},
        {kProtocolAldl, E, Aldl(Bytes(65, 0x02)), "positive read length=64"},
        {kProtocolAldl, T, Aldl({0x11, 0x01, 0x00, 0x5A}), "request write address=0x0100 length=1"},
        {kProtocolAldl, T, Aldl({0x0D, 0x01}), "request security access (seed request)"},
        {kProtocolAldl, E, Aldl({0x0D, 0x02, 0xCC}), "positive security access (key refused)"},
        {kProtocolAldl, T, Aldl({0x42, 0x00}), "unknown"},
        {kProtocolAldl, T, WithBadChecksum(Aldl({0x02, 0x00, 0x00})),
         "request read address=0x0000 length=64 CHECKSUM MISMATCH"},
        {kProtocolKw2000, T, {0x81, 0x11, 0xF1, 0x81, 0x04}, "handshake start communication"},
        {kProtocolKw2000, E, {0x83, 0xF1, 0x11, 0xC1, 0xEF, 0x8F, 0xC4}, "handshake start communication"},
        {kProtocolKw2000, T, Kw2000({0x23, 0x00, 0x10, 0x00, 0x04}),
         "request read memory by address address=0x1000 length=4"},
        {kProtocolKw2000, E, Kw2000({0x63, 1, 2, 3, 4}, 0xF1, 0x11),
         "positive read memory by address length=4"},
        {kProtocolKw2000, E, Kw2000({0x7F, 0x23, 0x31}, 0xF1, 0x11),
         "negative read memory by address code=0x31 (request out of range)"},
        {kProtocolKw2000, E, Kw2000({0x7F, 0x27, 0x33}, 0xF1, 0x11),
         "negative security access code=0x33 (security access denied)"},
        {kProtocolKw2000, E, Kw2000({0x7F, 0x99, 0x12}, 0xF1, 0x11),
         "negative service 99 code=0x12 (sub-function not supported or invalid format)"},
        {kProtocolKw2000, E, Kw2000({0x67, 0x02, 0x34}, 0xF1, 0x11),
         "positive security access (key accepted)"},
        {kProtocolKw2000, T, Kw2000({0x3E}), "keep-alive tester present"},
        {kProtocolKw2000, T, Kw2000({0x99, 0x01}), "unknown"},
        {kProtocolKw2000, T, WithBadChecksum(Kw2000({0x3E})), "keep-alive tester present CHECKSUM MISMATCH"},
        {kProtocolClass2, E, {'C', '1', '\r'}, "interface C1"},
        {kProtocolClass2, T, Class2FromTool({0x10, 0x02}), "handshake connect"},
        {kProtocolClass2, E, Class2FromEmulator({0x50, 0x02}), "handshake connect"},
        {kProtocolClass2, T, Class2FromTool({0x23, 0x00, 0x20, 0x00, 0x04}),
         "request read memory address=0x2000 length=4"},
        {kProtocolClass2, E, Class2FromEmulator({0x7F, 0x23, 0x00, 0x20, 0x00, 0x04, 0x31}),
         "negative read memory code=0x31 (request out of range)"},
        {kProtocolClass2, T, Class2FromTool({0x35, 0x02, 0x58, 0x00, 0x10, 0x00}),
         "request request upload address=0x1000 length=600"},
        {kProtocolClass2, E, Class2FromEmulator(upload), "request transfer data address=0x2000 length=2"},
        {kProtocolClass2, T, Class2FromTool({0x3F}), "keep-alive tester present"},
        {kProtocolClass2, E, WithBadChecksum(Class2FromEmulator({0x50, 0x02})),
         "handshake connect CHECKSUM MISMATCH"},
    };
    // The rows have no names, so a failure prints the protocol and the bytes to identify its row;
    // EXPECT_EQ lets the remaining rows run.
    for (const auto& row : cases) {
        EXPECT_EQ(Meaning(row.protocol, row.direction, row.bytes), row.meaning)
            << "protocol " << row.protocol << ": " << HexBytes(row.bytes);
    }
}

TEST(CaptureDecoderTest, TextAndJsonCarryTheTimeDirectionAndBytes) {
    // The last two arguments become the second and third bytes of the frame, F1 and 11, as in an
    // answer going to the tester. The closing 58 is the low byte of the sum of the seven bytes
    // before it.
    const CaptureFrame frame{1234567, E, Kw2000({0x7F, 0x23, 0x31}, 0xF1, 0x11)};
    const DecodedFrame decoded = DecodeFrame(kProtocolKw2000, frame);
    // The microseconds are shown as seconds with six decimals, and a correct checksum is not
    // mentioned.
    EXPECT_EQ(
        DecodedLine(frame, decoded),
        "1.234567 E negative read memory by address code=0x31 (request out of range) | 80 F1 11 03 7F 23 31 "
        "58");
    // Here the time stays a whole number of microseconds, the code 0x31 is written in decimal as
    // 49, and a correct checksum is stated.
    EXPECT_EQ(
        DecodedJson(frame, decoded),
        "{\"time_us\":1234567,\"direction\":\"E\",\"kind\":\"negative\",\"service\":\"read memory by "
        "address\",\"code\":49,\"code_name\":\"request out of range\",\"checksum_ok\":true,\"bytes\":\"80 "
        "F1 11 03 7F 23 31 58\"}");
}

}  // namespace
}  // namespace tarvik
