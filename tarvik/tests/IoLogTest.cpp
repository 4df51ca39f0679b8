/*
 * Checks the log's line format, its byte dumps and its behaviour while the sink changes, through a
 * sink that keeps the lines it receives. Sink and clock are settings shared by the whole process,
 * so the fixture installs its own before a test and withdraws them afterwards. With FixedClock
 * returning g_now, a test can compare complete lines, stamp included. The last test works without
 * the fixture: four threads log while another keeps switching sinks, and the lines are examined
 * once all of them have ended.
 */
#include "tarvik/IoLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

// Keeps every line it is given; a sink that has been replaced or cleared counts any later call.
class RecordingSink : public LogSink {
public:
    // The vector has no lock of its own, so the threads test relies on the log delivering one line
    // at a time to a sink. A call after retirement is counted and still recorded.
    void AppendLine(const std::string& line) override {
        if (retired.load()) {
            ++callsAfterRetirement;
        }
        lines.push_back(line);
    }

    std::vector<std::string> lines;
    // Set by the test after SetLogSink has returned, while loggers may be running, hence atomic.
    std::atomic<bool> retired{false};
    std::atomic<int> callsAfterRetirement{0};
};

// A plain function carries no state, so the time it returns lives here, where the tests set it.
std::atomic<uint32_t> g_now{0};
uint32_t FixedClock() {
    return g_now.load();
}

// A sink and a clock that the test sets; the stamps are then exact.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 0;
        SetLogClock(&FixedClock);
        SetLogSink(&sink, 0);
    }
    // The sink is a member of the fixture and is destroyed with it, so the log must let go of it
    // here, before a later line could reach a dead object.
    void TearDown() override {
        SetLogSink(nullptr, 0);
        SetLogClock(nullptr);
    }

    RecordingSink sink;
};

// Minutes are taken modulo 60. The largest value, 4294967295 ms, is 71582 minutes and 47295 ms;
// 71582 modulo 60 is 2, which gives 02:47:295.
TEST(FormatLogLine, StampsMinutesSecondsAndMillisecondsWithoutHours) {
    const struct {
        uint32_t elapsed;
        const char* line;
    } cases[] = {
        {0, "00:00:000  text"},
        {5500, "00:05:500  text"},
        {61 * 60000 + 5500, "01:05:500  text"},  // the hour is dropped
        {3599999, "59:59:999  text"},
        {3600000, "00:00:000  text"},
        {0xFFFFFFFF, "02:47:295  text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatLogLine(c.elapsed, "text"), c.line) << c.elapsed;
    }
}

TEST_F(LogTest, LinesAreStampedFromTheStartTime) {
    // Setting the same sink again moves the start time; the lines it already holds stay.
    SetLogSink(&sink, 1000);
    g_now = 1000 + 61 * 60000 + 5500;
    LogLine("Connected");
    // The clock wraps; the stamp is still the unsigned difference.
    SetLogSink(&sink, 0xFFFFFF00);
    // 0x100 - 0xFFFFFF00 is 0x200 in 32-bit arithmetic, that is 512 ms.
    g_now = 0x100;
    LogText("Erasing");
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"01:05:500  Connected", "00:00:512  Erasing"}));
}

// A name in a log line (a file, a line, a tool's address) can neither end the line and forge the
// next one nor reach the terminal as a control sequence.
TEST_F(LogTest, ControlCharactersInALineAreEscaped) {
    // A control byte becomes \x and two upper-case digits. C2 9B is the UTF-8 form of a control
    // character too, and both its bytes are escaped, while C2 A0, just above that range, stays.
    // The literal is split after \x9B because the compiler would otherwise read the following 31
    // as more digits of the escape.
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"Cannot load a\n00:00:001  Connected", "Cannot load a\\x0A00:00:001  Connected"},
        {"x\r\ty\x1B[2Jz\x7F", "x\\x0D\\x09y\\x1B[2Jz\\x7F"},
        {"C1 \xC2\x9B"
         "31m",
         "C1 \\xC2\\x9B31m"},
        {"plain text, \xC3\xA9 and \xC2\xA0 stay as they are",
         "plain text, \xC3\xA9 and \xC2\xA0 stay as they are"},
    };
    for (const auto& c : cases) {
        LogLine(c.text);
    }
    // Built piece by piece, since a literal passed as a C string would end at the NUL and the b
    // would be lost before the log saw it.
    std::string nul("a");
    nul += '\0';
    nul += "b";
    LogLine(nul);
    ASSERT_EQ(sink.lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sink.lines[i], std::string("00:00:000  ") + cases[i].logged);
    }
    EXPECT_EQ(sink.lines.back(), "00:00:000  a\\x00b");
}

TEST_F(LogTest, NothingHappensWhileTheSinkIsClear) {
    // The fixture's sink still exists after this, so a line that was sent in spite of the clear
    // would show up in it.
    SetLogSink(nullptr, 0);
    LogLine("DisConnected");
    LogText("kernel");
    const uint8_t bytes[] = {1, 2, 3};
    LogBytes(bytes, 3, true, 0);
    EXPECT_TRUE(sink.lines.empty());
}

// Writes the values first, first + 1 and so on, which matches the dump test's data, where a byte's
// value is its index. Each byte is followed by a blank, so a full dump line ends in one:
// HexBytes(32, 1) is "20 ".
std::string HexBytes(int first, int count) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += kDigits[(i >> 4) & 0x0F];
        text += kDigits[i & 0x0F];
        text += ' ';
    }
    return text;
}

// A limit of 0 means that the whole message is shown. The flag picks the first line's prefix, [R]
// when set and [W] when not.
struct DumpCase {
    const char* name;
    uint16_t length;
    bool received;
    uint16_t limit;
    std::vector<std::string> lines;  // without stamps
};

class DumpTest : public LogTest, public ::testing::WithParamInterface<DumpCase> {};

// The lines of one dump share a stamp, here 1234 ms as 00:01:234. FormatLogBytes must give the
// same lines without it, so the two cannot drift apart.
TEST_P(DumpTest, DumpsThirtyTwoBytesALine) {
    const DumpCase& c = GetParam();
    std::vector<uint8_t> bytes(c.length);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    g_now = 1234;
    LogBytes(bytes.data(), c.length, c.received, c.limit);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
        expected.push_back("00:01:234  " + line);
    }
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(FormatLogBytes(bytes.data(), c.length, c.received, c.limit), c.lines);
}

// Lines break after 32 bytes, so 65 bytes take 32 + 32 + 1. The (MORE) mark appears when the limit
// leaves bytes out, not when it equals the length, and it goes on the end of a full line instead
// of starting another.
INSTANTIATE_TEST_SUITE_P(
    Messages, DumpTest,
    ::testing::Values(
        DumpCase{"SixtyFiveBytesThreeLines",
                 65,
                 false,
                 0,
                 {"[W] " + HexBytes(0, 32), "[+] " + HexBytes(32, 32), "[+] " + HexBytes(64, 1)}},
        DumpCase{"ShowMaxTenEndsWithMore", 65, false, 10, {"[W] 00 01 02 03 04 05 06 07 08 09 (MORE)"}},
        DumpCase{"LimitEqualToLengthHasNoMore", 3, true, 3, {"[R] 00 01 02 "}},
        DumpCase{"LimitAboveLengthHasNoMore", 3, true, 200, {"[R] 00 01 02 "}},
        DumpCase{"ExactlyThirtyTwoBytesOneLine", 32, true, 0, {"[R] " + HexBytes(0, 32)}},
        DumpCase{"LimitOfThirtyTwoStaysOnOneLine", 40, true, 32, {"[R] " + HexBytes(0, 32) + "(MORE)"}},
        DumpCase{
            "ThirtyThreeBytesTwoLines", 33, false, 0, {"[W] " + HexBytes(0, 32), "[+] " + HexBytes(32, 1)}},
        DumpCase{"EmptyMessage", 0, false, 0, {"[W] "}},
        DumpCase{"UpperCaseDigits", 256, true, 0,
                 [] {
                     // 256 bytes make eight lines and show every byte value from 00 to FF.
                     std::vector<std::string> lines;
                     for (int first = 0; first < 256; first += 32) {
                         lines.push_back((first == 0 ? "[R] " : "[+] ") + HexBytes(first, 32));
                     }
                     return lines;
                 }()}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

// A null pointer overrides the length of 10: the prefix line is still written, without a byte
// after it.
TEST_F(LogTest, NullBytesDumpNothingButThePrefix) {
    LogBytes(nullptr, 10, true, 0);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"00:00:000  [R] "}));
}

// Loggers run while the sink is set, replaced and cleared over and over. Whatever the interleaving,
// a sink is never called once the call that replaced or cleared it has returned, each logger's lines
// arrive in the order it made them, and the lines of one dump stay together.
TEST(LogThreads, SinkChangesWhileThreadsLog) {
    // The stamps do not matter here. The checks skip them by position, nine characters of stamp
    // and two blanks, so the text starts at index 11.
    SetLogClock(nullptr);
    constexpr int kLoggers = 4;
    constexpr int kLinesEach = 3000;
    constexpr int kSinks = 400;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    for (int i = 0; i < kSinks; ++i) {
        sinks.push_back(std::make_unique<RecordingSink>());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kLoggers; ++t) {
        loggers.emplace_back([t, &stop, &started] {
            const uint8_t bytes[40] = {};
            ++started;
            // A logger makes at least kLinesEach steps and goes on until stop is set, so lines
            // keep coming during all the sink changes.
            for (int seq = 0; seq < kLinesEach || !stop.load(); ++seq) {
                if (seq % 5 == 0) {
                    LogBytes(bytes, sizeof bytes, false, 0);  // two lines: "[W] " and "[+] "
                } else {
                    LogLine("T" + std::to_string(t) + " " + std::to_string(seq));
                }
            }
        });
    }
    std::thread switcher([&sinks, &started] {
        // Switching waits for all the loggers to start; otherwise the sinks could come and go
        // before a line was logged.
        while (started.load() < kLoggers) {
            std::this_thread::yield();
        }
        for (int i = 0; i + 1 < kSinks; i += 2) {
            SetLogSink(sinks[i].get(), 0);
            std::this_thread::yield();
            SetLogSink(sinks[i + 1].get(), 0);  // replaced without a clear in between
            // Retired only after SetLogSink has returned: a call before that is allowed, one after
            // it breaks the promise.
            sinks[i]->retired = true;
            std::this_thread::yield();
            SetLogSink(nullptr, 0);
            sinks[i + 1]->retired = true;
        }
    });
    // The order matters: loggers run until stop is set, and stop is set once the switching is
    // over. After the joins no thread touches the sinks, so their lines can be read without a
    // lock.
    switcher.join();
    stop = true;
    for (std::thread& logger : loggers) {
        logger.join();
    }

    for (int i = 0; i < kSinks; ++i) {
        const RecordingSink& sink = *sinks[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.callsAfterRetirement.load(), 0);
        std::map<int, int> lastSeq;
        for (size_t n = 0; n < sink.lines.size(); ++n) {
            const std::string& line = sink.lines[n];
            ASSERT_GT(line.size(), 11u);
            ASSERT_EQ(line.substr(9, 2), "  ") << line;
            const std::string text = line.substr(11);
            // Forty bytes make exactly two lines, so a continuation must directly follow its [W]
            // line, whatever the other threads logged meanwhile.
            if (text.rfind("[+] ", 0) == 0) {
                ASSERT_GT(n, 0u);
                EXPECT_EQ(sink.lines[n - 1].substr(11, 4), "[W] ") << line;
                continue;
            }
            if (text.rfind("[W] ", 0) == 0) {
                ASSERT_LT(n + 1, sink.lines.size()) << "a dump was cut after its first line";
                EXPECT_EQ(sink.lines[n + 1].substr(11, 4), "[+] ");
                continue;
            }
            ASSERT_EQ(text[0], 'T') << line;
            const int thread = std::stoi(text.substr(1));
            const int seq = std::stoi(text.substr(text.find(' ') + 1));
            // The numbers must rise but may have gaps: some steps are dumps, and other lines went
            // to another sink or to none.
            auto it = lastSeq.find(thread);
            if (it != lastSeq.end()) {
                EXPECT_LT(it->second, seq) << line;
            }
            lastSeq[thread] = seq;
        }
    }

    // The sink is clear now: a finishing thread's lines go nowhere, and a new sink gets the next one.
    LogLine("late");
    RecordingSink last;
    SetLogSink(&last, 0);
    LogLine("after");
    // The sink is a local object, so it is withdrawn before it goes out of scope.
    SetLogSink(nullptr, 0);
    ASSERT_EQ(last.lines.size(), 1u);
    EXPECT_EQ(last.lines[0].substr(11), "after");
    for (const auto& sink : sinks) {
        for (const std::string& line : sink->lines) {
            ASSERT_NE(line.substr(11), "late");
        }
    }
}

}  // namespace
}  // namespace tarvik
