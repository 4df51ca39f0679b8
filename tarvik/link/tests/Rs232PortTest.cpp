/*
 * Runs the serial ports against a scripted line that records writes and hands back the bytes fed
 * to it. A test builds a port from Options(), opens it, feeds Line() and checks return values,
 * bytes still waiting and the log. The open line and its share count belong to the port class, so
 * the line stays open while another port holds a share, and a port going out of scope gives its
 * share back. OnLine<CAldlPort> cuts ALDL frames, while the plain TestRs232Port has a completeness
 * test that never finds one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/AldlPort.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CAldlPort;
using tarvik::CRs232Port;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Rs232PortTest : public LinkFixture {};

// The plain port adds no framing, so three staged bytes give one write of the same three. Send
// must read the echo back, or the next reception would begin with the port's own bytes.
TEST_F(Rs232PortTest, SendWritesTheFrameBufferUnchangedAndTakesItsEchoOffTheLine) {
    TestRs232Port port(Options());
    ASSERT_EQ(port.Connect(), 1);
    const uint8_t data[] = {0x10, 0x20, 0x30};
    std::memcpy(port.GetTransmitData(), data, sizeof data);
    EXPECT_EQ(port.Send(0, 3), 3);
    EXPECT_THAT(Line()->Writes(), ElementsAre(Bytes{0x10, 0x20, 0x30}));
    EXPECT_EQ(Line()->BytesWaiting(), 0u);
}

// A givenEchoLength of 0 leaves the length for the port to work out. expectedEcho is both the
// count read back and WriteRaw's return value, so it can differ from the size of written.
struct EchoCase {
    const char* name;
    int interfaceEcho;
    Bytes written;
    int givenEchoLength;
    int expectedEcho;
};

class WriteRawEchoTest : public LinkFixture, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(WriteRawEchoTest, ReadsBackTheEchoLengthAndLeavesWhatFollows) {
    const EchoCase& c = GetParam();
    TestRs232Port port(Options(), c.interfaceEcho);
    ASSERT_EQ(port.Open(), 1);
    // The far end answers: the echo, then two bytes that belong to what comes next.
    Line()->SetEchoBytes(0);
    // Two bytes beyond the echo show an error in either direction: for an expected 7, nine are fed
    // and two must remain. The line's own echo is off, so the fed bytes are its whole input.
    Line()->Feed(Bytes(static_cast<size_t>(c.expectedEcho) + 2, 0xEE));
    EXPECT_EQ(port.WriteRaw(c.written.data(), static_cast<int>(c.written.size()), 100, c.givenEchoLength),
              c.expectedEcho);
    EXPECT_THAT(Line()->Writes(), ElementsAre(c.written));
    EXPECT_EQ(Line()->BytesWaiting(), 2u);
}

// In plain mode the echo is as long as the write. Interface mode expects more: three bytes
// starting with 'X' give 7, ten starting with 'T' give 12. A given length replaces both rules. The
// low 16 bits of 0x10000 are 0, which counts as no length given, so that write falls back to its
// own 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRawEchoTest,
    ::testing::Values(EchoCase{"PlainEchoIsTheWrite", 0, Bytes{'X', 1, 2, 3, 4}, 0, 5},
                      EchoCase{"InterfaceCommandX", 1, Bytes{'X', 1, 2}, 0, 7},
                      EchoCase{"InterfaceOtherCommand", 1, Bytes{'T', 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 12},
                      EchoCase{"GivenLengthWinsInInterfaceMode", 1, Bytes{'X', 1, 2}, 3, 3},
                      EchoCase{"GivenLengthWinsInPlainMode", 0, Bytes(10, 0x55), 3, 3},
                      EchoCase{"OnlyTheLow16BitsOfTheGivenLengthCount", 0, Bytes{1, 2, 3, 4}, 0x10000, 4}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST_F(Rs232PortTest, WritesLongerThanTheStagingBufferWriteNothing) {
    TestRs232Port port(Options());
    ASSERT_EQ(port.Open(), 1);
    // One byte too many, or a negative length, is refused whole: the return is 0 and no partial
    // write reaches the line.
    const Bytes big(CRs232Port::kBufferSize + 1, 0x11);
    EXPECT_EQ(port.WriteRaw(big.data(), static_cast<int>(big.size()), 100, 0), 0);
    EXPECT_EQ(port.WriteRaw(big.data(), -1, 100, 0), 0);
    EXPECT_EQ(port.SendWithTimeout(0, CRs232Port::kBufferSize + 1, 100), 0);
    EXPECT_EQ(port.SendWithTimeout(0, -5, 100), 0);
    EXPECT_THAT(Line()->Writes(), IsEmpty());
    // The largest write that fits goes out whole.
    EXPECT_EQ(port.WriteRaw(big.data(), CRs232Port::kBufferSize, 100, 0), CRs232Port::kBufferSize);
    ASSERT_EQ(Line()->Writes().size(), 1u);
    EXPECT_EQ(Line()->Writes()[0].size(), static_cast<size_t>(CRs232Port::kBufferSize));
}

TEST_F(Rs232PortTest, AShortEchoIsGivenUpAfterOneSecondAndReportedAsRead) {
    TestRs232Port port(Options());
    port.m_monitor = 1;
    ASSERT_EQ(port.Open(), 1);
    // Only two of the four echo bytes come. WriteRaw waits kEchoWaitMs for the others and still
    // returns 4, the length it asked for, so a short echo shows in the log and not in the return
    // value.
    Line()->SetEchoBytes(2);
    m_log.Clear();
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(port.WriteRaw(bytes, 4, 100, 0), 4);
    EXPECT_GE(ElapsedSince(start), CRs232Port::kEchoWaitMs);
    EXPECT_THAT(LogLines(), ElementsAre("[W] 01 02 03 04 ", "[R] 01 02 "));
}

TEST_F(Rs232PortTest, AFrameLongerThanTheBufferIsDroppedWithoutOverrunningIt) {
    TestRs232Port port(Options());  // its test never completes, as for a frame that does not fit
    port.m_monitor = 1;
    port.m_monitorLimit = 4;
    ASSERT_EQ(port.Open(), 1);
    // Reception stops at the buffer's end: 5000 of the 6000 bytes are read, no frame completes and
    // the call returns 0. The monitor limit of 4 shortens only the log entry, not what is read.
    Bytes flood(6000);
    for (size_t i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<uint8_t>(i);
    }
    Line()->Feed(flood);
    m_log.Clear();
    EXPECT_EQ(port.ReceiveWithTimeout(50), 0);
    EXPECT_EQ(Line()->BytesWaiting(), 1000u);  // never more than the buffer was read
    EXPECT_THAT(LogLines(), ElementsAre("[R] 00 01 02 03 (MORE)"));
}

TEST_F(Rs232PortTest, WaitForByteConsumesOtherBytesAndReportsEachOne) {
    TestRs232Port port(Options());
    port.m_monitor = 1;
    ASSERT_EQ(port.Open(), 1);
    // 0x11 is read, logged and thrown away, then 0x22 ends the wait with 0x33 still on the line.
    // The next wait, for 0x44, consumes 0x33 before its 20 ms run out, so a failed wait also costs
    // the bytes that came during it.
    Line()->Feed({0x11, 0x22, 0x33});
    m_log.Clear();
    EXPECT_EQ(port.WaitForByte(0x22, 100), 1);
    EXPECT_THAT(LogLines(), ElementsAre("[R] 11 ", "[R] 22 "));
    EXPECT_EQ(Line()->BytesWaiting(), 1u);  // what follows the byte stays
    EXPECT_EQ(port.WaitForByte(0x44, 20), 0);
    EXPECT_EQ(Line()->BytesWaiting(), 0u);
    // A byte arriving within the wait is found.
    Line()->Feed({0x44}, 20);
    EXPECT_EQ(port.WaitForByte(0x44, 2000), 1);
}

// Frames on the ALDL link, cut by its completeness test.
class ReceiveTest : public LinkFixture {
protected:
    // The length byte 0x57 is 0x52 plus the frame's 5 bytes, and the bytes add up to 0x200, whose
    // low byte is zero. GetReceiveData() points at the third byte, 0x01, so the tests step back by
    // 2 to compare a whole frame.
    const Bytes kFrame{0xF4, 0x57, 0x01, 0x00, 0xB4};
};

TEST_F(ReceiveTest, TwoFramesInOneReadComeOutOneByOneTheSecondAtItsFirstPoll) {
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Bytes two = kFrame;
    two.insert(two.end(), kFrame.begin(), kFrame.end());
    Line()->Feed(two);
    ASSERT_EQ(port.Receive(), 5);
    EXPECT_EQ(port.GetReceiveData()[0], 0x01);
    // The second frame is already in hand after the first read. Receive must test the kept bytes
    // before it waits on the device, or it would stall with a complete frame pending.
    const int waitsBefore = Line()->WaitCalls();
    ASSERT_EQ(port.Receive(), 5);
    EXPECT_EQ(Line()->WaitCalls(), waitsBefore) << "the second frame was waited for";
    EXPECT_EQ(Bytes(port.GetReceiveData() - 2, port.GetReceiveData() + 3), kFrame);
}

TEST_F(ReceiveTest, BytesAfterAFrameGoInFrontOfTheNextReception) {
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed({0xF4, 0x57, 0x01, 0x00, 0xB4, 0xF4, 0x57});
    ASSERT_EQ(port.Receive(), 5);
    // These three bytes complete the F4 57 kept from the first read. Without the kept pair, 02 00
    // B3 alone would never form a frame and the call would time out.
    Line()->Feed({0x02, 0x00, 0xB3}, 20);
    ASSERT_EQ(port.ReceiveWithTimeout(2000), 5);
    EXPECT_EQ(Bytes(port.GetReceiveData() - 2, port.GetReceiveData() + 3),
              (Bytes{0xF4, 0x57, 0x02, 0x00, 0xB3}));
}

TEST_F(ReceiveTest, AReceptionThatTimesOutDropsThePendingBytes) {
    OnLine<CAldlPort> port(Options());
    port.m_monitor = 1;
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed({0xF4, 0x57, 0x01, 0x00, 0xB4, 0xF4, 0x57});
    m_log.Clear();
    ASSERT_EQ(port.Receive(), 5);
    // This call starts from the kept F4 57, times out and discards them. Had they stayed, the
    // three bytes fed next would complete F4 57 01 00 B4 and the last call would return 5.
    EXPECT_EQ(port.ReceiveWithTimeout(50), 0);
    // The rest of the frame whose start was dropped never completes: its length byte is 0x00.
    Line()->Feed({0x01, 0x00, 0xB4});
    EXPECT_EQ(port.ReceiveWithTimeout(50), 0);
    EXPECT_THAT(LogLines(), ElementsAre("[R] F4 57 01 00 B4 ", "[R] F4 57 ", "[R] 01 00 B4 "));
}

TEST_F(ReceiveTest, AFrameArrivingInPiecesIsCollected) {
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed({0xF4, 0x57}, 10);
    Line()->Feed({0x01}, 20);
    Line()->Feed({0x00, 0xB4}, 30);
    // The time is kept by the class and may hold a value from an earlier reception, so the test
    // asks only that it changes.
    const uint32_t before = CRs232Port::LastReceiveTime();
    EXPECT_EQ(port.ReceiveWithTimeout(5000), 5);
    EXPECT_NE(CRs232Port::LastReceiveTime(), before);
}

// Bytes that can never begin a frame are passed over at once; the frames behind them come out
// whole and in order, within the same reception, and nothing of a frame is lost.
TEST_F(ReceiveTest, NoiseThatCannotBeginAFrameIsPassedOverAtOnce) {
    struct Row {
        const char* name;
        Bytes noise;
    };
    const Row rows[] = {
        // Each byte followed by a length byte of 0x52 or below, or above 0xAA; the last one by the
        // frame's identifier.
        {"length bytes out of the frame range", {0x00, 0x00, 0x01, 0x52, 0x10, 0xAB, 0xFF, 0x30}},
        // More than the frame buffer holds: without passing over it the buffer fills and the frame
        // behind it waits out the time-out and is dropped with the noise.
        {"a buffer's worth and more", Bytes(tarvik::CRs232Port::kBufferSize + 1000, 0x00)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnLine<CAldlPort> port(Options());
        port.m_monitor = 1;
        ASSERT_EQ(port.Open(), 1);
        m_log.Clear();
        Bytes stream = row.noise;
        stream.insert(stream.end(), kFrame.begin(), kFrame.end());
        const Bytes second{0xF4, 0x58, 0x02, 0x20, 0x00, 0x92};
        stream.insert(stream.end(), second.begin(), second.end());
        Line()->Feed(stream);
        ASSERT_EQ(port.ReceiveWithTimeout(5000), 5);
        EXPECT_EQ(Bytes(port.GetReceiveData() - 2, port.GetReceiveData() + 3), kFrame);
        ASSERT_EQ(port.ReceiveWithTimeout(5000), 6);
        EXPECT_EQ(Bytes(port.GetReceiveData() - 2, port.GetReceiveData() + 4), second);
        // The noise is shown as read, then each frame.
        const std::vector<std::string> lines = LogLines();
        // How many entries the noise takes depends on how the reads divide it, so only a minimum
        // is set: one for the noise and one for each frame. The last two entries are compared
        // exactly.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 2], "[R] F4 57 01 00 B4 ");
        EXPECT_EQ(lines.back(), "[R] F4 58 02 20 00 92 ");
    }
}

TEST_F(Rs232PortTest, MonitorReportsWritesEchoesAndFramesOnlyWhileOn) {
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    m_log.Clear();
    // The port wraps this one data byte as F4 56 08 AE, where 0x56 is 0x52 plus 4 and the sum is
    // again 0x200. The second Send writes the same frame without setting the byte again, because
    // the transmit data outlives a send.
    port.GetTransmitData()[0] = 0x08;
    port.Send(0, 1);
    EXPECT_THAT(LogLines(), IsEmpty());
    port.m_monitor = 1;
    port.Send(0, 1);
    Line()->Feed({0xF4, 0x57, 0x01, 0x00, 0xB4});
    port.Receive();
    EXPECT_THAT(LogLines(), ElementsAre("[W] F4 56 08 AE ", "[R] F4 56 08 AE ", "[R] F4 57 01 00 B4 "));
}

TEST_F(Rs232PortTest, OpenTakesTheSettingsFileAndDrivesTheModemLines) {
    {
        // With no keys to read, the port takes its defaults: Com2 at 8192 baud, 8 data bits, no
        // parity, one stop bit. The scope ends the port and closes the line, so the next one opens
        // it afresh with the changed settings.
        TestRs232Port port(Options());
        ASSERT_EQ(port.Open(), 1);
        const platform::LineSettings line = Line()->Configured();
        EXPECT_EQ(line.baud, 8192u);
        EXPECT_EQ(line.byteSize, 8);
        EXPECT_EQ(line.parity, platform::Parity::None);
        EXPECT_EQ(line.stopBits, platform::StopBits::One);
        EXPECT_FALSE(Line()->Dtr());
        EXPECT_TRUE(Line()->Rts());
        EXPECT_GE(Line()->Purges(), 1);
    }
    WriteText(m_settingsPath,
              "[Aldl]\r\nPort=cOM3\r\nBaud=9600\r\nParity=Even\r\nStopBits=2\r\nByteSize=7\r\n"
              "DTR High At Startup=1\r\n");
    m_options.echo = platform::Echo::Both;
    {
        TestRs232Port port(Options());
        ASSERT_EQ(port.Open(), 1);
        const platform::LineSettings line = Line()->Configured();
        EXPECT_EQ(line.baud, 9600u);
        EXPECT_EQ(line.byteSize, 7);
        EXPECT_EQ(line.parity, platform::Parity::Even);
        EXPECT_EQ(line.stopBits, platform::StopBits::Two);
        EXPECT_TRUE(Line()->Dtr());
        EXPECT_EQ(port.Settings().m_portIndex, 2);
    }
    // The override replaces the device but not the stored port: the log still says Com3, while the
    // opener receives the name with its prefix.
    m_options.lineOverride = "pty:/tmp/link_test_line";
    {
        TestRs232Port port(Options());
        ASSERT_EQ(port.Open(), 1);
    }
    EXPECT_THAT(m_opener.Names(), ElementsAre("/dev/ttyS1", "/dev/ttyS2", "pty:/tmp/link_test_line"));
    EXPECT_EQ(m_opener.Echoes()[1], platform::Echo::Both);
    EXPECT_THAT(LogLines(),
                ElementsAre("Line Com2 on /dev/ttyS1", "Line Com3 on /dev/ttyS2",
                            "Line Com3 on pty:/tmp/link_test_line (tools open /tmp/link_test_line)"));
}

// A run whose protocol differs from the one the settings file names still opens the line with the
// settings of the protocol in use.
TEST_F(Rs232PortTest, SettingsSectionChosenForTheRunWinsOverTheStoredProtocol) {
    WriteText(m_settingsPath,
              "[Protocol]\r\nProtocol=Class2\r\n[Class2]\r\nBaud=4800\r\n[Aldl]\r\nBaud=9600\r\n");
    // The file stores Class2, which has 4800 baud, yet a run given Aldl must read 9600 from that
    // section. The port is built inside the loop because it takes its options at construction.
    for (const auto& [section, baud] : {std::pair{"Aldl", 9600u}, std::pair{"", 4800u}}) {
        m_options.settingsSection = section;
        TestRs232Port port(Options());
        ASSERT_EQ(port.Open(), 1);
        EXPECT_EQ(Line()->Configured().baud, baud) << "section '" << section << "'";
    }
}

TEST_F(Rs232PortTest, ParityAndStopBitsReachTheDeviceByTheirSettings) {
    struct Row {
        const char* parity;
        int stopBits;
        platform::Parity expectedParity;
        platform::StopBits expectedStopBits;
    };
    // Parity names match in any case. A StopBits of 15 means one and a half, and a number outside
    // the known ones, such as 3, becomes one stop bit.
    const Row rows[] = {
        {"none", 1, platform::Parity::None, platform::StopBits::One},
        {"odd", 15, platform::Parity::Odd, platform::StopBits::OneAndHalf},
        {"MARK", 2, platform::Parity::Mark, platform::StopBits::Two},
        {"space", 3, platform::Parity::Space, platform::StopBits::One},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parity);
        WriteText(m_settingsPath, std::string("[Aldl]\r\nParity=") + row.parity +
                                      "\r\nStopBits=" + std::to_string(row.stopBits) + "\r\n");
        TestRs232Port port(Options());
        ASSERT_EQ(port.Open(), 1);
        EXPECT_EQ(Line()->Configured().parity, row.expectedParity);
        EXPECT_EQ(Line()->Configured().stopBits, row.expectedStopBits);
    }
}

TEST_F(Rs232PortTest, AFailureToOpenIsLoggedOnceUntilItsReasonChangesOrTheLineOpened) {
    TestRs232Port port(Options());
    m_opener.FailWith("No such file or directory");
    const uint32_t start = platform::TickCount();
    // Two failures for the same reason give one log entry, so a caller that keeps retrying does
    // not fill the log.
    EXPECT_EQ(port.Connect(), 0);
    EXPECT_EQ(port.Connect(), 0);
    // The retried failure waits before it returns, so a caller retrying at once does not spin.
    EXPECT_GE(ElapsedSince(start), 2 * CRs232Port::kOpenRetryPauseMs);
    m_opener.FailWith("Permission denied");
    EXPECT_EQ(port.Connect(), 0);
    m_opener.FailWith("");
    EXPECT_EQ(port.Connect(), 1);
    EXPECT_EQ(port.LineOpenedByThisPort(), 1);
    port.Disconnect();
    TestRs232Port second(Options());
    // This reason was logged before, but the line has opened since, so it is logged again. Five
    // attempts leave four entries, as only the immediate repeat is dropped.
    m_opener.FailWith("Permission denied");
    EXPECT_EQ(second.Connect(), 0);
    EXPECT_EQ(second.LineOpenedByThisPort(), 0);
    EXPECT_THAT(LogLines(),
                ElementsAre("Cannot open Com2 (/dev/ttyS1): No such file or directory",
                            "Cannot open Com2 (/dev/ttyS1): Permission denied", "Line Com2 on /dev/ttyS1",
                            "Cannot open Com2 (/dev/ttyS1): Permission denied"));
}

TEST_F(Rs232PortTest, RefusedLineSettingsCloseTheDeviceForTheNextAttempt) {
    TestRs232Port port(Options());
    // The device opens but refuses its settings. Open must close it and return 0, otherwise the
    // line would count as open at settings nobody chose.
    Line()->SetConfigureResult(false);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_FALSE(CRs232Port::IsLineOpen());
    Line()->SetConfigureResult(true);
    EXPECT_EQ(port.Open(), 1);
    EXPECT_THAT(LogLines(), ElementsAre("Cannot open Com2 (/dev/ttyS1): the line settings were refused",
                                        "Line Com2 on /dev/ttyS1"));
}

TEST_F(Rs232PortTest, ADeviceThatFailsClosesTheLineWhichTheNextConnectOpensAgain) {
    TestRs232Port port(Options());
    ASSERT_EQ(port.Connect(), 1);
    const std::shared_ptr<ScriptedLine> first = Line();
    first->Fail();
    const uint32_t start = platform::TickCount();
    // The reception itself finds the failure and closes the line, yet returns only after its full
    // 100 ms. Returning at once would make a polling caller spin.
    EXPECT_EQ(port.ReceiveWithTimeout(100), 0);
    EXPECT_FALSE(CRs232Port::IsLineOpen());
    // Reception on the closed line waits out its time like a silent line, and writes go nowhere.
    EXPECT_GE(ElapsedSince(start), 100u);
    const uint8_t byte = 0x42;
    EXPECT_EQ(port.WriteRaw(&byte, 1, 100, 0), 0);
    EXPECT_EQ(port.WaitForByte(0x42, 10), 0);

    const std::shared_ptr<ScriptedLine> second = m_opener.NewLine();
    // No Disconnect is needed first: Connect finds the line closed and opens it again, now on the
    // new scripted line.
    ASSERT_EQ(port.Connect(), 1);
    EXPECT_EQ(port.WriteRaw(&byte, 1, 100, 0), 1);
    EXPECT_THAT(second->Writes(), ElementsAre(Bytes{0x42}));
    // The reopened line still cuts frames with the port's test.
    Line()->Feed({0xF4, 0x57, 0x01, 0x00, 0xB4});
    EXPECT_EQ(port.ReceiveWithTimeout(50), 0);  // the plain port's test never completes
    EXPECT_THAT(LogLines(),
                ElementsAre("Line Com2 on /dev/ttyS1",
                            "Line Com2 (/dev/ttyS1) failed; it is opened again at the next connection",
                            "Line Com2 on /dev/ttyS1"));
}

TEST_F(ReceiveTest, AReopenedLineCutsFramesWithTheProtocolsTest) {
    OnLine<CAldlPort> port(Options());
    ASSERT_EQ(port.Open(), 1);
    Line()->Fail();
    EXPECT_EQ(port.ReceiveWithTimeout(10), 0);
    // The ALDL completeness test must apply to the new line as well. With the plain port's test,
    // the five bytes would wait out the two seconds and give 0.
    m_opener.NewLine();
    ASSERT_EQ(port.Open(), 1);
    Line()->Feed(kFrame);
    EXPECT_EQ(port.ReceiveWithTimeout(2000), 5);
}

TEST_F(Rs232PortTest, EveryPortReleasesItsShareOfTheLineExactlyOnce) {
    // A port takes its share when it is constructed, before Open, so the counts are compared with
    // the value found at the start.
    const int base = CRs232Port::ShareCount();
    {
        OnLine<CAldlPort> port(Options());
        EXPECT_EQ(CRs232Port::ShareCount(), base + 1);
    }
    EXPECT_EQ(CRs232Port::ShareCount(), base);
    {
        m_opener.FailWith("No such file or directory");
        OnLine<CAldlPort> port(Options());
        EXPECT_EQ(port.Open(), 0);
        m_opener.FailWith("");
    }
    EXPECT_EQ(CRs232Port::ShareCount(), base);
    {
        OnLine<CAldlPort> first(Options());
        OnLine<CAldlPort> second(Options());
        ASSERT_EQ(first.Open(), 1);
        EXPECT_EQ(CRs232Port::ShareCount(), base + 2);
        first.Disconnect();
        // A repeated Disconnect must release nothing. A second release would bring the count down
        // to base and close the line that the other port still holds.
        first.Disconnect();
        EXPECT_EQ(CRs232Port::ShareCount(), base + 1);
        EXPECT_TRUE(CRs232Port::IsLineOpen());
        second.Disconnect();
        EXPECT_EQ(CRs232Port::ShareCount(), base);
        EXPECT_FALSE(CRs232Port::IsLineOpen());
    }
    // Both destructors ran after an explicit Disconnect and must not release a share again.
    EXPECT_EQ(CRs232Port::ShareCount(), base);
}

TEST_F(Rs232PortTest, ThePlainPortHasNoKeepAliveToStart) {
    TestRs232Port port(Options());
    ASSERT_EQ(port.Open(), 1);
    port.StartKeepAlive();
    EXPECT_FALSE(port.KeepAliveRunning());
    platform::SleepMs(50);
    EXPECT_THAT(Line()->Writes(), IsEmpty());
    port.Disconnect();
}

TEST_F(Rs232PortTest, LockSerialisesPortsOnTheNamedMutex) {
    OnLine<CAldlPort> holder(Options());
    ASSERT_EQ(holder.Lock(), 1);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        OnLine<CAldlPort> port(Options());
        if (port.Lock() == 1) {
            acquired = true;
            port.Unlock();
        }
    });
    // Gives the other thread time to reach Lock and block there. The holder must unlock before the
    // join, since joining first would wait for a thread that is itself waiting for the lock.
    platform::SleepMs(100);
    EXPECT_FALSE(acquired.load());
    holder.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
}

TEST_F(Rs232PortTest, PortsAndCompletenessTestsAreCreatedByClassName) {
    const int base = CRs232Port::ShareCount();
    const std::pair<const platform::CRuntimeClass*, const char*> records[] = {
        {RUNTIME_CLASS(tarvik::CPort), "CPort"},
        {RUNTIME_CLASS(tarvik::CRs232Port), "CRs232Port"},
        {RUNTIME_CLASS(tarvik::CAldlPort), "CAldlPort"},
        {RUNTIME_CLASS(tarvik::CRs232Callback), "CRs232Callback"},
        {RUNTIME_CLASS(tarvik::CAldlCallback), "CAldlCallback"},
    };
    for (const auto& [runtimeClass, name] : records) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(runtimeClass->m_className, name);
        std::unique_ptr<platform::CObject> object(runtimeClass->CreateObject());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass(), runtimeClass);
    }
    // The ports created by name took shares too, and deleting them through a CObject pointer must
    // give those back.
    EXPECT_EQ(CRs232Port::ShareCount(), base);
}

// Whether other's lock can be taken while port holds its own: taken on another thread, as two
// programs would take them.
bool LockFreeBeside(tarvik::CRs232Port& port, tarvik::CRs232Port& other) {
    if (port.Lock() == 0) {
        // Recorded as a failure of its own, because a bare false would satisfy a caller that
        // expects the lock to be refused.
        ADD_FAILURE() << "the first lock was not taken";
        return false;
    }
    // The attempt is limited to 100 ms, so a shared lock gives 0 instead of a hang. The thread
    // that takes the lock also releases it, and the join lets the plain int be read here without
    // an atomic.
    int taken = 0;
    std::thread([&] {
        taken = other.LockWithin(100);
        if (taken != 0) {
            other.Unlock();
        }
    }).join();
    port.Unlock();
    return taken != 0;
}

// One lock a line: programs on other devices never wait for each other (a Class 2 responder holds
// its lock through each reception), while two names of one device are one line with one lock.
TEST_F(Rs232PortTest, EachDeviceHasALockOfItsOwn) {
    const std::string first = m_directory.File("ttyFIRST");
    const std::string second = m_directory.File("ttySECOND");
    const std::string alias = m_directory.File("by-id-first");
    WriteText(first, "");
    WriteText(second, "");
    std::filesystem::create_symlink(first, alias);
    // Each port keeps the device named in the options it was built with, so the override can
    // change between constructions. No port is opened: the lock follows the device that the name
    // leads to, here through the symbolic link.
    m_options.lineOverride = first;
    TestRs232Port onFirst(Options());
    m_options.lineOverride = second;
    TestRs232Port onSecond(Options());
    m_options.lineOverride = alias;
    TestRs232Port onAlias(Options());
    EXPECT_TRUE(LockFreeBeside(onFirst, onSecond)) << "another device waits for this one";
    EXPECT_FALSE(LockFreeBeside(onFirst, onAlias)) << "two names of one device do not share its lock";
}

}  // namespace
}  // namespace link_test
