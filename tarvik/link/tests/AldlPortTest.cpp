/*
 * Checks how ALDL frames are recognised by their length byte and how the port's connection
 * handshake runs on a scripted line. The callback tests call the completeness rule directly,
 * without a port. The connection tests script a tool that reacts to what the port writes, let
 * Connect() run and compare the recorded writes. The tool has to be set before Connect(), which
 * opens the line itself and either answers the tool or gives up within the one call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/AldlPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CAldlCallback;
using tarvik::CAldlPort;
using tarvik::CRs232Port;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The second byte is 0x55 plus the number of data bytes, and the last brings the sum to zero
// modulo 256: F0 + 56 + F4 + C6 = 0x300.
const Bytes kAnnouncement{0xF0, 0x56, 0xF4, 0xC6};
const Bytes kConnectFrame{0xF4, 0x56, 0x08, 0xAE};

// A frame's whole length is its second byte less 0x52, so 0x57 gives 5. The result is that length,
// not the count passed in: seven bytes holding a frame and the beginning of another still give 5.
TEST(AldlCallbackTest, AFrameIsCompleteWhenItsLengthByteIsReached) {
    struct Row {
        Bytes bytes;
        unsigned count;
        unsigned expected;
    };
    const Row rows[] = {
        {{0xF4, 0x57, 0x01, 0x00, 0xB4}, 4, 0},
        {{0xF4, 0x57, 0x01, 0x00, 0xB4}, 5, 5},
        {{0xF4, 0x57, 0x01, 0x00, 0xB4, 0xF4, 0x57}, 7, 5},
        {{0xF4}, 1, 0},
        {{0xAA}, 1, 0},
        {{0xF4, 0x53}, 2, 1},
        {{0xF4, 0x55, 0xB7}, 2, 0},
        {{0xF4, 0x55, 0xB7}, 3, 3},
        {{0xF4, 0x52}, 2, 0},              // length 0 is never complete
        {{0xF4, 0x00, 0x00, 0x00}, 4, 0},  // a negative length never completes
        {{0xF4, 0x51, 1, 2, 3, 4, 5, 6}, 8, 0},
        {{0xF4, 0xAA}, 2, 0},
    };
    CAldlCallback test;
    for (const Row& row : rows) {
        EXPECT_EQ(test.IsComplete(row.bytes.data(), row.count), row.expected)
            << "second byte " << (row.bytes.size() > 1 ? row.bytes[1] : 0) << ", count " << row.count;
    }
    // The longest frame, tried at its boundary: 0xAA - 0x52 = 88. Its zero filling gives no
    // matching checksum, so the length alone decides here.
    Bytes frame{0xF4, 0xAA};
    frame.resize(88, 0x00);
    EXPECT_EQ(test.IsComplete(frame.data(), 87), 0u);
    EXPECT_EQ(test.IsComplete(frame.data(), 88), 88u);
}

// Only 0x53 to 0xAA can still complete. In 30 F4 58 the F4 stands where the length byte would be
// and is above 0xAA, which rules out a frame beginning at 30.
TEST(AldlCallbackTest, NoFrameStartsWhereTheLengthByteIsOutOfTheFrameRange) {
    struct Row {
        Bytes bytes;
        bool never;
    };
    const Row rows[] = {
        {{0xF4}, false},  // one byte tells nothing yet
        {{0xF4, 0x00}, true},  {{0xF4, 0x52}, true}, {{0xF4, 0x53}, false},      {{0xF4, 0x55, 0xB7}, false},
        {{0xF4, 0xAA}, false}, {{0xF4, 0xAB}, true}, {{0x30, 0xF4, 0x58}, true},  // a stray byte in front of
                                                                                  // a frame's identifier
    };
    CAldlCallback test;
    for (const Row& row : rows) {
        EXPECT_EQ(test.CanNeverComplete(row.bytes.data(), static_cast<unsigned>(row.bytes.size())), row.never)
            << "second byte " << (row.bytes.size() > 1 ? row.bytes[1] : 0);
    }
}

class AldlConnectTest : public LinkFixture {
protected:
    // A tool that answers each announcement with the given frame.
    void ToolAnswers(const Bytes& answer) {
        // Other writes, the port's own connect frame included, get no answer.
        Line()->SetTool(
            [answer](const Bytes& written) { return written == kAnnouncement ? answer : Bytes{}; });
    }
};

// The log gives the order of reading: the announcement's echo in one piece, the tool's answer byte
// by byte, then the echo of the port's answer. Without that last read four bytes would still be
// waiting.
TEST_F(AldlConnectTest, TheToolsModeEightFrameIsAnsweredAndConnects) {
    ToolAnswers(kConnectFrame);
    OnLine<CAldlPort> port(Options());
    port.m_monitor = 1;
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_EQ(port.LineOpenedByThisPort(), 1);
    EXPECT_THAT(Line()->Writes(), ElementsAre(kAnnouncement, kConnectFrame));
    EXPECT_EQ(Line()->BytesWaiting(), 0u);
    EXPECT_THAT(LogLines(),
                ElementsAre("Line Com2 on /dev/ttyS1", "[W] F0 56 F4 C6 ", "[R] F0 56 F4 C6 ", "[R] F4 ",
                            "[R] 56 ", "[R] 08 ", "[R] AE ", "[W] F4 56 08 AE ", "[R] F4 56 08 AE "));
}

// The answer is intact (F4 + 56 + 09 + AD = 0x200), so the mode byte alone keeps the port from
// connecting.
TEST_F(AldlConnectTest, AnAnswerWithAnotherModeLetsTheAttemptRunOut) {
    ToolAnswers({0xF4, 0x56, 0x09, 0xAD});
    OnLine<CAldlPort> port(Options());
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(port.Connect(), 0);
    EXPECT_GE(ElapsedSince(start), CAldlPort::kHandshakeMs);
    const std::vector<Bytes> writes = Line()->Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_THAT(writes, Not(Contains(kConnectFrame)));
    EXPECT_EQ(writes.front(), kAnnouncement);
}

TEST_F(AldlConnectTest, ASilentToolHearsTheAnnouncementAgainAtEachAttempt) {
    OnLine<CAldlPort> port(Options());
    EXPECT_EQ(port.Connect(), 0);
    EXPECT_EQ(port.Connect(), 0);
    const std::vector<Bytes> writes = Line()->Writes();
    EXPECT_GE(writes.size(), 2u);
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const Bytes& w) { return w == kAnnouncement; }));
    port.Disconnect();
    EXPECT_EQ(port.LineOpenedByThisPort(), 0);
}

TEST_F(AldlConnectTest, AnAnswerSplitAcrossTheByteWindowsStillConnects) {
    // The tool's bytes come one by one, about as fast as a line at 8192 baud brings them (1.2 ms each).
    Line()->SetTool([](const Bytes& written) { return written == kAnnouncement ? kConnectFrame : Bytes{}; },
                    20, 1);
    OnLine<CAldlPort> port(Options());
    EXPECT_EQ(port.Connect(), 1);
    // Exactly two writes: the announcement is not sent again while the answer is still coming in.
    EXPECT_THAT(Line()->Writes(), ElementsAre(kAnnouncement, kConnectFrame));
}

// The second parameter is the identifier, and zero there selects the default. It is the
// announcement's third byte and the first byte of both connect frames, so the checksums change
// with it.
TEST_F(AldlConnectTest, TheAnnouncementCarriesTheIdentifierOfTheParameters) {
    const int32_t parameters[2] = {0, 0x10};
    OnLine<CAldlPort> port(Options());
    port.SetParameters(parameters);
    EXPECT_EQ(port.m_deviceId, 0x10u);
    Line()->SetTool([](const Bytes& w) {
        return w == Bytes{0xF0, 0x56, 0x10, 0xAA} ? Bytes{0x10, 0x56, 0x08, 0x92} : Bytes{};
    });
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_THAT(Line()->Writes(),
                ElementsAre((Bytes{0xF0, 0x56, 0x10, 0xAA}), (Bytes{0x10, 0x56, 0x08, 0x92})));

    const int32_t none[2] = {0, 0};
    port.SetParameters(none);
    EXPECT_EQ(port.m_deviceId, CAldlPort::kDefaultDeviceId);
}

// Request and answer data share one address, so writing an answer overwrites the request.
TEST_F(AldlConnectTest, DataPointersSkipTheHeader) {
    OnLine<CAldlPort> port(Options());
    EXPECT_EQ(port.GetReceiveData(), port.GetTransmitData());
    port.GetTransmitData()[0] = 0x08;
    ASSERT_EQ(port.Open(), 1);
    port.Send(0, 1);
    EXPECT_THAT(Line()->Writes(), ElementsAre(kConnectFrame));
}

}  // namespace
}  // namespace link_test
