/*
 * Feeds CBusInterface literal command bytes and compares its answers, then checks the conversions
 * beside it: bus message to receive frame, and hexadecimal text to bytes and back. Nothing here
 * waits: the length of a silence is handed to Idle as a number, so the limits are tested to the
 * millisecond. An interface keeps unanswered bytes from one call to the next, so cases that must
 * not affect one another build their own.
 */
#include "tools/class2bus/BusInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using class2bus::Bytes;
using class2bus::CBusInterface;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes Feed(CBusInterface& interface, const Bytes& bytes) {
    return interface.FromPc(bytes.data(), bytes.size());
}

TEST(BusInterfaceTest, AnswersEachCommandWithItsLength) {
    struct Row {
        Bytes command;
        size_t answer;
    };
    // The carriage return counts among the bytes given back: "T0102" with it is 6 bytes and is
    // answered with 8, "ATZ" is 4 and gets 6.
    const Row rows[] = {
        {Text("C1\r"), 1},
        {Text("M3\r"), 1},
        {Text("CB\r"), 3},
        {Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x01, 0x4B}), 7},
        {Text("T0102\r"), 8},
        {Text("ATZ\r"), 6},
        // Every command that starts with 'X' is answered with the 7 bytes the PC reads back.
        {Text("X\r"), 7},
        {Text("XB12\r"), 7},
        {Text("XZ0005ABCDEFGH\r"), 7},
    };
    for (const Row& row : rows) {
        CBusInterface interface;
        SCOPED_TRACE(std::string(row.command.begin(), row.command.end()));
        EXPECT_EQ(Feed(interface, row.command).size(), row.answer);
        // A single entry equal to the whole command shows that the binary part after an "XB" count
        // was not taken for a command of its own.
        EXPECT_EQ(interface.TakeCommands(), std::vector<Bytes>{row.command});
        EXPECT_EQ(interface.SetUp(), row.command == Text("CB\r"));
    }
}

TEST(BusInterfaceTest, TransmitCommandsPassTheirMessageOnWhenTheChecksumHolds) {
    CBusInterface interface;
    // The count 0005 covers the five message bytes but not the checksum after them. With the
    // checksum they sum to a multiple of 256: the five give 0x1B5, and 0x4B brings that to 0x200.
    const Bytes command = Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x01, 0x4B});
    // In pieces, as a line may bring them; and two commands in one write.
    EXPECT_TRUE(interface.FromPc(command.data(), 4).empty());
    EXPECT_TRUE(interface.FromPc(command.data() + 4, 6).empty());
    EXPECT_EQ(interface.FromPc(command.data() + 10, 3), Text("XB0005\r"));
    Bytes wrong = command;
    wrong.back() = 0x4C;
    // A wrong checksum does not change the echo. The '>' for "C1" shows that the 13 bytes before
    // it were used up exactly.
    EXPECT_EQ(Feed(interface, Concat(wrong, Text("C1\r"))), Concat(Text("XB0005\r"), {'>'}));
    EXPECT_EQ(interface.TakeBusMessages(), (std::vector<Bytes>{{0x64, 0xF0, 0x10, 0x50, 0x01}}));
    EXPECT_EQ(interface.BadChecksums(), 1);
}

TEST(BusInterfaceTest, ACommandWithoutCarriageReturnIsAnsweredWhenThePcFallsSilent) {
    CBusInterface interface;
    EXPECT_TRUE(Feed(interface, Text("T12")).empty());
    EXPECT_TRUE(interface.Idle(CBusInterface::kPlainSilenceMs - 1).empty());
    EXPECT_EQ(interface.Idle(CBusInterface::kPlainSilenceMs), Text("T12OK"));
    // The answer used up the bytes, so further silence must not answer them again.
    EXPECT_TRUE(interface.Idle(CBusInterface::kPlainSilenceMs).empty());
}

// A transmit command whose writer pauses in the middle (a busy machine, a slow adapter) is still
// one command: its message is passed on, not lost as a plain command.
TEST(BusInterfaceTest, ATransmitCommandSurvivesAPauseInsideIt) {
    const Bytes command = Concat(Text("XB0005\r"), {0x64, 0xF0, 0x10, 0x50, 0x01, 0x4B});
    // The pauses fall after the 'X' alone, inside the count, before the data and after two data
    // bytes. The first shows that a lone 'X' already gets the long limit.
    for (size_t split : {size_t{1}, size_t{4}, size_t{7}, size_t{9}}) {
        SCOPED_TRACE(split);
        CBusInterface interface;
        EXPECT_TRUE(interface.FromPc(command.data(), split).empty());
        EXPECT_TRUE(interface.Idle(CBusInterface::kTransmitSilenceMs - 1).empty());
        EXPECT_EQ(interface.FromPc(command.data() + split, command.size() - split), Text("XB0005\r"));
        EXPECT_EQ(interface.TakeBusMessages(), (std::vector<Bytes>{{0x64, 0xF0, 0x10, 0x50, 0x01}}));
    }
    // Only a pause longer than any writer makes gives the bytes up, answered as the PC expects.
    CBusInterface interface;
    EXPECT_TRUE(interface.FromPc(command.data(), 9).empty());
    EXPECT_EQ(interface.Idle(CBusInterface::kTransmitSilenceMs).size(), 7u);
    EXPECT_TRUE(interface.TakeBusMessages().empty());
}

TEST(BusInterfaceTest, ReceiveFormsCarryEightBytesBesideTheData) {
    struct Row {
        Bytes message;
        Bytes frame;  // empty: cannot be carried
    };
    Bytes eleven{0x6C, 0x10, 0xF0};
    eleven.insert(eleven.end(), 11, 0x01);
    Bytes longFrame{0xFF, 0x00, 0x0D};
    longFrame.insert(longFrame.end(), eleven.begin(), eleven.end());
    // The message has 14 bytes and the third frame byte is one less, 0x0D. The sum 0x177 negated
    // gives the checksum 0x89, and the frame has 19 bytes, 11 + 8.
    longFrame.insert(longFrame.end(), {static_cast<uint8_t>(-(0x6C + 0x10 + 0xF0 + 11)), 0x00});
    // In both short rows the first byte is 0xF4 plus the number of data bytes (2 gives 0xF6).
    const Row rows[] = {
        {{0x6C, 0x10, 0xF0, 0x10, 0x02}, {0xF6, 0x6C, 0x10, 0xF0, 0x10, 0x02, 0x82, 0x00, 0x00, 0x00}},
        {{0x6C, 0x10, 0xF0, 0x3F}, {0xF5, 0x6C, 0x10, 0xF0, 0x3F, 0x55, 0x00, 0x00, 0x00}},
        {eleven, longFrame},
        {{0x6C, 0x10, 0xF0}, {}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(class2bus::HexLine(row.message));
        Bytes frame;
        EXPECT_EQ(class2bus::ToReceiveForm(row.message, &frame), !row.frame.empty());
        if (!row.frame.empty()) {
            EXPECT_EQ(frame, row.frame);
            EXPECT_EQ(frame.size(), row.message.size() - 3 + 8);
        }
    }
}

TEST(BusInterfaceTest, HexLinesBothWays) {
    Bytes bytes;
    EXPECT_TRUE(class2bus::ParseHexLine("6C 10 f0  1002", &bytes));
    EXPECT_EQ(bytes, (Bytes{0x6C, 0x10, 0xF0, 0x10, 0x02}));
    EXPECT_EQ(class2bus::HexLine(bytes), "6C 10 F0 10 02");
    // Refused are a lone digit, a pair split by a blank, a letter beyond F and a "0x" prefix.
    for (const char* bad : {"6C 1", "6C 1 0", "6G", "0x6C"}) {
        EXPECT_FALSE(class2bus::ParseHexLine(bad, &bytes)) << bad;
    }
}

}  // namespace
