// The emulator under a tool that misbehaves on the line: floods it, dumps noise, leaves in the
// middle of a frame, stalls inside one, sends requests straight after noise. The test is the tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/class2/InterfaceLine.h"
#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/Class2Ranges.h"
#include "tests/support/EmulatorFixture.h"
#include "tests/support/Noise.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using std::chrono::milliseconds;
using test_support::Bytes;
using test_support::Flood;
using test_support::Hex;
using test_support::Noise;
using test_support::ToolLine;
using Clock = std::chrono::steady_clock;

using test_support::kLong;
// An upper bound on one answer that catches a hang, not a slow answer (the figures are recorded
// instead).
constexpr milliseconds kAnswer{5000};

enum class Protocol { Aldl, Kw2000, Class2 };

struct LineCase {
    const char* name;
    Protocol protocol;
    bool tcp;
};

class LineInputEndToEnd : public test_support::EmulatorFixture<ToolLine>,
                          public ::testing::WithParamInterface<LineCase> {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
    void TearDown() override {
        m_class2.Close();
        EmulatorFixture::TearDown();
    }

    void Launch(Protocol protocol, bool tcp, const std::vector<std::string>& options = {}) {
        m_protocol = protocol;
        m_tcp = tcp;
        const char* names[] = {"aldl", "kw2000", "class2"};
        SetProtocol(names[static_cast<int>(protocol)]);
        std::vector<std::string> arguments{"--keepalive", "999"};
        if (protocol == Protocol::Class2) {
            std::string error;
            ASSERT_TRUE(chrtool::BuildFile(test_support::kClass2Ranges, File("t.chr"), &error)) << error;
            arguments.insert(arguments.end(), {"--chr", File("t.chr")});
        }
        arguments.insert(arguments.end(), options.begin(), options.end());
        StartEmulator(arguments, tcp ? "tcp:0" : "");
        if (tcp) {
            m_port = ListeningPort();
            ASSERT_NE(m_port, 0) << "no TCP line in the log";
        }
        OpenTool();
    }

    void OpenTool() {
        if (m_protocol == Protocol::Class2) {
            ASSERT_TRUE(m_class2.Open(LinkPath(), kLong));
        } else if (m_tcp) {
            ASSERT_TRUE(m_line.ConnectTcp(m_port, kLong));
        } else {
            ASSERT_TRUE(m_line.Open(LinkPath(), kLong));
        }
        m_kw2000 = std::make_unique<kw2000_tool::Kw2000Tool>(m_line);
    }

    int ToolFd() { return m_protocol == Protocol::Class2 ? m_class2.Line().Fd() : m_line.Fd(); }

    // The tool's connection, as each protocol makes it.
    bool Connect() {
        switch (m_protocol) {
            case Protocol::Aldl:
                return m_line.Handshake(kLong);
            case Protocol::Kw2000: {
                const auto deadline = Clock::now() + kLong;
                while (Clock::now() < deadline) {
                    if (m_kw2000->StartCommunication(false, milliseconds(1000))) {
                        return true;
                    }
                    m_line.Drain();
                }
                return false;
            }
            case Protocol::Class2:
                return m_class2.Connect(kLong);
        }
        return false;
    }

    // A request that reads memory, and whether an answer to it came within the limit. Answers to
    // requests that noise happened to make come first, and are passed over.
    Bytes ReadRequest(uint16_t n) const {
        switch (m_protocol) {
            case Protocol::Aldl:
                return test_support::AldlFrame({0x02, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            case Protocol::Kw2000:
                return kw2000_tool::Frame({0x23, 0x00, static_cast<uint8_t>(0x20 + (n & 0x0F)), 0x00, 0x04});
            case Protocol::Class2:
                return {0x23, 0x00, static_cast<uint8_t>(0x20 + (n & 0x0F)), 0x00, 0x04};
        }
        return {};
    }

    bool SendRequest(const Bytes& request) {
        return m_protocol == Protocol::Class2 ? m_class2.Send(request) : m_line.Write(request);
    }

    bool ReadAnswered(milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (m_protocol == Protocol::Aldl) {
                const auto frame = m_line.ReadFrame(left);
                if (frame && frame->size() == 68 && (*frame)[1] == 0x96 && (*frame)[2] == 0x02) {
                    return true;
                }
            } else if (m_protocol == Protocol::Kw2000) {
                const auto frame = m_kw2000->ReadFrame(left);
                if (frame && kw2000_tool::Kw2000Tool::DataOf(*frame).size() == 5 &&
                    kw2000_tool::Kw2000Tool::DataOf(*frame)[0] == 0x63) {
                    return true;
                }
            } else {
                const auto message = m_class2.Next(left);
                if (message && message->size() == 7 && (*message)[0] == 0x63) {
                    return true;
                }
            }
        }
        return false;
    }

    bool Answered(uint16_t n, milliseconds limit) {
        return SendRequest(ReadRequest(n)) && ReadAnswered(limit);
    }

    // Writes noise as it stands on the line (under Class 2 as the interface's bytes).
    bool WriteNoise(const Bytes& noise) {
        return m_protocol == Protocol::Class2 ? m_class2.Line().Write(noise) : m_line.Write(noise);
    }

    class2_tool::InterfaceLine m_class2;
    std::unique_ptr<kw2000_tool::Kw2000Tool> m_kw2000;
    Protocol m_protocol = Protocol::Aldl;
    bool m_tcp = false;
    uint16_t m_port = 0;
};

// A tool that streams at full speed is held up as a serial driver's full queue would hold it: the
// emulator keeps no more than a queue's worth, whatever the tool sends.
class LineInputFlood : public LineInputEndToEnd {};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer resident size says nothing of what the emulator holds (the address sanitizer's
// quarantine, the thread sanitizer's shadow memory), and the flood is many times slower: a shorter
// one shows that the emulator goes on taking the bytes; the bound is judged in the plain build.
constexpr bool kJudgeResident = false;
constexpr size_t kTotal = size_t{20} << 20;
#else
constexpr bool kJudgeResident = true;
constexpr size_t kTotal = size_t{200} << 20;
#endif

// One protocol is enough: the queue is the line's.
TEST_P(LineInputFlood, AFloodOfInputKeepsTheMemoryBounded) {
    const LineCase& c = GetParam();
    Launch(c.protocol, c.tcp);
    ASSERT_TRUE(Connect());
    std::this_thread::sleep_for(milliseconds(200));
    const long idle = m_emulator->ResidentKiB();
    ASSERT_GT(idle, 0);
    std::mt19937 random(7);
    const Bytes chunk = Noise(random, 1 << 20);
    long most = idle;
    auto sampled = Clock::now();
    const auto begun = Clock::now();
    ASSERT_TRUE(Flood(ToolFd(), chunk, kTotal, milliseconds(240000), [&] {
        if (Clock::now() - sampled > milliseconds(100)) {
            most = std::max(most, m_emulator->ResidentKiB());
            sampled = Clock::now();
        }
    })) << "the emulator stopped taking the tool's bytes";
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    most = std::max(most, m_emulator->ResidentKiB());
    RecordProperty("idle_kib", static_cast<int>(idle));
    RecordProperty("most_kib", static_cast<int>(most));
    RecordProperty("flood_mib_per_s", static_cast<int>(static_cast<double>(kTotal >> 20) / seconds));
    std::printf("resident %ld KiB idle, at most %ld KiB while %zu MiB were streamed in %.1f s\n", idle, most,
                kTotal >> 20, seconds);
    if (!kJudgeResident) {
        GTEST_SKIP() << "resident size under a sanitizer";
    }
    EXPECT_LT(most - idle, 64 * 1024) << "KiB more than idle";
}

// After a tool has dumped 10 MB of noise, the next tool (over TCP a new connection, on a virtual
// line the same tool) is answered at once: nothing of the noise waits in front of its request.
TEST_P(LineInputEndToEnd, TheNextToolIsAnsweredSoonAfterANoiseDump) {
    const LineCase& c = GetParam();
    Launch(c.protocol, c.tcp);
    ASSERT_TRUE(Connect());
    std::mt19937 random(11);
    const Bytes chunk = Noise(random, 1 << 20);
    ASSERT_TRUE(Flood(ToolFd(), chunk, size_t{10} << 20, milliseconds(600000)))
        << "the emulator stopped taking the tool's bytes";
    if (c.tcp) {
        m_line.Close();
        OpenTool();
    }
    const auto begun = Clock::now();
    bool answered = false;
    // The session is still up (the keep-alive time is long): the tool asks until it is answered.
    while (!answered && Clock::now() - begun < kLong) {
        if (m_protocol != Protocol::Class2) {
            m_line.Drain();
        }
        answered = Answered(1, milliseconds(1000));
        if (!answered && c.tcp) {
            // Turned away while the emulator still reads what the last tool had sent before it
            // left (the line cannot tell it has gone until then): the tool connects again.
            m_line.Close();
            OpenTool();
        }
    }
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - begun);
    RecordProperty("answered_after_ms", static_cast<int>(took.count()));
    std::printf("%s: answered %lld ms after the dump\n", c.name, static_cast<long long>(took.count()));
    EXPECT_TRUE(answered);
    if (!answered) {
        for (const std::string& text : m_emulator->Texts()) {
            std::printf("  %s\n", text.c_str());
        }
    }
}

// Whole requests written straight after noise are answered: the link finds them in what it reads
// instead of waiting for a time-out to start afresh.
TEST_P(LineInputEndToEnd, RequestsRightAfterNoiseAreAnswered) {
    const LineCase& c = GetParam();
    Launch(c.protocol, c.tcp);
    ASSERT_TRUE(Connect());
    std::mt19937 random(1234);
    constexpr int kRounds = 100;
    int answered = 0;
    for (int round = 0; round < kRounds; ++round) {
        Bytes noise = Noise(random, 1 + random() % 40);
        if (m_protocol != Protocol::Class2) {
            m_line.Drain();
            const Bytes request = ReadRequest(static_cast<uint16_t>(round));
            noise.insert(noise.end(), request.begin(), request.end());
            ASSERT_TRUE(WriteNoise(noise));
        } else {
            ASSERT_TRUE(WriteNoise(noise));
            ASSERT_TRUE(SendRequest(ReadRequest(static_cast<uint16_t>(round))));
        }
        answered += ReadAnswered(milliseconds(2000)) ? 1 : 0;
    }
    RecordProperty("answered_of_100", answered);
    std::printf("%s: %d of %d requests right after noise answered\n", c.name, answered, kRounds);
    EXPECT_GE(answered, 95);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineInputFlood,
                         ::testing::Values(LineCase{"AldlVirtual", Protocol::Aldl, false},
                                           LineCase{"AldlTcp", Protocol::Aldl, true}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Lines, LineInputEndToEnd,
                         ::testing::Values(LineCase{"AldlVirtual", Protocol::Aldl, false},
                                           LineCase{"AldlTcp", Protocol::Aldl, true},
                                           LineCase{"Kw2000Virtual", Protocol::Kw2000, false},
                                           LineCase{"Kw2000Tcp", Protocol::Kw2000, true},
                                           LineCase{"Class2Virtual", Protocol::Class2, false}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

class LineInputKw2000 : public LineInputEndToEnd {};

// A tool that stalls inside start communication loses that request, not the one after it: the
// stalled frame's tail does not begin a frame.
TEST_F(LineInputKw2000, TheTailOfAStalledFrameDoesNotSwallowTheNextRequest) {
    Launch(Protocol::Kw2000, false);
    ASSERT_TRUE(Connect());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(m_line.Write({0x81, 0x11}));
        std::this_thread::sleep_for(milliseconds(700));
        ASSERT_TRUE(m_line.Write({0xF1, 0x81, 0x04}));
        m_line.Drain();
        EXPECT_TRUE(Answered(static_cast<uint16_t>(round), kAnswer)) << "round " << round;
    }
}

// A burst of start-communication requests costs one wait, not one for each.
TEST_F(LineInputKw2000, ABurstOfStartRequestsCostsOneWait) {
    Launch(Protocol::Kw2000, false);
    ASSERT_TRUE(Connect());
    Bytes burst;
    for (int i = 0; i < 1000; ++i) {
        burst.insert(burst.end(), kw2000_tool::kStartRequest.begin(), kw2000_tool::kStartRequest.end());
    }
    const auto begun = Clock::now();
    ASSERT_TRUE(m_line.Write(burst));
    // As a tool does, it waits for the answer to start communication before it asks anything else.
    const auto answer = m_kw2000->ReadFrame(kLong);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Hex(*answer), Hex(kw2000_tool::kStartAnswer));
    EXPECT_TRUE(Answered(1, kLong));
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - begun);
    RecordProperty("answered_after_ms", static_cast<int>(took.count()));
    std::printf("the request after 1000 start requests answered after %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, milliseconds(25000)) << "1000 waits of 50 ms would be 50 s";
}

class LineInputTcp : public LineInputEndToEnd {};

// A tool that leaves in the middle of a frame takes it with it: the next tool's first request is
// carried out as written.
TEST_F(LineInputTcp, ADepartedToolsBytesNeverReachTheNext) {
    Launch(Protocol::Aldl, true);
    ASSERT_TRUE(Connect());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(m_line.Write({0xF4, 0x59, 0x11}));  // the start of a write
        std::this_thread::sleep_for(milliseconds(50));
        m_line.Close();
        std::this_thread::sleep_for(milliseconds(20));
        ASSERT_TRUE(m_line.ConnectTcp(m_port, kLong));
        const auto address = static_cast<uint8_t>(0x10 + round);
        const auto value = static_cast<uint8_t>(0xA0 + round);
        const auto acknowledged = m_line.Request({0x11, 0x00, address, value}, kAnswer);
        ASSERT_TRUE(acknowledged);
        EXPECT_EQ(*acknowledged, (Bytes{0x11, 0x00}));
        const auto read = m_line.Request({0x02, 0x00, 0x00}, kAnswer);
        ASSERT_TRUE(read && read->size() == 65);
        EXPECT_EQ((*read)[1 + address], value) << "the write was not carried out";
    }

    // KW2000: the next tool's first request is answered.
    m_line.Close();
    m_emulator->Stop(SIGKILL, kLong);
    Launch(Protocol::Kw2000, true);
    ASSERT_TRUE(Connect());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("KW2000 round " + std::to_string(round));
        ASSERT_TRUE(m_line.Write({0x80, 0x11, 0xF1}));
        std::this_thread::sleep_for(milliseconds(50));
        m_line.Close();
        std::this_thread::sleep_for(milliseconds(20));
        ASSERT_TRUE(m_line.ConnectTcp(m_port, kLong));
        m_kw2000 = std::make_unique<kw2000_tool::Kw2000Tool>(m_line);
        EXPECT_TRUE(Answered(static_cast<uint16_t>(round), kAnswer));
    }
}

}  // namespace
