/*
 * Checks how KW2000 frames are found in a stream of bytes and how a port answers a tool's start
 * request. The callback tests pass rows of bytes straight to the completeness functions and expect
 * a frame length, or the verdict that no frame can begin there. The port tests run on a scripted
 * line: bytes fed to it come back through Receive or Connect, and the port's answers are read from
 * its list of writes. Each line has to be fed before the call that is to read it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

#include "tarvik/link/Kw2000Callback.h"
#include "tarvik/link/Kw2kPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CKw2000Callback;
using tarvik::CKw2000Port;
using tarvik::CRs232Port;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Format 0x81 has the top bit set, so two address bytes follow, and its low six bits give one data
// byte. The last byte is the 8-bit sum: 0x81 + 0x11 + 0xF1 + 0x81 = 0x204, kept as 0x04.
const Bytes kStartRequest{0x81, 0x11, 0xF1, 0x81, 0x04};
const Bytes kStartAnswer{0x83, 0xF1, 0x11, 0xC1, 0xEF, 0x8F, 0xC4};

// The length byte holds at most 255, so a larger dataBytes would wrap: 256 would announce 0. With
// 255 the frame is 4 + 255 + 1 = 260 bytes long.
Bytes LongFrame(size_t dataBytes) {
    Bytes frame{0x80, 0xF1, 0x11, static_cast<uint8_t>(dataBytes)};
    frame.insert(frame.end(), dataBytes, 0x01);
    return WithSum(frame);
}

TEST(Kw2000CallbackTest, AFrameIsCompleteWhenItsFormatAndLengthSaySo) {
    struct Row {
        const char* name;
        Bytes bytes;
        // Given apart from bytes, so that a row can offer only the first part of a complete frame.
        unsigned count;
        unsigned expected;
    };
    // A length is header + data + checksum. 0x80 with length byte 2 gives 4 + 2 + 1 = 7; 0x02
    // gives 1 + 2 + 1 = 4; 0xC2 counts as 0x82 and gives 3 + 2 + 1 = 6. Bytes behind the frame
    // don't change the result, so six bytes that start with a five-byte request still give 5.
    const Row rows[] = {
        {"start request without its checksum", kStartRequest, 4, 0},
        {"start request", kStartRequest, 5, 5},
        {"start request and more", {0x81, 0x11, 0xF1, 0x81, 0x04, 0x81}, 6, 5},
        {"length byte not yet read", {0x80, 0x11, 0xF1}, 3, 0},
        {"length byte read, data missing", {0x80, 0x11, 0xF1, 0x02}, 4, 0},
        {"length byte frame", {0x80, 0x11, 0xF1, 0x02, 0x21, 0x01, 0xA6}, 7, 7},
        {"length byte frame one short", {0x80, 0x11, 0xF1, 0x02, 0x21, 0x01, 0xA6}, 6, 0},
        {"no addresses, two data bytes", {0x02, 0x21, 0x01, 0x24}, 4, 4},
        {"no addresses, one short", {0x02, 0x21, 0x01}, 3, 0},
        {"no addresses, length byte", {0x00, 0x01, 0x3E, 0x3F}, 4, 4},
        {"bit 6 is not interpreted", {0xC2, 0x33, 0xF1, 0x21, 0x01, 0x08}, 6, 6},
        {"a length byte of 0 never completes", {0x80, 0x11, 0xF1, 0x00, 0x00, 0x00}, 6, 0},
        {"format alone", {0x81}, 1, 0},
        {"longest frame", LongFrame(255), 260, 260},
    };
    CKw2000Callback test;
    for (const Row& row : rows) {
        EXPECT_EQ(test.IsComplete(row.bytes.data(), row.count), row.expected) << row.name;
    }
}

// A leading 0 is ruled out from the first byte on, although IsComplete accepts 0x00 as a format
// with a length byte behind it. The two functions therefore differ on purpose-made input such as
// 00 01 3E 3F, and a change to one must not be copied blindly to the other.
TEST(Kw2000CallbackTest, AWakeUpByteCanNeverBeginAFrame) {
    CKw2000Callback test;
    const Bytes wakeUp{0x00, 0x81, 0x11, 0xF1, 0x81, 0x04};
    EXPECT_TRUE(test.CanNeverComplete(wakeUp.data(), 6));
    EXPECT_TRUE(test.CanNeverComplete(wakeUp.data(), 1));
    EXPECT_FALSE(test.CanNeverComplete(kStartRequest.data(), 5));
    EXPECT_FALSE(test.CanNeverComplete(kStartRequest.data(), 1)) << "a format byte alone may begin one";
}

// A header whose length byte is 0 never completes, with or without addresses; until the length
// byte has come it may still begin a frame.
TEST(Kw2000CallbackTest, AHeaderAnnouncingNoDataCanNeverBeginAFrame) {
    struct Row {
        const char* name;
        Bytes bytes;
        bool never;
    };
    // Where the length byte sits depends on the format: second without addresses, fourth with
    // them. A 0 elsewhere must not end the search, as the source address in 80 11 00 or the first
    // data byte in 82 11 F1 00 shows.
    const Row rows[] = {
        {"no addresses, length byte 0", {0x40, 0x00}, true},
        {"no addresses, length byte 0, more behind", {0x40, 0x00, 0x81, 0x11}, true},
        {"no addresses, length byte not yet read", {0x40}, false},
        {"no addresses, length byte 1", {0x40, 0x01}, false},
        {"addresses, length byte 0", {0x80, 0x11, 0xF1, 0x00}, true},
        {"bit 6 set, addresses, length byte 0", {0xC0, 0x11, 0xF1, 0x00}, true},
        {"addresses, length byte not yet read", {0x80, 0x11, 0xF1}, false},
        {"addresses, source 0 is no length byte", {0x80, 0x11, 0x00}, false},
        {"length in the format", {0x82, 0x11, 0xF1, 0x00}, false},
    };
    CKw2000Callback test;
    for (const Row& row : rows) {
        EXPECT_EQ(test.CanNeverComplete(row.bytes.data(), static_cast<unsigned>(row.bytes.size())), row.never)
            << row.name;
    }
}

class Kw2000PortTest : public LinkFixture {};

TEST_F(Kw2000PortTest, DataPointersFollowTheFormatByte) {
    struct Row {
        const char* name;
        Bytes frame;
        int dataOffset;
        int dataLength;
    };
    const Row rows[] = {
        {"addresses and length byte", {0x80, 0x11, 0xF1, 0x02, 0x21, 0x01, 0xA6}, 4, 2},
        {"addresses, length in the format", {0x82, 0x11, 0xF1, 0x21, 0x01, 0xA6}, 3, 2},
        {"no addresses, length in the format", {0x02, 0x21, 0x01, 0x24}, 1, 2},
        {"no addresses, length byte", {0x00, 0x02, 0x21, 0x01, 0x24}, 2, 2},
    };
    OnLine<CKw2000Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    for (const Row& row : rows) {
        // The frame is laid where a received one would start, kHeaderLength before the transmit
        // data. GetReceiveData then has to take the offset from the format byte found there, so
        // each row gives another one: 4, 3, 1 or 2.
        std::copy(row.frame.begin(), row.frame.end(), port.GetTransmitData() - CKw2000Port::kHeaderLength);
        EXPECT_EQ(port.GetReceiveData() - (port.GetTransmitData() - CKw2000Port::kHeaderLength),
                  row.dataOffset)
            << row.name;
        // The data length is what remains without header and checksum: 7 - 4 - 1 = 2 in the first
        // row, 4 - 1 - 1 = 2 in the third.
        EXPECT_EQ(port.GetReceiveDataLength(static_cast<int>(row.frame.size())), row.dataLength) << row.name;
        EXPECT_EQ(port.GetReceiveData()[0], 0x21) << row.name;
    }
}

TEST_F(Kw2000PortTest, AWakeUpByteIsDroppedAndTheBytesAfterTheFrameAreKept) {
    OnLine<CKw2000Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    const Bytes second{0x82, 0x11, 0xF1, 0x21, 0x01, 0xA6};
    Bytes both{0x00};
    both.insert(both.end(), kStartRequest.begin(), kStartRequest.end());
    both.insert(both.end(), second.begin(), second.end());
    // All twelve bytes are fed at once, so the first reception may find the second frame already
    // there. It must hand out five bytes and leave the other six for the next call.
    Line()->Feed(both);
    ASSERT_EQ(port.Receive(), 5);
    EXPECT_EQ(port.GetReceiveData()[0], 0x81);
    ASSERT_EQ(port.Receive(), 6) << "the second frame was kept for the next reception";
    EXPECT_EQ(port.GetReceiveData()[0], 0x21);
    EXPECT_EQ(port.GetReceiveData()[1], 0x01);
}

TEST_F(Kw2000PortTest, AFrameStillArrivingAtTheTimeOutIsNotCutInTwo) {
    // A tool that sends byte by byte, each after its echo, may be in the middle of a request when a
    // reception's time-out comes.
    OnLine<CKw2000Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    // The time-out is shortened so that it falls inside the frame: the ten bytes are due from 70
    // to 160 ms, and at 100 ms only the first few have come.
    port.m_defaultTimeoutMs = 100;
    const Bytes frame = WithSum({0x80, 0x11, 0xF1, 0x05, 0x23, 0x00, 0x10, 0x00, 0x04});
    for (size_t i = 0; i < frame.size(); ++i) {
        Line()->Feed({frame[i]}, static_cast<uint32_t>(70 + 10 * i));
    }
    ASSERT_EQ(port.Receive(), static_cast<int>(frame.size()));
    EXPECT_EQ(port.GetReceiveData()[0], 0x23);

    // A frame that stops arriving is still dropped.
    Line()->Feed({0x80, 0x11, 0xF1, 0x05, 0x23}, 0);
    // Five of the announced ten bytes came and no more follow, so the reception gives nothing. Had
    // they stayed in the buffer, the next frame would be read as their continuation.
    EXPECT_EQ(port.Receive(), 0);
    Line()->Feed(frame, 0);
    EXPECT_EQ(port.Receive(), static_cast<int>(frame.size())) << "the stalled bytes were kept";
}

TEST_F(Kw2000PortTest, ConnectAnswersTheStartRequest) {
    struct Row {
        const char* name;
        Bytes request;
    };
    const Row rows[] = {
        {"plain", kStartRequest},
        {"after a wake-up byte", {0x00, 0x81, 0x11, 0xF1, 0x81, 0x04}},
    };
    for (const Row& row : rows) {
        // Each row gets a new line, fed before the port exists, because Connect opens the line
        // itself here. The port goes at the end of the turn, before the next line is made.
        std::shared_ptr<ScriptedLine> line = m_opener.NewLine();
        line->Feed(row.request, 20);
        OnLine<CKw2000Port> port(Options());
        const uint32_t start = platform::TickCount();
        EXPECT_EQ(port.Connect(), 1) << row.name;
        EXPECT_GE(ElapsedSince(start), CKw2000Port::kBeforeAnswerMs) << row.name;
        EXPECT_THAT(line->Writes(), ElementsAre(kStartAnswer)) << row.name;
        EXPECT_EQ(line->BytesWaiting(), 0u) << row.name << ": the echo or the request stayed on the line";
        EXPECT_EQ(port.Receive(), 0) << row.name << ": nothing is left pending";
    }
}

TEST_F(Kw2000PortTest, ConnectDoesNotPurgeWhatTheToolSentBefore) {
    OnLine<CKw2000Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    // Counted after Open, so that only a purge made by Connect itself would show. Such a purge
    // would throw away the request that is already waiting, and the answer would never be sent.
    const int purges = Line()->Purges();
    Line()->Feed(kStartRequest);
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_EQ(Line()->Purges(), purges);
    EXPECT_THAT(Line()->Writes(), ElementsAre(kStartAnswer));
}

TEST_F(Kw2000PortTest, OtherFramesLetTheAttemptRunOut) {
    struct Row {
        const char* name;
        Bytes frame;
    };
    // The first three rows differ from the accepted request in one byte each: target, source or
    // service. The last has the right service but no addresses to compare. Their sums are correct,
    // so a bad checksum is not the reason for the refusal.
    const Row rows[] = {
        {"another ECU", WithSum({0x81, 0x12, 0xF1, 0x81})},
        {"another tester", WithSum({0x81, 0x11, 0xF0, 0x81})},
        {"another service", WithSum({0x81, 0x11, 0xF1, 0x3E})},
        {"no addresses", WithSum({0x01, 0x81})},
    };
    for (const Row& row : rows) {
        std::shared_ptr<ScriptedLine> line = m_opener.NewLine();
        line->Feed(row.frame, 10);
        OnLine<CKw2000Port> port(Options());
        const uint32_t start = platform::TickCount();
        EXPECT_EQ(port.Connect(), 0) << row.name;
        EXPECT_GE(ElapsedSince(start), CKw2000Port::kConnectWaitMs) << row.name;
        EXPECT_THAT(line->Writes(), IsEmpty()) << row.name;
    }
}

TEST_F(Kw2000PortTest, TheAnswerCarriesTheTesterOfTheParameters) {
    // The second field is the tester address. It must match the source of the request and becomes
    // the target of the answer.
    const int32_t parameters[2] = {0, 0xF0};
    OnLine<CKw2000Port> port(Options());
    port.SetParameters(parameters);
    EXPECT_EQ(port.m_testerAddress, 0xF0u);
    Line()->Feed(WithSum({0x81, 0x11, 0xF0, 0x81}), 10);
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_THAT(Line()->Writes(), ElementsAre(WithSum({0x83, 0xF0, 0x11, 0xC1, 0xEF, 0x8F})));

    // An address of 0 selects the default instead of being stored.
    const int32_t none[2] = {0, 0};
    port.SetParameters(none);
    EXPECT_EQ(port.m_testerAddress, CKw2000Port::kDefaultTesterAddress);
}

TEST_F(Kw2000PortTest, AnAnswerThatCannotBeWrittenDoesNotConnect) {
    OnLine<CKw2000Port> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed(kStartRequest);
    Line()->Fail();
    EXPECT_EQ(port.Connect(), 0);
    // The port still exists at this point, so the line was closed by the failure and not by the
    // port giving up its share.
    EXPECT_FALSE(CRs232Port::IsLineOpen()) << "a failed device closes the line";
}

}  // namespace
}  // namespace link_test
