// The test is the tool: images loaded into the emulator and saved from it, the line over TCP, and
// the faults a tool must survive, seen from the tool's side of the line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "morlin.h"
#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/EmulatorFixture.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using kw2000_tool::Kw2000Tool;
using std::chrono::milliseconds;
using test_support::Bytes;
using test_support::EmulatorProcess;
using test_support::Hex;
using test_support::TempDirectory;
using test_support::ToolLine;
using Clock = std::chrono::steady_clock;

// Generous limits: the sanitizer build on busy cores is slow. Only the faults' delays are timed, and
// only as "at least".
using test_support::kLong;
using test_support::kSilence;
constexpr milliseconds kFrame = test_support::kAnswer;

const std::string kProgram = TARVIK_PROGRAM;

// The answer frame to an ALDL read of 64 bytes, all `fill`.
Bytes AldlReadAnswer(const Bytes& data) {
    Bytes answer{0x02};
    answer.insert(answer.end(), data.begin(), data.end());
    return test_support::AldlFrame(answer);
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

size_t CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(),
                                             [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> From(const std::vector<std::string>& texts, size_t from) {
    return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())),
                                    texts.end());
}

// The data blocks of an S-record file as libmorlin reads it, joined into one map of address to byte
// runs; empty when the file cannot be read.
std::vector<std::pair<uint32_t, Bytes>> ReadImage(const std::string& path) {
    std::vector<std::pair<uint32_t, Bytes>> blocks;
    void* set = MorlinFileOpen(path.c_str());
    if (set == nullptr) {
        return blocks;
    }
    for (int32_t i = 0; i < GetMorlinNumberofDataBlocks(set); ++i) {
        Bytes data(static_cast<size_t>(GetMorlinDataBlockLength(set, i)));
        GetMorlinDataBlockData(set, i, 0, data.data(), static_cast<int32_t>(data.size()));
        blocks.emplace_back(GetMorlinDataBlockStartAddress(set, i), data);
    }
    MorlinClose(set);
    return blocks;
}

class ExtrasEndToEnd : public test_support::EmulatorFixture<ToolLine> {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }  // a refused connection is not the end of the test

    // Starts the emulator with its own settings file on a fresh virtual line (tcp: false) or on a
    // TCP line on a free port, and opens the tool's end.
    void Launch(const std::vector<std::string>& options, bool tcp = false) {
        StartEmulator(options, tcp ? "tcp:0" : "");
        if (!tcp) {
            OpenLine();
            return;
        }
        m_port = ListeningPort();
        ASSERT_NE(m_port, 0) << "no TCP line in the log";
        ASSERT_TRUE(m_line.ConnectTcp(m_port, kLong));
    }

    void ConnectAldl() {
        ASSERT_TRUE(m_line.Handshake(kLong)) << "no handshake";
        ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong, m_from));
        m_from = m_emulator->Lines().size();
    }

    void ConnectKw2000() {
        m_kw2000 = std::make_unique<Kw2000Tool>(m_line);
        const auto deadline = Clock::now() + kLong;
        bool answered = false;
        while (!answered && Clock::now() < deadline) {
            answered = m_kw2000->StartCommunication(false, milliseconds(5000));
            if (!answered) {
                // The rest of a late answer would be read as the start of the next one: the line
                // is emptied until it has been quiet for a second.
                while (!m_line.Read(4096, milliseconds(1000)).empty()) {
                }
            }
        }
        ASSERT_TRUE(answered) << "no answer to start communication";
        ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong));
    }

    std::optional<Bytes> Kw2000(const Bytes& data) {
        return m_kw2000->Request(kw2000_tool::Frame(data), kFrame);
    }

    // The whole answer to an ALDL read at the address, as the tool reads it off the line.
    Bytes AldlRead(uint16_t address) {
        const auto answer =
            m_line.Request({0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}, kFrame);
        return answer ? Slice(*answer, 1, answer->size() - 1) : Bytes();
    }

    void AldlWrite(uint16_t address, uint8_t value) {
        ASSERT_EQ(
            m_line.Request({0x11, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value},
                           kFrame),
            (Bytes{0x11, 0x00}));
    }

    // Makes the two image files: an S-record file from srec_cat (0x0000..0x00FF a repeated pattern,
    // 0x3000..0x300F outside both default ranges), and a binary of 256 bytes.
    void MakeImages() {
        const auto made = test_support::RunToEnd(
            {"/usr/bin/srec_cat", "-generate", "0", "0x100", "-repeat-data", "0x11", "0x22", "0x33",
             "-generate", "0x3000", "0x3010", "-constant", "0x77", "-o", File("rom.s19")},
            kLong);
        ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
        m_pattern.clear();
        for (size_t i = 0; i < 0x100; ++i) {
            m_pattern.push_back(static_cast<uint8_t>(0x11 * (i % 3 + 1)));
        }
        m_binary.clear();
        for (size_t i = 0; i < 0x100; ++i) {
            m_binary.push_back(static_cast<uint8_t>(0xFF - i));
        }
        test_support::WriteText(File("cal.bin"), std::string(m_binary.begin(), m_binary.end()));
    }

    std::unique_ptr<Kw2000Tool> m_kw2000;
    uint16_t m_port = 0;
    size_t m_from = 0;
    Bytes m_pattern;
    Bytes m_binary;
};

// ---- Faults -----------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    const char* fault;
    uint32_t every;
};

class FaultOverALine : public ExtrasEndToEnd, public ::testing::WithParamInterface<FaultCase> {};

// Six ALDL reads; the fault on answers EVERY, 2 EVERY, ... and each of those logged, the others as
// they always are.
TEST_P(FaultOverALine, ShowsOnEveryEveryThAnswer) {
    const FaultCase& c = GetParam();
    const std::string option = std::string(c.fault) + (c.every > 1 ? "@" + std::to_string(c.every) : "");
    Launch({"--fault", option});
    ConnectAldl();
    const std::string kind = c.fault;
    const Bytes expected = AldlReadAnswer(Bytes(64, 0));
    for (uint32_t answer = 1; answer <= 6; ++answer) {
        const bool faulted = answer % c.every == 0;
        // Read before the request goes out: the answer cannot come sooner than the fault's pause
        // after it, however late this thread runs after the write.
        const auto asked = Clock::now();
        ASSERT_TRUE(m_line.Write(test_support::AldlFrame({0x02, 0x00, static_cast<uint8_t>(answer * 0x10)})));
        SCOPED_TRACE("answer " + std::to_string(answer));
        if (!faulted) {
            EXPECT_EQ(m_line.Read(expected.size(), kFrame), expected);
        } else if (kind == "drop") {
            EXPECT_EQ(m_line.Read(1, kSilence), Bytes());
        } else if (kind == "checksum") {
            Bytes wrong = expected;
            wrong.back() = static_cast<uint8_t>(~wrong.back());
            EXPECT_EQ(m_line.Read(expected.size(), kFrame), wrong);
        } else if (kind == "truncate:5") {
            EXPECT_EQ(m_line.Read(5, kFrame), Slice(expected, 0, 5));
            EXPECT_EQ(m_line.Read(1, kSilence), Bytes()) << "nothing after the first five bytes";
        } else if (kind == "delay:800") {
            const Bytes first = m_line.Read(1, kFrame);
            EXPECT_GE(Clock::now() - asked, milliseconds(800));
            EXPECT_EQ(first, Slice(expected, 0, 1));
            EXPECT_EQ(m_line.Read(expected.size() - 1, kFrame), Slice(expected, 1, expected.size() - 1));
        } else if (kind == "gap:800") {
            // The first half comes as it always does; the second cannot come before the pause
            // has passed after the request (a clock read after the first half arrives could be
            // late by any time this thread waits to run, and so is no lower bound).
            EXPECT_EQ(m_line.Read(34, kFrame), Slice(expected, 0, 34));
            EXPECT_EQ(m_line.Read(34, kFrame), Slice(expected, 34, 34));
            EXPECT_GE(Clock::now() - asked, milliseconds(800)) << "the pause inside the answer";
        }
    }
    // The last line logged, which the test's reader of the log may not have yet.
    ASSERT_TRUE(m_emulator->WaitForText(
        "fault: " + kind + " (answer " + std::to_string(6 - 6 % c.every) + ")", kLong));
    const auto texts = m_emulator->Texts();
    std::vector<std::string> fired;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(fired),
                 [](const std::string& t) { return t.rfind("fault: ", 0) == 0; });
    std::vector<std::string> expectedLog;
    for (uint32_t answer = c.every; answer <= 6; answer += c.every) {
        expectedLog.push_back("fault: " + kind + " (answer " + std::to_string(answer) + ")");
    }
    EXPECT_EQ(fired, expectedLog);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultOverALine,
    ::testing::Values(FaultCase{"Drop", "drop", 1}, FaultCase{"DropEvery3", "drop", 3},
                      FaultCase{"Checksum", "checksum", 1}, FaultCase{"ChecksumEvery3", "checksum", 3},
                      FaultCase{"Truncate", "truncate:5", 1}, FaultCase{"TruncateEvery3", "truncate:5", 3},
                      FaultCase{"Delay", "delay:800", 1}, FaultCase{"DelayEvery3", "delay:800", 3},
                      FaultCase{"Gap", "gap:800", 1}, FaultCase{"GapEvery3", "gap:800", 3}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// What the tool hears for a fixed exchange, the announcement and handshake included.
Bytes Exchange(ExtrasEndToEnd& test, ToolLine& line) {
    Bytes heard;
    const Bytes announcement{0xF0, 0x56, 0xF4, 0xC6};
    EXPECT_TRUE(line.ReadUntil(announcement, kLong));
    line.Drain();
    EXPECT_TRUE(line.Handshake(kLong));
    for (const Bytes& request :
         {Bytes{0x02, 0x1F, 0xC0}, Bytes{0x11, 0x01, 0x00, 0x5A}, Bytes{0x02, 0x01, 0x00}, Bytes{0x0D, 0x01},
          Bytes{0x0D, 0x02, 0x12, 0x34}, Bytes{0x02, 0x80, 0x00}}) {
        EXPECT_TRUE(line.Write(test_support::AldlFrame(request)));
        const auto frame = line.ReadFrame(kFrame);
        EXPECT_TRUE(frame.has_value());
        if (frame) {
            heard.insert(heard.end(), frame->begin(), frame->end());
        }
    }
    (void)test;
    return heard;
}

// A fault that is never due changes not a byte; and the bytes are those of a run without faults.
TEST_F(ExtrasEndToEnd, WithoutADueFaultTheTrafficIsByteForByteAsWithout) {
    Launch({});
    const Bytes plain = Exchange(*this, m_line);
    m_line.Close();
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    EXPECT_EQ(CountStartingWith(m_emulator->Texts(), "fault: "), 0u);

    Launch({"--fault", "drop@1000000", "--fault", "delay:500@999999"});
    const Bytes withFaults = Exchange(*this, m_line);
    EXPECT_EQ(Hex(withFaults), Hex(plain));
    EXPECT_EQ(plain.size(), 68u + 5 + 68 + 7 + 6 + 68);
    EXPECT_EQ(CountStartingWith(m_emulator->Texts(), "fault: "), 0u);
}

// KW2000: nrc turns every second answer to 0x23 into a refusal; other services are untouched.
TEST_F(ExtrasEndToEnd, NrcAnswersItsServiceWithTheRefusal) {
    Launch({"--protocol", "kw2000", "--fault", "nrc:0x23:0x22@2"});
    ConnectKw2000();
    const Bytes read{0x23, 0x00, 0x10, 0x00, 0x02};
    EXPECT_EQ(Kw2000(read), (Bytes{0x63, 0x00, 0x00}));
    EXPECT_EQ(Kw2000({0x3D, 0x00, 0x20, 0x10, 0x01, 0x42}), (Bytes{0x7D}));
    EXPECT_EQ(Kw2000(read), (Bytes{0x7F, 0x23, 0x22}));
    EXPECT_EQ(Kw2000({0x23, 0x00, 0x20, 0x10, 0x01}), (Bytes{0x63, 0x42}));
    EXPECT_EQ(Kw2000(read), (Bytes{0x7F, 0x23, 0x22}));
    // The line goes out before the answer; the test's reader of the log may be behind the line.
    ASSERT_TRUE(m_emulator->WaitForText("fault: nrc:0x23:0x22 (answer 5)", kLong));
    const auto texts = m_emulator->Texts();
    EXPECT_EQ(CountStartingWith(texts, "fault: nrc:0x23:0x22 (answer 3)"), 1u);
    EXPECT_EQ(CountStartingWith(texts, "fault: nrc:0x23:0x22 (answer 5)"), 1u);
    EXPECT_EQ(CountStartingWith(texts, "fault: "), 2u);
}

// ---- Images -----------------------------------------------------------------------------------

// Over a virtual line, ALDL: the ROM from srec_cat's file, RAM from the binary, the bytes outside
// reported; the tool's writes end up in the saved file.
TEST_F(ExtrasEndToEnd, ImagesLoadedReadBackOverAldlAndSavedWithTheToolsWrites) {
    MakeImages();
    Launch({"--load", File("rom.s19"), "--load", File("cal.bin") + "@0x2F80", "--save", File("saved.s19")});
    ASSERT_TRUE(m_emulator->WaitForText("Loaded " + File("rom.s19") + ": 256 bytes", kLong));
    EXPECT_TRUE(m_emulator->WaitForText(
        File("rom.s19") + ": 16 bytes outside ROM and RAM not loaded (00003000 to 0000300F)", kLong));
    EXPECT_TRUE(m_emulator->WaitForText("Loaded " + File("cal.bin") + "@0x2F80: 128 bytes", kLong));
    EXPECT_TRUE(m_emulator->WaitForText(
        File("cal.bin") + "@0x2F80: 128 bytes outside ROM and RAM not loaded (00003000 to 0000307F)", kLong));
    ConnectAldl();
    EXPECT_EQ(AldlRead(0x0000), Slice(m_pattern, 0, 64));
    EXPECT_EQ(AldlRead(0x00C0), Slice(m_pattern, 0xC0, 64));
    EXPECT_EQ(AldlRead(0x0100), Bytes(64, 0)) << "ROM beyond the file stays zero";
    EXPECT_EQ(AldlRead(0x2FC0), Slice(m_binary, 0x40, 64));
    AldlWrite(0x0100, 0x5A);
    AldlWrite(0x2001, 0xA5);
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    const auto texts = m_emulator->Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Saved ROM and RAM to " + File("saved.s19"));

    Bytes expected(0x3000, 0);
    std::copy(m_pattern.begin(), m_pattern.end(), expected.begin());
    std::copy(m_binary.begin(), m_binary.begin() + 0x80, expected.begin() + 0x2F80);
    expected[0x0100] = 0x5A;
    expected[0x2001] = 0xA5;
    const auto saved = ReadImage(File("saved.s19"));
    ASSERT_EQ(saved.size(), 1u) << "ROM and RAM are adjacent: one block";
    EXPECT_EQ(saved[0].first, 0u);
    EXPECT_TRUE(saved[0].second == expected) << "the saved image differs from what the tool wrote";
}

// Over TCP, KW2000: the same images read back, a flash through the kernel, and the file saved at the
// end holds what the kernel wrote.
TEST_F(ExtrasEndToEnd, ImagesOverTcpReadBackOverKw2000AndSavedAfterAFlash) {
    MakeImages();
    Launch({"--protocol", "kw2000", "--secure", "--seed", "0x0042", "--keepalive", "30", "--load",
            File("rom.s19"), "--load", File("cal.bin") + "@0x2F80", "--save", File("flashed.s19")},
           true);
    ConnectKw2000();
    const uint16_t key = static_cast<uint16_t>(((0x0042 << 3) | (0x0042 >> 13)) ^ 0xA5C3);
    ASSERT_EQ(Kw2000({0x27, 0x02, static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)}),
              (Bytes{0x67, 0x02, 0x34}));
    Bytes rom{0x63};
    rom.insert(rom.end(), m_pattern.begin() + 0x10, m_pattern.begin() + 0x30);
    EXPECT_EQ(Kw2000({0x23, 0x00, 0x00, 0x10, 0x20}), rom);
    Bytes ram{0x63};
    ram.insert(ram.end(), m_binary.begin() + 0x70, m_binary.begin() + 0x80);
    EXPECT_EQ(Kw2000({0x23, 0x00, 0x2F, 0xF0, 0x10}), ram);

    // The kernel runs from RAM: a non-zero byte at its address starts it.
    ASSERT_EQ(Kw2000({0x3D, 0x00, 0x20, 0x00, 0x01, 0x01}), (Bytes{0x7D}));
    ASSERT_EQ(Kw2000({0x38, 0x00, 0x20, 0x00}), (Bytes{0x78}));
    ASSERT_TRUE(m_emulator->WaitForText("Entering Flash Kernel", kLong));
    Bytes flash{0x3D, 0x00, 0x04, 0x00, 0x40};
    for (int i = 0; i < 0x40; ++i) {
        flash.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    EXPECT_EQ(Kw2000(flash), (Bytes{0x7D}));
    EXPECT_EQ(Kw2000({0x17}), (Bytes{0x57}));
    ASSERT_TRUE(m_emulator->WaitForText("Exit Flash Kernel", kLong));
    EXPECT_EQ(m_emulator->Stop(SIGINT, kLong), 0);

    const auto saved = ReadImage(File("flashed.s19"));
    ASSERT_EQ(saved.size(), 1u);
    const Bytes& image = saved[0].second;
    ASSERT_EQ(image.size(), 0x3000u);
    EXPECT_EQ(Slice(image, 0, 0x100), m_pattern);
    EXPECT_EQ(Slice(image, 0x400, 0x40), Slice(flash, 5, 0x40));
    EXPECT_EQ(image[0x2000], 0x01);
    EXPECT_EQ(Slice(image, 0x2F80, 0x80), Slice(m_binary, 0, 0x80));
}

// A save killed half-way leaves the file it replaces or the whole new one, never half a file.
TEST_F(ExtrasEndToEnd, ASaveKilledHalfWayLeavesTheOldFileOrTheNew) {
    // 64 MiB of RAM above what ALDL reaches, so that a save takes long enough to be cut short.
    // The tool is silent while it waits for the first save: the link stays up meanwhile.
    Launch({"--ram", "0x100000-0x40FFFFF", "--save", File("big.s19"), "--keepalive", "999"});
    ConnectAldl();
    AldlWrite(0x0100, 0x01);
    size_t from = m_emulator->Lines().size();
    kill(m_emulator->Pid(), SIGUSR1);
    ASSERT_TRUE(m_emulator->WaitForText("Saved ROM and RAM to " + File("big.s19"), kLong, from));
    AldlWrite(0x0100, 0x02);
    AldlWrite(0x0101, 0x02);
    from = m_emulator->Lines().size();
    kill(m_emulator->Pid(), SIGUSR1);
    std::this_thread::sleep_for(milliseconds(150));
    m_emulator->Stop(SIGKILL, kLong);
    const bool finished = CountStartingWith(From(m_emulator->Texts(), from), "Saved ") > 0;

    void* set = MorlinFileOpen(File("big.s19").c_str());
    ASSERT_NE(set, nullptr) << "the save file is not a whole S-record file";
    uint8_t bytes[2] = {0, 0};
    ASSERT_EQ(GetMorlinDataBlockStartAddress(set, 0), 0u);
    GetMorlinDataBlockData(set, 0, 0x100, bytes, 2);
    int64_t total = 0;
    for (int32_t i = 0; i < GetMorlinNumberofDataBlocks(set); ++i) {
        total += GetMorlinDataBlockLength(set, i);
    }
    MorlinClose(set);
    EXPECT_EQ(total, 0x2000 + 0x4000000);
    EXPECT_TRUE((bytes[0] == 0x01 && bytes[1] == 0x00) || (bytes[0] == 0x02 && bytes[1] == 0x02))
        << "neither the old file nor the new: " << int(bytes[0]) << " " << int(bytes[1]);
    if (finished) {
        EXPECT_EQ(bytes[0], 0x02);
    }
    RecordProperty("killed_mid_save", finished ? "no" : "yes");
}

// ---- The TCP line -------------------------------------------------------------------------------

// One tool at a time: a second is refused while the first keeps its session; a tool that closes
// leaves the emulator waiting for the next, which connects as the first did.
TEST_F(ExtrasEndToEnd, TcpTakesOneToolAtATimeAndTheNextAfterIt) {
    Launch({}, true);
    ConnectAldl();
    EXPECT_EQ(AldlRead(0x0000), Bytes(64, 0));

    ToolLine second;
    ASSERT_TRUE(second.ConnectTcp(m_port, kLong));
    EXPECT_TRUE(m_emulator->WaitForText(
        [](const std::string& t) {
            return t.find(": tool at 127.0.0.1:") != std::string::npos &&
                   t.find(" refused, 127.0.0.1:") != std::string::npos;
        },
        kLong));
    EXPECT_EQ(second.Read(1, kSilence), Bytes()) << "the refused tool hears nothing";
    second.Close();
    AldlWrite(0x0010, 0x33);
    const Bytes kept = AldlRead(0x0000);
    ASSERT_EQ(kept.size(), 64u) << "the first tool lost its session";
    EXPECT_EQ(kept[0x10], 0x33);

    m_line.Close();
    EXPECT_TRUE(m_emulator->WaitForText(
        [](const std::string& t) { return t.find(" went away") != std::string::npos; }, kLong));
    ASSERT_TRUE(m_emulator->WaitForText("KeepAlive timed out", kLong, m_from));
    ASSERT_TRUE(m_line.ConnectTcp(m_port, kLong));
    ConnectAldl();
    const Bytes again = AldlRead(0x0000);
    ASSERT_EQ(again.size(), 64u);
    EXPECT_EQ(again[0x10], 0x33) << "the memory stays across tools";
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
}

// A tool that sends its requests and closes its sending half at once (printf ... | socat - TCP:...)
// still hears every answer.
TEST_F(ExtrasEndToEnd, TcpToolThatHasFinishedSendingHearsItsAnswers) {
    Launch({"--protocol", "kw2000"}, true);
    m_line.Close();
    ASSERT_TRUE(m_emulator->WaitForText(
        [](const std::string& t) { return t.find(" went away") != std::string::npos; }, kLong));
    const int tool = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(tool, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Bytes requests{0x81, 0x11, 0xF1, 0x81, 0x04};
    const Bytes read = kw2000_tool::Frame({0x23, 0x00, 0x10, 0x00, 0x02});
    requests.insert(requests.end(), read.begin(), read.end());
    ASSERT_EQ(send(tool, requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));
    ASSERT_EQ(shutdown(tool, SHUT_WR), 0);
    // The start-communication answer, then 80 F1 11 03 63 00 00 and its checksum.
    const Bytes expected{0x83, 0xF1, 0x11, 0xC1, 0xEF, 0x8F, 0xC4, 0x80,
                         0xF1, 0x11, 0x03, 0x63, 0x00, 0x00, 0xE8};
    Bytes heard;
    const auto deadline = Clock::now() + kLong;
    while (heard.size() < expected.size() && Clock::now() < deadline) {
        pollfd fd{tool, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) {
            continue;
        }
        uint8_t buffer[64];
        const ssize_t n = recv(tool, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        heard.insert(heard.end(), buffer, buffer + n);
    }
    close(tool);
    EXPECT_EQ(Hex(heard), Hex(expected));
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST_F(ExtrasEndToEnd, BadOptionsAreOneLineAndExitCodeTwo) {
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    test_support::WriteText(File("plain"), "x");
    ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);

    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--line", "tcp:" + port}, "tarvik: port " + port + " on 127.0.0.1 is in use"},
        {{"--line", "tcp:192.0.2.1:" + port}, "tarvik: 192.0.2.1 is not an address of this machine"},
        {{"--line", "tcp:70000"}, "tarvik: bad value 'tcp:70000' for --line"},
        {{"--load", "a.bin@0x100000000"}, "tarvik: bad value 'a.bin@0x100000000' for --load"},
        {{"--save", File("missing/s.s19")},
         "tarvik: cannot save to " + File("missing/s.s19") + ": the folder " + File("missing") +
             " does not exist"},
        {{"--save", File("plain/s.s19")},
         "tarvik: cannot save to " + File("plain/s.s19") + ": " + File("plain") + " is not a folder"},
        {{"--save", File("fifo")},
         "tarvik: cannot save to " + File("fifo") + ": it is a FIFO, not a regular file"},
        {{"--fault", "late:5"}, "tarvik: bad value 'late:5' for --fault"},
        {{"--fault", "nrc:0x23:0x22"},
         "tarvik: --fault nrc:0x23:0x22 answers KW2000 services only, not aldl"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{kProgram,           "--headless", "--config",
                                           File("Tarvik.INI"), "--protocol", "aldl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto run = test_support::RunToEnd(arguments, kLong);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.errorOutput.rfind(c.message, 0), 0u) << run.errorOutput;
        EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
        EXPECT_EQ(run.output, "") << "nothing started";
    }
    close(taken);
}

// A file name cannot forge a log line or reach the terminal as a control sequence: every control
// character of a name is escaped, in the log and on standard error.
TEST_F(ExtrasEndToEnd, NamesWithControlCharactersCannotForgeLines) {
    Launch({"--load", "a\n00:00:001  Connected\x1B[2J"});
    ASSERT_TRUE(m_emulator->WaitForText(
        "Cannot load a\\x0A00:00:001  Connected\\x1B[2J: No such file or directory", kLong));
    ASSERT_TRUE(m_emulator->WaitForText("Wait For Connection...", kLong));
    for (const std::string& line : m_emulator->Lines()) {
        EXPECT_EQ(line.find_first_of("\r\x1B"), std::string::npos) << line;
        EXPECT_NE(test_support::TextOf(line), "Connected") << "a forged line";
    }
    const std::string folder = File("x\x1B]0;owned\x07");
    const auto run = test_support::RunToEnd(
        {kProgram, "--headless", "--config", File("Tarvik.INI"), "--save", folder + "/s.s19"}, kLong);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.errorOutput, "tarvik: cannot save to " + File("x\\x1B]0;owned\\x07") +
                                   "/s.s19: the folder " + File("x\\x1B]0;owned\\x07") + " does not exist\n");
}

// In the settings file the same mistakes are log lines, and the emulator serves all the same.
TEST_F(ExtrasEndToEnd, BadSettingsAreLogLinesAndTheEmulatorServes) {
    test_support::WriteText(File("bad.s19"),
                            "S1130000000102030405060708090A0B0C0D0E0F74\r\nS1050010FFFF00\r\n");
    test_support::WriteText(File("Tarvik.INI"), "[Memory]\r\nLoad=" + File("bad.s19") + ";" +
                                                    File("none.s19") +
                                                    ";x@123456789\r\nSave=" + File("missing/s.s19") +
                                                    "\r\n[Faults]\r\nFault=slow;drop@2\r\n");
    Launch({});
    const std::vector<std::string> lines{
        "Fault ignored: bad fault 'slow': the kinds are delay:MS, drop, checksum, truncate:N, gap:MS and "
        "nrc:SERVICE:CODE",
        "Cannot load " + File("bad.s19") + ": bad S-record at line 2",
        "Cannot load " + File("none.s19") + ": No such file or directory",
        "Cannot load 'x@123456789': the address 123456789 lies beyond 32 bits",
        "Cannot save " + File("missing/s.s19") + ": the folder " + File("missing") + " does not exist",
    };
    for (const std::string& line : lines) {
        EXPECT_TRUE(m_emulator->WaitForText(line, kLong)) << line;
    }
    ConnectAldl();
    EXPECT_EQ(AldlRead(0x0000), Bytes(64, 0)) << "zeroed memory: the bad file changed nothing";
    ASSERT_TRUE(m_line.Write(test_support::AldlFrame({0x02, 0x00, 0x00})));
    EXPECT_EQ(m_line.Read(1, kSilence), Bytes()) << "drop@2 from the settings";
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    EXPECT_TRUE(m_emulator->WaitForText(
        "Cannot save " + File("missing/s.s19") + ": the folder " + File("missing") + " does not exist", kLong,
        m_from));
}

}  // namespace
