#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tarvik/link/Class2Callback.h"
#include "tarvik/link/Cls2Port.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CClass2Callback;
using tarvik::CClass2Port;
using ::testing::ElementsAre;

// A bus message from the tool in the interface's short receive form: F4 + k, the header, the k data
// bytes and four bytes of the interface.
Bytes ShortFrame(const Bytes& data) {
    Bytes frame{static_cast<uint8_t>(0xF4 + data.size()), 0x6C, 0x10, 0xF0};
    frame.insert(frame.end(), data.begin(), data.end());
    // The interface's checksum of the message, then its three status bytes.
    uint8_t sum = 0;
    for (size_t i = 1; i < frame.size(); ++i) {
        sum = static_cast<uint8_t>(sum + frame[i]);
    }
    frame.insert(frame.end(), {static_cast<uint8_t>(-sum), 0x00, 0x00, 0x00});
    return frame;
}

// The bus interface: it does not echo what it is sent, it answers each command for itself.
class Class2LinkTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        Line()->SetEchoBytes(0);
    }
    // Answers 1, 1 and 3 bytes to the set-up commands and 7 to every transmit command; after the
    // last set-up command (and after each transmit command when asked) the tool's message follows.
    void Interface(const Bytes& afterSetup, const Bytes& afterTransmit = {}) {
        Line()->SetTool([afterSetup, afterTransmit](const Bytes& written) {
            if (written == Text("C1\r") || written == Text("M3\r")) {
                return Bytes{'>'};
            }
            if (written == Text("CB\r")) {
                return Concat(Text("OK>"), afterSetup);
            }
            if (!written.empty() && written[0] == 'X') {
                return Concat(Bytes(written.begin(), written.begin() + 7), afterTransmit);
            }
            return Bytes(written.size() + 2, '?');
        });
    }
};

TEST(Class2CallbackTest, BothReceiveFormsCompleteAtTheirLength) {
    struct Row {
        Bytes bytes;
        unsigned expected;  // with all the bytes given
        unsigned needed;    // the count from which the frame is complete; 0 when it never is
    };
    const Row rows[] = {
        {{0xF6, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, 10},
        {{0xF5, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 9},
        {{0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 18, 18},
        {{0xFF, 0x00, 0x05, 1, 2, 3, 4, 5, 6, 7, 8}, 11, 11},
        {{0xFF, 0x00}, 0, 0},                       // the length is not there yet
        {{0xFF, 0x00, 0x02, 1, 2, 3, 4, 5}, 0, 0},  // length 2 never completes
        {{0xFF, 0x00, 0x00, 1, 2, 3}, 6, 6},
        {{0xF4, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {{0xEC, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {{0x10, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {{0xED, 9, 9}, 1, 1},
        {{0xF3, 1, 2, 3, 4, 5, 6, 7}, 7, 7},
    };
    CClass2Callback test;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(test.IsComplete(row.bytes.data(), static_cast<unsigned>(row.bytes.size())), row.expected);
        if (row.needed > 1) {
            EXPECT_EQ(test.IsComplete(row.bytes.data(), row.needed - 1), 0u) << "one byte short";
        }
    }
    EXPECT_EQ(test.IsComplete(nullptr, 0), 0u);
}

TEST_F(Class2LinkTest, ReceiveDataFollowsTheForm) {
    OnLine<CClass2Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed({0xF6, 0x6C, 0x10, 0xF0, 0x3F, 0x01, 0x54, 0, 0, 0});
    ASSERT_EQ(port.Receive(), 10);
    EXPECT_EQ(port.GetReceiveData()[0], 0x3F);
    Line()->Feed({0xFF, 0x00, 0x04, 0x6C, 0x10, 0xF0, 0x23, 0x24, 0x4D, 0});
    ASSERT_EQ(port.Receive(), 10);
    EXPECT_EQ(port.GetReceiveData()[0], 0x23);
    EXPECT_EQ(port.GetTransmitData() - port.GetReceiveData(), 4);
}

TEST_F(Class2LinkTest, ConnectSetsTheInterfaceUpOnceAndAnswersTheFirstRequest) {
    Interface(ShortFrame({0x10, 0x02}));
    OnLine<CClass2Port> port(Options());
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_TRUE(port.InterfaceInitialised());
    EXPECT_THAT(Line()->Writes(),
                ElementsAre(Text("C1\r"), Text("M3\r"), Text("CB\r"),
                            Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x02, 0x4A})));
    EXPECT_EQ(Line()->BytesWaiting(), 0u);

    // A second attempt on the same port only waits for the tool.
    Line()->Feed(ShortFrame({0x10, 0x07}), 20);
    EXPECT_EQ(port.Connect(), 1);
    const auto writes = Line()->Writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes.back(), Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x07, 0x45}));
}

TEST_F(Class2LinkTest, OtherRequestsLetTheAttemptRunOut) {
    // Another first byte, and a 10 without its second byte, are not the tool's connection request.
    Interface(Concat(ShortFrame({0x3F, 0x02}), ShortFrame({0x10})));
    OnLine<CClass2Port> port(Options());
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(port.Connect(), 0);
    EXPECT_GE(ElapsedSince(start), CClass2Port::kHandshakeMs);
    EXPECT_EQ(Line()->Writes().size(), 3u) << "only the set-up commands";
    EXPECT_EQ(port.Connect(), 0);
    EXPECT_EQ(Line()->Writes().size(), 3u) << "the set-up commands are not repeated";
}

TEST_F(Class2LinkTest, WritesOtherThanCommandsReadTheirLengthPlusTwo) {
    Interface({});
    OnLine<CClass2Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    const Bytes message = Text("T0102030405\r");
    EXPECT_EQ(port.WriteRaw(message.data(), static_cast<int>(message.size()), 500, 0),
              static_cast<int>(message.size()) + 2);
    EXPECT_EQ(Line()->BytesWaiting(), 0u);
}

}  // namespace
}  // namespace link_test
