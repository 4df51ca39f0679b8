// How long the echo of a write is, and what the monitor and the frame tap are told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tarvik/IoLog.h"
#include "tarvik/link/LineMonitor.h"
#include "tests/support/RecordingLog.h"

namespace {

using tarvik::CLineMonitor;
using tarvik::EchoKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

struct EchoCase {
    const char* name;
    EchoKind kind;
    // Filled from string literals, which end at their first zero byte: a case with 0x00 in its
    // message would be cut short there.
    std::string written;
    uint16_t expected;
};

class EchoLengthTest : public ::testing::TestWithParam<EchoCase> {};

// For the cases with nothing written, data() may be a null pointer, so the first byte may be
// looked at only after the size has been checked.
TEST_P(EchoLengthTest, TheLineReturnsWhatItsKindReturnsForTheWrite) {
    const EchoCase& c = GetParam();
    const Bytes bytes(c.written.begin(), c.written.end());
    EXPECT_EQ(tarvik::EchoLength(c.kind, bytes.data(), static_cast<uint16_t>(bytes.size())), c.expected);
}

// A plain line returns as many bytes as were written. The bus interface returns seven for a
// command that begins with a capital X, even when twelve bytes were written, and otherwise the
// written length plus two: 3 + 2 = 5 for "C1\r", 0 + 2 = 2 for nothing. The names become part of
// the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, EchoLengthTest,
    ::testing::Values(EchoCase{"PlainEchoesEveryByte", EchoKind::Plain, "XB0004\r", 7},
                      EchoCase{"PlainWriteOfOneByte", EchoKind::Plain, "C", 1},
                      EchoCase{"PlainWriteOfNothing", EchoKind::Plain, "", 0},
                      EchoCase{"TransmitCommandIsAnsweredWithSeven", EchoKind::BusInterface,
                               "XB0004\r\x64\xF0\x10\x3F\x5D", 7},
                      EchoCase{"ALoneXIsATransmitCommand", EchoKind::BusInterface, "X", 7},
                      EchoCase{"OtherCommandsAreAnsweredWithTwoMore", EchoKind::BusInterface, "C1\r", 5},
                      EchoCase{"ALowerCaseXIsNoTransmitCommand", EchoKind::BusInterface, "xB\r", 5},
                      EchoCase{"AnEmptyCommandIsAnsweredWithTwo", EchoKind::BusInterface, "", 2}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

struct ReportCase {
    const char* name;
    int monitor;
    // Largest number of bytes shown. In the cases below 0, a negative number and 0x12345 leave the
    // message whole.
    int limit;
    size_t count;
    bool received;
    std::vector<std::string> expected;
};

class LineMonitorReportTest : public ::testing::TestWithParam<ReportCase> {
protected:
    void SetUp() override { tarvik::SetLogSink(&m_log, 0); }
    // The sink is global and points to a member of this fixture, so it has to be taken away before
    // the fixture is destroyed.
    void TearDown() override { tarvik::SetLogSink(nullptr, 0); }
    test_support::RecordingLog m_log;
};

TEST_P(LineMonitorReportTest, TheLogShowsTheBytesOnlyWhileTheMonitorIsOn) {
    const ReportCase& c = GetParam();
    std::atomic<int> monitor{c.monitor};
    const int limit = c.limit;
    const tarvik::LineOptions options;
    // The monitor flag and the options are named objects declared before lineMonitor, so they
    // outlive it; it sees later changes to both, as the tests below rely on.
    const CLineMonitor lineMonitor(monitor, limit, options);
    Bytes bytes(c.count);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    lineMonitor.Report(bytes.data(), static_cast<unsigned>(bytes.size()), c.received);
    EXPECT_THAT(m_log.Lines(), ElementsAreArray(c.expected));
}

// The bytes count up from 1, each shown as two hexadecimal digits and a space. With a limit of 2,
// three bytes give "01 02 " and then "(MORE)" in place of the third. An empty list means that no
// line is logged, which differs from the bare "[R] " of an empty reception.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineMonitorReportTest,
    ::testing::Values(ReportCase{"MonitorOff", 0, 0, 3, true, {}},
                      ReportCase{"AWrite", 1, 0, 3, false, {"[W] 01 02 03 "}},
                      ReportCase{"AReception", 1, 0, 2, true, {"[R] 01 02 "}},
                      ReportCase{"TheLimitCutsTheMessage", 1, 2, 3, true, {"[R] 01 02 (MORE)"}},
                      ReportCase{"ANegativeLimitShowsAll", 1, -5, 3, true, {"[R] 01 02 03 "}},
                      ReportCase{"ALimitPastTheLargestShowsAll", 1, 0x12345, 3, false, {"[W] 01 02 03 "}},
                      ReportCase{"AnEmptyReceptionIsStillShown", 1, 0, 0, true, {"[R] "}}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(LineMonitorTest, TheMonitorIsReadAtEachReport) {
    test_support::RecordingLog log;
    tarvik::SetLogSink(&log, 0);
    std::atomic<int> monitor{0};
    const int limit = 0;
    const tarvik::LineOptions options;
    const CLineMonitor lineMonitor(monitor, limit, options);
    const uint8_t byte = 0xAB;
    lineMonitor.Report(&byte, 1, true);
    // The flag changes without a new CLineMonitor. Only the second report may reach the log, so
    // one line is expected; a value remembered from construction would give none.
    monitor.store(1);
    lineMonitor.Report(&byte, 1, true);
    tarvik::SetLogSink(nullptr, 0);
    EXPECT_THAT(log.Lines(), ElementsAre("[R] AB "));
}

TEST(LineMonitorTest, TheFrameTapIsToldOfEveryFrameOfAtLeastOneByte) {
    struct Told {
        bool fromTool;
        Bytes bytes;
    };
    std::vector<Told> told;
    tarvik::LineOptions options;
    // The monitor stays off throughout, which shows that the tap does not depend on it.
    const std::atomic<int> monitor{0};
    const int limit = 0;
    const CLineMonitor lineMonitor(monitor, limit, options);
    const uint8_t frame[] = {0xF4, 0x56, 0x08, 0xAE};
    lineMonitor.Tap(true, frame, sizeof frame);  // no tap: nothing to tell, and nothing fails
    // Set after lineMonitor was built, so Tap has to look at the options on each call. The bytes
    // are copied, so that the checks don't depend on the pointer once the call is over.
    options.frameTap = [&told](bool fromTool, const uint8_t* bytes, size_t count) {
        told.push_back({fromTool, Bytes(bytes, bytes + count)});
    };
    lineMonitor.Tap(true, frame, sizeof frame);
    lineMonitor.Tap(false, frame, 2);
    lineMonitor.Tap(false, frame, 0);
    // Three calls were made with the tap in place, and the one with no bytes must not be told.
    // This check stops the test before a missing entry is indexed.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].fromTool);
    EXPECT_EQ(told[0].bytes, Bytes(frame, frame + 4));
    EXPECT_FALSE(told[1].fromTool);
    EXPECT_EQ(told[1].bytes, Bytes(frame, frame + 2));
}

}  // namespace
