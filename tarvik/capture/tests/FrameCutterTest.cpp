/*
 * Feeds byte streams to the frame cutter in writes of different sizes and compares the frames that
 * come out. The cutter keeps an unfinished frame between calls of Take, so the result must not
 * depend on where a write ends. The later tests cover the two other ways bytes leave that stream:
 * interface answers announced by ExpectEcho are skipped, and Expire hands over a frame that
 * stopped halfway.
 */
#include "tarvik/capture/FrameCutter.h"

#include <gtest/gtest.h>

#include "tarvik/capture/tests/CaptureFrames.h"

namespace tarvik {
namespace {

using namespace capture_test;

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Feeds the bytes in writes of `chunk` bytes (0: all at once) and collects the frames.
std::vector<Bytes> Cut(CFrameCutter& cutter, const Bytes& bytes, size_t chunk) {
    std::vector<Bytes> frames;
    const size_t step = chunk == 0 ? bytes.size() : chunk;
    for (size_t at = 0; at < bytes.size(); at += step) {
        // The last write may be shorter than the step, hence the min. The cutter is the caller's,
        // so what it still holds after the last write can be checked there.
        for (Bytes& frame : cutter.Take(bytes.data() + at, std::min(step, bytes.size() - at))) {
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

TEST(FrameCutterTest, FramesAreCutByEachProtocolsFraming) {
    const Bytes aldlRead = Aldl({0x02, 0x10, 0x00});
    const Bytes aldlAnswer = Aldl({0x11, 0x00});
    // The two request forms differ in where the length stands: here the first byte holds it (0x81,
    // one data byte), while Kw2000 builds 0x80 with a length byte of its own.
    const Bytes kwStart{0x81, 0x11, 0xF1, 0x81, 0x04};
    const Bytes kwRead = Kw2000({0x23, 0x00, 0x10, 0x00, 0x04});
    const Bytes c2Connect = Class2FromEmulator({0x50, 0x02});
    const Bytes c2Setup{'C', '1', '\r'};
    const struct {
        const char* name;
        Protocol protocol;
        CaptureDirection direction;
        Bytes bytes;
        std::vector<Bytes> frames;
    } cases[] = {
        {"aldl two frames",
         kProtocolAldl,
         CaptureDirection::FromTool,
         Joined({aldlRead, aldlAnswer}),
         {aldlRead, aldlAnswer}},
        {"kw2000 wake-up byte dropped",
         kProtocolKw2000,
         CaptureDirection::FromTool,
         Joined({{0x00}, kwStart, kwRead}),
         {kwStart, kwRead}},
        {"class2 commands",
         kProtocolClass2,
         CaptureDirection::FromEmulator,
         Joined({c2Setup, {'C', 'B', '\r'}, c2Connect}),
         {c2Setup, {'C', 'B', '\r'}, c2Connect}},
        {"class2 receive forms",
         kProtocolClass2,
         CaptureDirection::FromTool,
         Joined({Class2FromTool({0x10, 0x02}), Class2FromTool({0x23, 0x00, 0x20, 0x00, 0x04})}),
         {Class2FromTool({0x10, 0x02}), Class2FromTool({0x23, 0x00, 0x20, 0x00, 0x04})}},
    };
    for (const auto& row : cases) {
        // Whole, byte by byte, and in threes, which lets one write hold the dropped wake-up byte
        // together with the start of the next frame.
        for (const size_t chunk : {0u, 1u, 3u}) {
            CFrameCutter cutter(row.protocol, row.direction);
            EXPECT_EQ(Cut(cutter, row.bytes, chunk), row.frames) << row.name << ", writes of " << chunk;
            // Nothing may be left over, or the next frame on the line would be cut from the wrong
            // start.
            EXPECT_FALSE(cutter.HasPartial()) << row.name;
        }
    }
}

TEST(FrameCutterTest, TheInterfacesAnswersToCommandsAreNoFrames) {
    CFrameCutter tool(kProtocolClass2, CaptureDirection::FromTool);
    const Bytes command = Class2FromEmulator({0x50, 0x02});
    // The skipped lengths add up over the calls: 7 bytes for the transmit and 3 for CB, so the
    // tool's message starts at byte 10. In writes of 2, the fourth write holds the end of the
    // first answer and the start of the second.
    tool.ExpectEcho(CFrameCutter::InterfaceEchoLength(command));
    tool.ExpectEcho(CFrameCutter::InterfaceEchoLength({'C', 'B', '\r'}));
    const Bytes request = Class2FromTool({0x23, 0x00, 0x20, 0x00, 0x04});
    // The 7 command bytes come back for the transmit, 3 bytes for CB, then the tool's message.
    const Bytes bytes = Joined({Bytes(command.begin(), command.begin() + 7), {0x01, 0x02, 0x03}, request});
    EXPECT_EQ(Cut(tool, bytes, 2), std::vector<Bytes>{request});
}

TEST(FrameCutterTest, AFrameThatStopsComingIsGivenUpAsItCame) {
    CFrameCutter cutter(kProtocolAldl, CaptureDirection::FromTool);
    const Bytes read = Aldl({0x02, 0x10, 0x00});
    // The second byte, 0x58, announces three data bytes and so a frame of 6; after 4 bytes the
    // cutter must still wait.
    EXPECT_TRUE(cutter.Take(read.data(), 4).empty());
    EXPECT_TRUE(cutter.HasPartial());
    EXPECT_EQ(cutter.Expire(), Bytes(read.begin(), read.begin() + 4));
    EXPECT_FALSE(cutter.HasPartial());
    // The same frame sent whole is cut correctly, which shows that Expire left none of the 4 old
    // bytes behind.
    EXPECT_EQ(cutter.Take(read.data(), read.size()), std::vector<Bytes>{read});
}

}  // namespace
}  // namespace tarvik
