// The test is the tool: it runs the emulator program on a virtual line and talks ALDL to it on the
// far side, byte for byte, as a development tool would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EmulatorFixture.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using std::chrono::milliseconds;
using test_support::AldlFrame;
using test_support::Bytes;
using test_support::EmulatorProcess;
using test_support::Hex;
using test_support::TempDirectory;
using test_support::ToolLine;

using test_support::kLong;
using test_support::kSilence;
constexpr milliseconds kFrame = test_support::kAnswer;

const std::string kProgram = TARVIK_PROGRAM;

Bytes ReadAnswer(uint8_t fill) {
    Bytes answer(65, fill);
    answer[0] = 0x02;
    return answer;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AldlEndToEnd : public test_support::EmulatorFixture<ToolLine> {
protected:
    // Starts the emulator on a fresh virtual line with its own settings file, and opens the line.
    void Launch(const std::vector<std::string>& options) {
        StartEmulator(options);
        OpenLine();
    }

    void Connect() {
        ASSERT_TRUE(m_line.Handshake(kLong)) << "no handshake";
        ExpectConnected();
    }

    std::optional<Bytes> Request(const Bytes& data) { return m_line.Request(data, kFrame); }

    // A request that must go unanswered: nothing within a second, and the next request's answer
    // comes first.
    void ExpectNoAnswer(const Bytes& data, const std::string& why) {
        ASSERT_TRUE(m_line.Write(AldlFrame(data)));
        const auto unexpected = m_line.ReadFrame(kSilence);
        EXPECT_FALSE(unexpected.has_value()) << why << ": answered " << Hex(*unexpected);
    }

    void ExpectSeed(uint8_t high, uint8_t low) {
        EXPECT_EQ(Request({0x0D, 0x01}), (Bytes{0x0D, 0x01, high, low}));
    }

    // Stops the emulator as a terminal or a service manager would, and checks it went as it should.
    void StopWith(int signalNumber) {
        EXPECT_EQ(m_emulator->Stop(signalNumber, kLong), 0);
        const auto texts = m_emulator->Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "DisConnected");
    }
};

TEST_F(AldlEndToEnd, ReadsAndWritesAfterTheHandshake) {
    Launch({});
    // The announcement is exactly F0 56 F4 C6, repeated while no tool answers.
    ASSERT_TRUE(m_line.ReadUntil({0xF0, 0x56, 0xF4, 0xC6}, kLong));
    Connect();

    // The default ranges: ROM 0x0000..0x1FFF, RAM 0x2000..0x2FFF, both zero at Start.
    EXPECT_EQ(Request({0x02, 0x1F, 0xC0}), ReadAnswer(0x00)) << "inside ROM";
    EXPECT_EQ(Request({0x02, 0x2F, 0xC0}), ReadAnswer(0x00)) << "inside RAM";
    EXPECT_EQ(Request({0x02, 0x1F, 0xE0}), ReadAnswer(0xFF)) << "straddling ROM and RAM";
    EXPECT_EQ(Request({0x02, 0x1F, 0xC1}), ReadAnswer(0xFF)) << "one byte past ROM";
    EXPECT_EQ(Request({0x02, 0x80, 0x00}), ReadAnswer(0xFF)) << "outside both";

    EXPECT_EQ(Request({0x11, 0x01, 0x00, 0x5A}), (Bytes{0x11, 0x00})) << "write to ROM";
    EXPECT_EQ(Request({0x11, 0x2F, 0xFF, 0xA5}), (Bytes{0x11, 0x00})) << "write to RAM";
    EXPECT_EQ(Request({0x11, 0x90, 0x00, 0x77}), (Bytes{0x11, 0x00})) << "write outside";
    const auto rom = Request({0x02, 0x01, 0x00});
    ASSERT_TRUE(rom.has_value());
    EXPECT_EQ(rom->at(1), 0x5A);
    EXPECT_EQ(std::count(rom->begin() + 2, rom->end(), 0), 63);
    const auto ram = Request({0x02, 0x2F, 0xC0});
    ASSERT_TRUE(ram.has_value());
    EXPECT_EQ(ram->back(), 0xA5);

    // Secure access is off: the seed is zero and any key is taken.
    ExpectSeed(0x00, 0x00);
    EXPECT_EQ(Request({0x0D, 0x02, 0x12, 0x34}), (Bytes{0x0D, 0x02, 0xAA}));

    // Requests too short for their mode are not answered.
    ExpectNoAnswer({0x02, 0x01}, "read without its low address byte");
    ExpectNoAnswer({0x11, 0x01, 0x00}, "write without its value");
    ExpectSeed(0x00, 0x00);

    StopWith(SIGTERM);
    const auto texts = m_emulator->Texts();
    EXPECT_EQ(texts.front(), "Wait For Connection...");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connected"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "KeepAlive timed out"), 0);
}

TEST_F(AldlEndToEnd, UnknownModesKeepTheLinkAliveAndSilenceTimesOut) {
    Launch({"--keepalive", "3"});
    Connect();
    // Eight seconds of requests that are never answered, closer together than the keep-alive time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    uint8_t mode = 0x01;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(m_line.Write(AldlFrame({mode, 0x00})));
        mode = mode == 0x01 ? 0x05 : 0x01;
        std::this_thread::sleep_for(milliseconds(300));
    }
    EXPECT_FALSE(m_line.ReadFrame(kSilence).has_value()) << "mode 0x01 and unknown modes are not answered";
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00)) << "still connected";
    const auto texts = m_emulator->Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "KeepAlive timed out"), 0);

    // Silence: the session gives up the link and announces itself again.
    const auto timedOut = m_emulator->WaitForText("KeepAlive timed out", kLong, m_connectedFrom);
    ASSERT_TRUE(timedOut.has_value());
    const auto waiting = m_emulator->WaitForText("Wait For Connection...", kLong, *timedOut);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(*waiting, *timedOut + 1);
    ASSERT_TRUE(m_line.ReadUntil({0xF0, 0x56, 0xF4, 0xC6}, kLong));
    Connect();
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00)) << "memory kept across the time-out";
    StopWith(SIGINT);
}

TEST_F(AldlEndToEnd, SecureAccessLocksUnlocksAndRelocks) {
    const auto keyFor = test_support::RunToEnd({kProgram, "--key-for", "0x1234"}, kLong);
    ASSERT_EQ(keyFor.exitCode, 0);
    ASSERT_EQ(keyFor.output, "3463\n") << "rotl16(0x1234, 3) = 0x91A0, XOR 0xA5C3";
    const uint8_t keyHigh = 0x34;
    const uint8_t keyLow = 0x63;

    Launch({"--secure", "--seed", "0x1234", "--keepalive", "2"});
    Connect();

    ExpectNoAnswer({0x02, 0x00, 0x00}, "read before the key");
    ExpectNoAnswer({0x11, 0x00, 0x10, 0x42}, "write before the key");
    ExpectSeed(0x12, 0x34);
    EXPECT_EQ(Request({0x0D, 0x02, keyHigh, keyLow}), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00)) << "the refused write left ROM alone";

    EXPECT_EQ(Request({0x0D, 0x02, keyHigh, 0x00}), (Bytes{0x0D, 0x02, 0xCC}));
    ExpectNoAnswer({0x02, 0x00, 0x00}, "read after a wrong key");
    ExpectSeed(0x12, 0x34);

    EXPECT_EQ(Request({0x0D, 0x02, keyHigh, keyLow}), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_EQ(Request({0x11, 0x00, 0x10, 0x42}), (Bytes{0x11, 0x00}));
    const auto read = Request({0x02, 0x00, 0x00});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at(1 + 0x10), 0x42);

    // A keep-alive time-out locks again, until the key is sent anew.
    ASSERT_TRUE(m_emulator->WaitForText("KeepAlive timed out", kLong, m_connectedFrom));
    Connect();
    ExpectNoAnswer({0x02, 0x00, 0x00}, "read after a keep-alive time-out");
    ExpectSeed(0x12, 0x34);
    EXPECT_EQ(Request({0x0D, 0x02, keyHigh, keyLow}), (Bytes{0x0D, 0x02, 0xAA}));
    EXPECT_TRUE(Request({0x02, 0x00, 0x00}).has_value());
    StopWith(SIGTERM);
}

TEST_F(AldlEndToEnd, ShowIoDumpsWithShowMax) {
    Launch({"--show-io", "--show-max", "10"});
    Connect();
    const size_t from = m_emulator->Lines().size();
    EXPECT_EQ(Request({0x02, 0x1F, 0xC0}), ReadAnswer(0x00));
    const Bytes request = AldlFrame({0x02, 0x1F, 0xC0});
    // The request in full (6 bytes, under the limit); the answer and its echo cut at 10 bytes.
    EXPECT_TRUE(m_emulator->WaitForText("[R] " + Hex(request), kLong, from));
    const std::string cut = "F4 96 02 00 00 00 00 00 00 00 (MORE)";
    EXPECT_TRUE(m_emulator->WaitForText("[W] " + cut, kLong, from));
    EXPECT_TRUE(m_emulator->WaitForText("[R] " + cut, kLong, from));
    StopWith(SIGTERM);
}

TEST_F(AldlEndToEnd, ShowIoWithoutLimitDumpsEveryByte) {
    Launch({"--show-io"});
    Connect();
    const size_t from = m_emulator->Lines().size();
    EXPECT_EQ(Request({0x02, 0x2F, 0xC0}), ReadAnswer(0x00));
    // 68 bytes of answer: 32, 32 and 4 on three lines.
    const auto first = m_emulator->WaitForText(
        [](const std::string& text) { return text.rfind("[W] F4 96 02 ", 0) == 0; }, kLong, from);
    ASSERT_TRUE(first.has_value());
    // The log is read behind the program: the dump's last line may come after its first is seen.
    const auto last = m_emulator->WaitForText(
        [](const std::string& text) { return text.rfind("[+] ", 0) == 0 && text.size() == 4u + 4 * 3; },
        kLong, *first + 1);
    ASSERT_TRUE(last.has_value());
    const auto texts = m_emulator->Texts();
    ASSERT_GE(texts.size(), *first + 3);
    EXPECT_EQ(texts[*first].size(), 4u + 32 * 3);
    EXPECT_EQ(texts[*first + 1].substr(0, 4), "[+] ");
    EXPECT_EQ(texts[*first + 1].size(), 4u + 32 * 3);
    EXPECT_EQ(texts[*first + 2].substr(0, 4), "[+] ");
    EXPECT_EQ(texts[*first + 2].size(), 4u + 4 * 3);
    StopWith(SIGTERM);
}

TEST_F(AldlEndToEnd, RangesComeFromTheSettingsUnlessGiven) {
    {
        std::ofstream settings(SettingsPath(), std::ios::binary);
        settings << "[Protocol]\r\nProtocol=Class2\r\n[Class2]\r\nFile=bus.chr\r\n[Aldl]\r\nFile=aldl.par\r\n"
                 << "[Memory]\r\nRomStart=004000\r\nRomEnd=005FFF\r\nRamStart=008000\r\nRamEnd=0080FF\r\n";
    }
    Launch({"--protocol", "aldl", "--ram", "2000-0x2FFF", "--secure", "--seed", "0x1234", "--show-max", "9"});
    Connect();
    EXPECT_EQ(Request({0x0D, 0x02, 0x34, 0x63}), (Bytes{0x0D, 0x02, 0xAA}))
        << "secure access from the option";
    EXPECT_EQ(Request({0x02, 0x40, 0x00}), ReadAnswer(0x00)) << "ROM from the settings";
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0xFF)) << "the default ROM is not used";
    EXPECT_EQ(Request({0x02, 0x20, 0x00}), ReadAnswer(0x00)) << "RAM from the option";
    EXPECT_EQ(Request({0x02, 0x80, 0x00}), ReadAnswer(0xFF)) << "the settings' RAM is overridden";
    StopWith(SIGTERM);
    // The options held for that run only: the file keeps its own values.
    const std::string text = ReadFileText(SettingsPath());
    EXPECT_NE(text.find("RomStart=004000"), std::string::npos) << text;
    EXPECT_NE(text.find("RomEnd=005FFF"), std::string::npos) << text;
    EXPECT_NE(text.find("RamStart=008000"), std::string::npos) << text;
    EXPECT_NE(text.find("RamEnd=0080FF"), std::string::npos) << text;
    EXPECT_NE(text.find("SecurityEnabled=0"), std::string::npos) << text;
    EXPECT_NE(text.find("ShowIoCount=0"), std::string::npos) << text;
    EXPECT_NE(text.find("Protocol=Class2"), std::string::npos) << text;
    EXPECT_NE(text.find("File=bus.chr"), std::string::npos) << text;
    EXPECT_NE(text.find("File=aldl.par"), std::string::npos) << text;
}

TEST_F(AldlEndToEnd, RunsWithNothingButALineAndNamesIt) {
    // Nothing but the mode and the line (the window's program tests cover the run without
    // --headless).
    m_emulator = std::make_unique<EmulatorProcess>(std::vector<std::string>{
        kProgram, "--headless", "--line", "pty:" + LinkPath(), "--config", SettingsPath()});
    ASSERT_TRUE(m_emulator->Started());
    ASSERT_TRUE(m_emulator->WaitForText("Wait For Connection...", kLong));
    ASSERT_TRUE(m_emulator->WaitForText(
        [&](const std::string& text) { return text.find(LinkPath()) != std::string::npos; }, kLong))
        << "the path a tool opens is printed";
    ASSERT_TRUE(m_line.Open(LinkPath(), kLong));
    Connect();
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00));
    StopWith(SIGINT);
}

TEST_F(AldlEndToEnd, ADeviceThatCannotBeOpenedIsReportedOnceAndRetried) {
    const std::string missing = m_directory.File("no-such-device");
    m_emulator = std::make_unique<EmulatorProcess>(
        std::vector<std::string>{kProgram, "--headless", "--line", missing, "--config", SettingsPath()});
    ASSERT_TRUE(m_emulator->Started());
    const auto names = [&](const std::string& text) { return text.find(missing) != std::string::npos; };
    ASSERT_TRUE(m_emulator->WaitForText(names, kLong));
    // Several retries later the failure still stands in the log once.
    std::this_thread::sleep_for(milliseconds(2000));
    StopWith(SIGTERM);
    const auto texts = m_emulator->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), names), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connected"), 0);
}

// A settings file that cannot be written does not stop the run: the log says so once, with the file
// and the reason, and a FIFO named as the settings file is never waited on.
TEST_F(AldlEndToEnd, ASettingsFileThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
    struct Case {
        std::string config;
        std::string reason;
    };
    const std::string fifo = m_directory.File("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Case cases[] = {
        {m_directory.File("missing/Tarvik.INI"), "its folder cannot be written (No such file or directory)"},
        {fifo, "it is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        EmulatorProcess emulator(
            {kProgram, "--headless", "--line", "pty:" + LinkPath(), "--config", c.config});
        ASSERT_TRUE(emulator.Started());
        ASSERT_TRUE(emulator.WaitForText("Wait For Connection...", kLong));
        EXPECT_EQ(emulator.Stop(SIGTERM, kLong), 0);
        const auto texts = emulator.Texts();
        EXPECT_EQ(
            std::count(texts.begin(), texts.end(), "Settings file " + c.config + " not written: " + c.reason),
            1)
            << ::testing::PrintToString(texts);
    }
    EXPECT_FALSE(std::filesystem::exists(m_directory.File("missing")));
    struct stat status {};
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A second emulator on the link of a running one refuses in one line and leaves the first one's link
// and tool alone; a link left by a killed run is taken over.
TEST_F(AldlEndToEnd, ASecondEmulatorOnTheSameLinkRefusesAndAKilledOnesLinkIsTakenOver) {
    Launch({});
    Connect();
    const auto firstTarget = std::filesystem::read_symlink(LinkPath());

    const auto second = test_support::RunToEnd(
        {kProgram, "--headless", "--line", "pty:" + LinkPath(), "--config", m_directory.File("second.ini")},
        kLong);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.errorOutput, "tarvik: another emulator serves the line " + LinkPath() + "\n");
    EXPECT_TRUE(second.output.empty()) << second.output;
    EXPECT_EQ(std::filesystem::read_symlink(LinkPath()), firstTarget);
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00)) << "the first emulator still has its tool";

    // Killed: no chance to remove its link or its lock.
    m_line.Close();
    ASSERT_EQ(m_emulator->Stop(SIGKILL, kLong), -1);
    ASSERT_TRUE(std::filesystem::is_symlink(LinkPath()));
    m_connectedFrom = 0;
    // Until the next run has taken the link over it leads to the killed run's pseudo-terminal, whose
    // number the system may have given to another program since: the tool opens it once the run
    // says it serves it.
    m_emulator = std::make_unique<EmulatorProcess>(std::vector<std::string>{
        kProgram, "--headless", "--line", "pty:" + LinkPath(), "--config", SettingsPath()});
    ASSERT_TRUE(m_emulator->Started());
    ASSERT_TRUE(m_emulator->WaitForText(
        [&](const std::string& text) {
            return text.find("(tools open " + LinkPath() + ")") != std::string::npos;
        },
        kLong));
    ASSERT_TRUE(m_line.Open(LinkPath(), kLong));
    Connect();
    EXPECT_EQ(Request({0x02, 0x00, 0x00}), ReadAnswer(0x00));
    StopWith(SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(LinkPath())));
    EXPECT_FALSE(std::filesystem::exists(LinkPath() + ".lock"));
}

// A tool (or a loose wire) floods the line with noise. Once the noise stops, a correct request must
// be answered within a few tries: the emulator may not stay deaf while it works through its backlog
// at the pace of its time-outs. (The flood here is smaller than a real one would be, yet it kept the
// emulator deaf for minutes; bench/aldl measures the time to the first answer for a larger one.)
TEST_F(AldlEndToEnd, AnswersACorrectRequestSoonAfterAFloodOfNoise) {
    Launch({"--ram", "2000-2FFF", "--keepalive", "120"});
    Connect();
    ASSERT_EQ(Request({0x11, 0x20, 0x00, 0x5A}), (Bytes{0x11, 0x00}));

    Bytes noise(1 << 20);
    std::mt19937 random(20240601);
    for (uint8_t& byte : noise) {
        byte = static_cast<uint8_t>(random());
    }
    // The tool takes in what comes back meanwhile (answers to frames the noise happened to hold).
    std::atomic<bool> flooding{true};
    std::thread reader([&] {
        while (flooding.load()) {
            m_line.Drain();
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    constexpr size_t kChunk = 64 * 1024;
    bool written = true;
    for (size_t at = 0; at < noise.size() && written; at += kChunk) {
        written = m_line.Write(
            Bytes(noise.begin() + static_cast<std::ptrdiff_t>(at),
                  noise.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunk, noise.size()))));
    }
    flooding = false;
    reader.join();
    ASSERT_TRUE(written);

    // The request is sent again each second, as a tool retries; the answer holds the byte written
    // before the flood.
    const auto floodEnded = std::chrono::steady_clock::now();
    const Bytes answerStart{test_support::kAldlDeviceId, 0x55 + 65, 0x02, 0x5A};
    bool answered = false;
    int tries = 0;
    while (!answered && std::chrono::steady_clock::now() - floodEnded < kFrame) {
        ++tries;
        ASSERT_TRUE(m_line.Write(AldlFrame({0x02, 0x20, 0x00})));
        answered = m_line.ReadUntil(answerStart, milliseconds(1000));
    }
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - floodEnded);
    EXPECT_TRUE(answered) << "no answer " << kFrame.count() << " ms after the flood";
    RecordProperty("FirstAnswerAfterFloodMs", static_cast<int>(took.count()));
    RecordProperty("Tries", tries);
}

TEST(AldlProgram, KeyForPrintsFourHexDigits) {
    struct Case {
        std::string seed;
        std::string key;
    };
    const Case cases[] = {
        {"0", "A5C3\n"}, {"4660", "3463\n"}, {"0x1234", "3463\n"}, {"0xE000", "A5C4\n"}, {"65535", "5A3C\n"}};
    for (const Case& c : cases) {
        const auto result = test_support::RunToEnd({kProgram, "--key-for", c.seed}, kLong);
        EXPECT_EQ(result.exitCode, 0) << c.seed;
        EXPECT_EQ(result.output, c.key) << c.seed;
    }
}

TEST(AldlProgram, BadArgumentsExitWithCodeTwo) {
    TempDirectory directory;
    const std::string config = directory.File("Tarvik.INI");
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{"--headless", "--rom", "zz"}, "--rom"},       {{"--headless", "--seed", "70000"}, "--seed"},
        {{"--headless", "--keepalive"}, "--keepalive"}, {{"--headless", "--what"}, "--what"},
        {{"--key-for", "seed"}, "--key-for"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{kProgram};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = test_support::RunToEnd(arguments, kLong);
        EXPECT_EQ(result.exitCode, 2) << c.named;
        EXPECT_NE(result.errorOutput.find(c.named), std::string::npos) << result.errorOutput;
        EXPECT_EQ(std::count(result.errorOutput.begin(), result.errorOutput.end(), '\n'), 1)
            << result.errorOutput;
        EXPECT_TRUE(result.output.empty()) << result.output;
    }
}

}  // namespace

namespace {

TEST(AldlProgram, HelpAndVersionExitWithZero) {
    for (const char* option : {"--help", "-h"}) {
        const auto result = test_support::RunToEnd({kProgram, option}, kLong);
        EXPECT_EQ(result.exitCode, 0) << option;
        EXPECT_NE(result.output.find("--keepalive SECONDS    how long"), std::string::npos) << result.output;
    }
    const auto version = test_support::RunToEnd({kProgram, "--version"}, kLong);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("tarvik ", 0), 0u) << version.output;
}

}  // namespace
