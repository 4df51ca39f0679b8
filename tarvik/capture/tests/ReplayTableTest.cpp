/*
 * Builds a replay table from a small hand-made capture and asks it for answers as a replaying
 * emulator would. Requests are matched by their bytes, and each match moves that request on to its
 * next recorded answer until the last one, which then repeats.
 */
#include "tarvik/capture/ReplayTable.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kRead{0xF4, 0x58, 0x02, 0x00, 0x00, 0xB2};
const Bytes kWrite{0xF4, 0x59, 0x11, 0x00, 0x10, 0x5A, 0x3C};

TEST(ReplayTableTest, TheNthRequestGetsTheNthAnswerAndTheLastRepeats) {
    Capture capture;
    capture.protocol = "aldl";
    capture.frames = {
        {0, CaptureDirection::FromEmulator, {0xF0, 0x56, 0xF4, 0xC6}},  // before any request: no answer
        {1000, CaptureDirection::FromTool, kRead},
        {1800, CaptureDirection::FromEmulator, {0x01}},
        {3000, CaptureDirection::FromTool, kWrite},  // never answered
        {5000, CaptureDirection::FromTool, kRead},
        {5100, CaptureDirection::FromEmulator, {0x02}},
        {5300, CaptureDirection::FromEmulator, {0x03}},
    };
    CReplayTable table(capture);
    // Three request frames but two different ones, as kRead occurs twice.
    EXPECT_EQ(table.RequestCount(), 2u);

    const CReplayTable::Answer* first = table.Next(kRead);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].bytes, Bytes{0x01});
    EXPECT_EQ((*first)[0].delayMicroseconds, 800u);

    for (int again = 0; again < 3; ++again) {
        const CReplayTable::Answer* later = table.Next(kRead);
        ASSERT_NE(later, nullptr);
        ASSERT_EQ(later->size(), 2u);
        EXPECT_EQ((*later)[0].bytes, Bytes{0x02});
        // Delays count from the request, not from the previous frame: 5300 - 5000 = 300.
        EXPECT_EQ((*later)[1].delayMicroseconds, 300u);
    }

    const CReplayTable::Answer* unanswered = table.Next(kWrite);
    ASSERT_NE(unanswered, nullptr);
    EXPECT_TRUE(unanswered->empty());
    // A request the capture lacks gives null, whereas a recorded one without an answer gives an
    // empty list.
    EXPECT_EQ(table.Next({0xF4, 0x57, 0x01, 0x00, 0xB4}), nullptr);
}

}  // namespace
}  // namespace tarvik
