// The test is the bus interface and the tool behind it: it runs the emulator program on a virtual
// line, answers the interface commands the emulator's link sends, and talks Class 2 to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/class2/InterfaceLine.h"
#include "tests/support/EmulatorFixture.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using class2_tool::Bytes;
using class2_tool::Hex;
using class2_tool::InterfaceLine;
using std::chrono::milliseconds;
using test_support::EmulatorProcess;
using test_support::TempDirectory;

using test_support::kAnswer;
using test_support::kLong;
using test_support::kSilence;

const std::string kSimulator = CLASS2BUS_PROGRAM;

// RAM 0x2000..0x2FFF, ROM 0x8000..0xFFFF, and parameters that name generators.
const char kDescription[] = R"({
  "memoryMap": {"blocks": [
    {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true},
    {"type": 0, "start": "0x008000", "size": "0x008000", "read": true}]},
  "parameters": [
    {"label": "COUNTER", "address": "0x002010", "size": 2},
    {"label": "SINE", "address": "0x002012"},
    {"label": "sine", "address": "0x002030"},
    {"label": "DAQFLAG", "address": "0x002040"},
    {"label": "DAQSLEW", "address": "0x002042", "size": 2},
    {"label": "DAQRATE", "address": "0x002044", "size": 2}]})";

Bytes Sum16(const Bytes& bytes) {
    uint16_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint16_t>(sum + b);
    }
    return {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum & 0xFF)};
}

Bytes Download(uint32_t address, const Bytes& data, uint8_t checksumError = 0) {
    Bytes body{0x00,
               static_cast<uint8_t>(data.size() >> 8),
               static_cast<uint8_t>(data.size()),
               static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    Bytes request{0x36};
    request.insert(request.end(), body.begin(), body.end());
    Bytes sum = Sum16(body);
    sum[1] = static_cast<uint8_t>(sum[1] + checksumError);
    request.insert(request.end(), sum.begin(), sum.end());
    return request;
}

Bytes Read(uint32_t address) {
    return {0x23, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address), 0x04};
}

// The sine generator's sample at a phase.
int SineSample(int phase) {
    return static_cast<int>((std::sin(phase * 0.017453292519444445) + 1.0) * 127.8);
}

class Class2EndToEnd : public test_support::EmulatorFixture<InterfaceLine> {
protected:
    Class2EndToEnd() : EmulatorFixture("class2") {}

    std::string ChrPath() const { return m_directory.File("target.chr"); }

    void BuildChr(const std::string& description) {
        std::string error;
        ASSERT_TRUE(chrtool::BuildFile(description, ChrPath(), &error)) << error;
    }

    // Starts the emulator and, unless another program is to be its far end, opens its line.
    void Launch(const std::vector<std::string>& options, bool openLine = true) {
        StartEmulator(options);
        if (openLine) {
            OpenLine();
        }
    }

    void Connect() {
        ASSERT_TRUE(m_line.Connect(kLong)) << "no answer 50 02 to 10 02";
        ExpectConnected();
    }

    std::optional<Bytes> Request(const Bytes& data) { return m_line.Request(data, kAnswer); }

    void ExpectNoAnswer(const Bytes& data, const std::string& why) {
        ASSERT_TRUE(m_line.Send(data));
        const auto unexpected = m_line.Next(kSilence);
        EXPECT_FALSE(unexpected.has_value()) << why << ": answered " << Hex(*unexpected);
    }

    // The four bytes at an address, read through service 0x23.
    Bytes ReadFour(uint32_t address) {
        const std::optional<Bytes> answer = Request(Read(address));
        if (!answer || answer->size() != 7 || (*answer)[0] != 0x63) {
            ADD_FAILURE() << "read at " << address << " answered " << (answer ? Hex(*answer) : "nothing");
            return Bytes(4, 0);
        }
        return Bytes(answer->begin() + 3, answer->end());
    }
};

TEST_F(Class2EndToEnd, SetUpOnceThenEveryService) {
    BuildChr(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true},
        {"type": 0, "start": "0x008000", "size": "0x008000", "read": true}]}})");
    Launch({"--chr", ChrPath()});
    Connect();
    ASSERT_GE(m_line.Commands().size(), 4u);
    const std::vector<Bytes> setUp(m_line.Commands().begin(), m_line.Commands().begin() + 3);
    EXPECT_EQ(setUp, (std::vector<Bytes>{{'C', '1', '\r'}, {'M', '3', '\r'}, {'C', 'B', '\r'}}));

    // The ranges come from the file: RAM 0x2000..0x2FFF, ROM 0x8000..0xFFFF, both zero at Start
    // (but for the last four bytes of RAM, where the generators without a label of their own work).
    EXPECT_EQ(Request(Read(0x2FF8)), (Bytes{0x63, 0x2F, 0xF8, 0, 0, 0, 0}));
    EXPECT_EQ(Request(Read(0xFFFC)), (Bytes{0x63, 0xFF, 0xFC, 0, 0, 0, 0}));
    EXPECT_EQ(Request(Read(0x2FFD)), (Bytes{0x7F, 0x23, 0x00, 0x2F, 0xFD, 0x04, 0x31})) << "RamEnd - 2";
    EXPECT_EQ(Request(Read(0x1000)), (Bytes{0x7F, 0x23, 0x00, 0x10, 0x00, 0x04, 0x31}));
    EXPECT_EQ(Request({0x27, 0x01}), (Bytes{0x67, 0x01, 0x00, 0x00})) << "secure access off";
    EXPECT_EQ(Request({0x27, 0x02, 0x12, 0x34}), (Bytes{0x67, 0x02, 0x34}));
    EXPECT_EQ(Request({0x34, 0x00}), (Bytes{0x74, 0x44}));

    // Downloads into ROM and RAM, with the 16-bit checksum.
    Bytes rom(600);
    for (size_t i = 0; i < rom.size(); ++i) {
        rom[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    EXPECT_EQ(Request(Download(0x9000, Bytes(rom.begin(), rom.begin() + 300))), (Bytes{0x76, 0x00, 0x73}));
    EXPECT_EQ(Request(Download(0x9000 + 300, Bytes(rom.begin() + 300, rom.end()))),
              (Bytes{0x76, 0x00, 0x73}));
    EXPECT_EQ(Request(Download(0x2100, {0xAB, 0xCD, 0x12, 0x34})), (Bytes{0x76, 0x00, 0x73}));
    EXPECT_EQ(Request(Download(0x2100, {0xEE, 0xEE}, 1)), (Bytes{0x76, 0x00, 0x77}));
    EXPECT_EQ(Request(Download(0x4000, {0x01})), (Bytes{0x7F, 0x34, 0x22}));
    EXPECT_EQ(ReadFour(0x2100), (Bytes{0xAB, 0xCD, 0x12, 0x34})) << "a wrong checksum stored nothing";

    // Definitions, 0xFE clears.
    EXPECT_EQ(Request({0x2C, 0x05, 0x02, 0x00, 0x21, 0x00}), (Bytes{0x6C, 0x05, 0x02}));
    EXPECT_EQ(Request({0x2A, 0x01, 0x05}), (Bytes{0x6A, 0x05, 0xAB, 0xCD}));
    EXPECT_EQ(Request({0x2A, 0x01, 0x06}), (Bytes{0x6A, 0x06, 0x00, 0x00, 0x00, 0x00}));
    ExpectNoAnswer({0x2A, 0x01, 0xFF}, "identifier 0xFF");
    EXPECT_EQ(Request({0x2C, 0xFE, 0x01, 0x00, 0x21, 0x02}), (Bytes{0x6C, 0xFE, 0x01}));
    EXPECT_EQ(Request({0x2A, 0x01, 0x05}), (Bytes{0x6A, 0x05, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Request({0x2A, 0x01, 0xFE}), (Bytes{0x6A, 0xFE, 0x12}));

    // The 600-byte upload comes in blocks of 256, 256 and 88, each after the tool's reply.
    EXPECT_EQ(Request({0x35, 0x02, 0x58, 0x00, 0x90, 0x00}), (Bytes{0x75, 0x54}));
    size_t offset = 0;
    for (uint32_t count : {256u, 256u, 88u}) {
        SCOPED_TRACE(count);
        const std::optional<Bytes> block = m_line.Next(kAnswer);
        ASSERT_TRUE(block.has_value());
        const uint32_t address = 0x9000 + static_cast<uint32_t>(offset);
        Bytes body{0x01, static_cast<uint8_t>(count >> 8),   static_cast<uint8_t>(count),
                   0x00, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        body.insert(body.end(), rom.begin() + static_cast<long>(offset),
                    rom.begin() + static_cast<long>(offset + count));
        Bytes expected{0x36};
        expected.insert(expected.end(), body.begin(), body.end());
        const Bytes sum = Sum16(body);
        expected.insert(expected.end(), sum.begin(), sum.end());
        EXPECT_EQ(*block, expected);
        offset += count;
        ASSERT_TRUE(m_line.Send({0x76, 0x01, static_cast<uint8_t>(count == 88 ? 0x73 : 0x78)}));
    }
    // A wrong reply ends an upload after its first block.
    EXPECT_EQ(Request({0x35, 0x02, 0x58, 0x00, 0x90, 0x00}), (Bytes{0x75, 0x54}));
    ASSERT_TRUE(m_line.Next(kAnswer).has_value());
    ExpectNoAnswer({0x76, 0x01, 0x77}, "the upload was to stop");
    EXPECT_EQ(Request({0x35, 0x00, 0x10, 0x00, 0x40, 0x00}), (Bytes{0x75, 0x52})) << "outside both";
    ExpectNoAnswer({0x3E, 0x00}, "unknown service");

    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    size_t setUpCommands = 0;
    for (const Bytes& command : m_line.Commands()) {
        setUpCommands += command.size() == 3 && command[2] == '\r' ? 1 : 0;
    }
    EXPECT_EQ(setUpCommands, 3u) << "the interface is set up once per session";
}

// A fault never touches the handshake: the tool hears 50 02, and the first answer the fault counts is
// the answer to the first request.
TEST_F(Class2EndToEnd, AFaultOnTheFirstAnswerLeavesTheHandshakeAlone) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath(), "--fault", "drop@2"});
    Connect();
    EXPECT_EQ(Request({0x27, 0x01}), (Bytes{0x67, 0x01, 0x00, 0x00})) << "answer 1 is not due";
    ExpectNoAnswer({0x27, 0x01}, "answer 2 is dropped");
    ASSERT_TRUE(m_emulator->WaitForText("fault: drop (answer 2)", kLong, m_connectedFrom));
    const auto texts = m_emulator->Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.rfind("fault: ", 0) == 0; }),
              1);
}

TEST_F(Class2EndToEnd, SecureAccessGuardsReadsUntilTheKey) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath(), "--secure", "--seed", "0x1234", "--keepalive", "1"});
    Connect();
    const Bytes refused{0x7F, 0x23, 0x00, 0x21, 0x00, 0x04, 0x33};
    EXPECT_EQ(Request(Read(0x2100)), refused);
    EXPECT_EQ(Request({0x35, 0x00, 0x10, 0x00, 0x21, 0x00}),
              (Bytes{0x7F, 0x35, 0x00, 0x10, 0x00, 0x21, 0x00, 0x33}));
    EXPECT_EQ(Request({0x34}), (Bytes{0x7F, 0x34, 0x33}));
    EXPECT_EQ(Request({0x27, 0x01}), (Bytes{0x67, 0x01, 0x12, 0x34}));
    EXPECT_EQ(Request({0x27, 0x02, 0x34, 0x64}), (Bytes{0x67, 0x02, 0x35})) << "wrong key";
    EXPECT_EQ(Request(Read(0x2100)), refused);
    EXPECT_EQ(Request({0x27, 0x02, 0x34, 0x63}), (Bytes{0x67, 0x02, 0x34}));
    EXPECT_EQ(Request(Read(0x2100)), (Bytes{0x63, 0x21, 0x00, 0, 0, 0, 0}));

    // After a keep-alive time-out the tool must unlock again.
    ASSERT_TRUE(m_emulator->WaitForText("KeepAlive timed out", kLong, m_connectedFrom));
    Connect();
    EXPECT_EQ(Request(Read(0x2100)), refused);
}

TEST_F(Class2EndToEnd, GeneratorsAnimateRamUntilAKeepAliveTimeout) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath(), "--keepalive", "2"});
    Connect();

    // COUNTER counts the passes from zero, and SINE, written earlier in the same pass, shows the
    // sample of that pass's phase (or of the next pass, when a pass runs between the two).
    for (int i = 0; i < 3; ++i) {
        const Bytes bytes = ReadFour(0x2010);
        const int passes = bytes[0] * 256 + bytes[1];
        EXPECT_GT(passes, 0);
        EXPECT_TRUE(bytes[2] == SineSample(passes) || bytes[2] == SineSample(passes + 1))
            << "pass " << passes << ", sine " << int{bytes[2]};
    }
    EXPECT_EQ(ReadFour(0x2030)[0], 0) << "a parameter labelled \"sine\" binds nothing";
    EXPECT_EQ(ReadFour(0x2044), (Bytes{0x00, 0x64, 0x00, 0x00})) << "DAQRATE by default";

    // The counter carries into its high byte. Passes come at least DAQRATE (100 ms) apart, so the
    // low byte has counted no further than the time since the write allows.
    const auto wrote = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(Download(0x2010, {0x12, 0xFF})), (Bytes{0x76, 0x00, 0x73}));
    Bytes counter = ReadFour(0x2010);
    for (int i = 0; i < 200 && counter[0] == 0x12; ++i) {
        counter = ReadFour(0x2010);
    }
    const auto since = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - wrote);
    EXPECT_EQ(counter[0], 0x13);
    EXPECT_LE(counter[1], since.count() / 100 + 1) << "counted on from what the tool wrote";

    // The pass period follows DAQSLEW while DAQFLAG is 1, clamped to 3 and 3000 ms.
    struct Row {
        Bytes slew;
        Bytes rate;
    };
    const Row rows[] = {
        {{0x00, 0x0A}, {0x00, 0x0A}}, {{0x00, 0x01}, {0x00, 0x03}}, {{0x27, 0x10}, {0x0B, 0xB8}}};
    for (const Row& row : rows) {
        EXPECT_EQ(Request(Download(0x2040, {0x01, 0x00, row.slew[0], row.slew[1]})),
                  (Bytes{0x76, 0x00, 0x73}));
        Bytes rate;
        for (int i = 0; i < 200; ++i) {
            const Bytes bytes = ReadFour(0x2044);
            rate.assign(bytes.begin(), bytes.begin() + 2);
            if (rate == row.rate) {
                break;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_EQ(rate, row.rate) << "slew " << Hex(row.slew);
    }
    EXPECT_EQ(Request(Download(0x2042, {0x00, 0x0A})), (Bytes{0x76, 0x00, 0x73}));  // fast again

    // Silence: the keep-alive time runs out, and the values stop for the rest of the session.
    ASSERT_TRUE(m_emulator->WaitForText("KeepAlive timed out", kLong, m_connectedFrom));
    Connect();
    const Bytes before = ReadFour(0x2010);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(ReadFour(0x2010), before);
}

class Class2WithoutUsableFile : public Class2EndToEnd, public ::testing::WithParamInterface<bool> {};

// A file named by the settings (as the window names it) that gives no memory: the session runs and
// says why; every address is out of range.
TEST_P(Class2WithoutUsableFile, EveryAddressIsOutOfRange) {
    if (GetParam()) {
        test_support::WriteText(ChrPath(), "S00600004844521B\n");  // an S-record file, but no image
    }
    test_support::WriteText(m_directory.File("Tarvik.INI"), "[Class2]\r\nFile=" + ChrPath() + "\r\n");
    Launch({});
    const std::string reason = GetParam() ? "not a characterization file" : "No such file or directory";
    EXPECT_TRUE(m_emulator->WaitForText("CHR File " + ChrPath() + " gives no memory: " + reason, kLong));
    Connect();
    EXPECT_EQ(Request(Read(0x2000)), (Bytes{0x7F, 0x23, 0x00, 0x20, 0x00, 0x04, 0x31}));
    EXPECT_EQ(Request({0x35, 0x00, 0x01, 0x00, 0x20, 0x00}), (Bytes{0x75, 0x52}));
    EXPECT_EQ(Request(Download(0x2000, {0x01})), (Bytes{0x7F, 0x34, 0x22}));
    EXPECT_EQ(Request({0x2C, 0x01, 0x01, 0x00, 0x20, 0x00}), (Bytes{0x6C, 0x01, 0x01}));
    EXPECT_EQ(Request({0x2A, 0x01, 0x01}), (Bytes{0x6A, 0x01, 0x00})) << "no RAM image: zeros";
}

INSTANTIATE_TEST_SUITE_P(Files, Class2WithoutUsableFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NotACharacterizationFile" : "MissingFile");
                         });

// With no bus interface on the line, every set-up command waits a second for its echo. A Stop in the
// middle of them ends the program all the same: a script that starts the emulator again at once must
// not find the line still served. The bound is far above the tens of milliseconds a Stop takes and
// far below the three seconds of echo waits it must not sit out.
TEST_F(Class2EndToEnd, AStopDuringTheInterfaceSetUpEndsAtOnce) {
    BuildChr(kDescription);
    for (const milliseconds after : {milliseconds(0), milliseconds(200), milliseconds(1300)}) {
        SCOPED_TRACE(after.count());
        Launch({"--chr", ChrPath()}, false);  // nothing answers the set-up commands
        ASSERT_TRUE(m_emulator->WaitForText("Wait For Connection...", kLong));
        std::this_thread::sleep_for(after);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(2000));
        m_emulator.reset();
    }
}

// A file named by --chr that gives no memory is a bad argument: exit 2 before the line is made.
TEST_F(Class2EndToEnd, AnUnusableChrOptionEndsTheProgramAtOnce) {
    const std::string description = m_directory.File("target.json");
    test_support::WriteText(description, kDescription);
    struct Row {
        std::string file;
        std::string message;
    };
    const Row rows[] = {
        {ChrPath(), "tarvik: --chr " + ChrPath() + ": No such file or directory"},
        {description,
         "tarvik: --chr " + description +
             ": not a characterization file but a description (chrtool build makes the file from it)"},
    };
    for (const Row& row : rows) {
        const test_support::RunResult run =
            test_support::RunToEnd({TARVIK_PROGRAM, "--headless", "--protocol", "class2", "--line",
                                    "pty:" + LinkPath(), "--config", SettingsPath(), "--chr", row.file},
                                   kLong);
        EXPECT_EQ(run.exitCode, 2) << row.file;
        EXPECT_NE(run.errorOutput.find(row.message), std::string::npos) << run.errorOutput;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(LinkPath()))) << "no line made";
    }
}

// A tool on the simulator's own pseudo-terminal, speaking hexadecimal lines.
class SimulatorTool {
public:
    bool Open(const std::string& link) { return m_tool.Open(link, kLong); }

    std::string ReadLine(milliseconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const test_support::Bytes one = m_tool.Read(1, milliseconds(50));
            if (one.empty()) {
                continue;
            }
            if (one[0] == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            line.push_back(static_cast<char>(one[0]));
        }
        return std::string("(nothing)");
    }

    bool WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        return m_tool.Write(test_support::Bytes(text.begin(), text.end()));
    }

    // Repeats the request until the answer comes, as a tool polling a module does.
    bool RequestUntil(const std::string& request, const std::string& answer) {
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!WriteLine(request)) {
                return false;
            }
            if (ReadLine(milliseconds(700)) == answer) {
                return true;
            }
        }
        return false;
    }

    void Drain() { m_tool.Drain(); }

private:
    test_support::ToolLine m_tool;
};

// An interface keeps its set-up while powered: a simulator run again on the same line, after the
// emulator set the interface up once, passes the tool's messages at once, however often it is run.
TEST_F(Class2EndToEnd, TheSimulatorRunAgainOnTheLineIsServedWithoutANewStart) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath()}, false);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string toolLink = m_directory.File("tool" + std::to_string(run));
        EmulatorProcess simulator({kSimulator, "--line", LinkPath(), "--tool", "pty:" + toolLink});
        ASSERT_TRUE(simulator.Started());
        SimulatorTool tool;
        ASSERT_TRUE(tool.Open(toolLink));
        if (run == 1) {
            ASSERT_TRUE(tool.RequestUntil("6C 10 F0 10 02", "64 F0 10 50 02"));
            ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong));
        }
        EXPECT_TRUE(tool.RequestUntil("6C 10 F0 23 00 2F F8 04", "64 F0 10 63 2F F8 00 00 00 00"));
        EXPECT_EQ(simulator.Stop(SIGINT, kLong), 0);
        EXPECT_EQ(simulator.ErrorOutput().find("line closed"), std::string::npos)
            << "a stop request is not the line closing: " << simulator.ErrorOutput();
    }
    const std::vector<std::string> texts = m_emulator->Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "DisConnected"), 0) << "the session ran on throughout";
}

// A simulator started after the emulator's first connection attempt missed the set-up commands,
// which the emulator sends once a session: it is served all the same.
TEST_F(Class2EndToEnd, ASimulatorThatComesLateIsServed) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath()}, false);
    ASSERT_TRUE(m_emulator->WaitForText("Wait For Connection...", kLong));
    // The set-up's echo waits (three times a second) and a handshake attempt pass with nobody there.
    std::this_thread::sleep_for(milliseconds(4500));
    const std::string toolLink = m_directory.File("tool");
    EmulatorProcess simulator({kSimulator, "--line", LinkPath(), "--tool", "pty:" + toolLink});
    ASSERT_TRUE(simulator.Started());
    SimulatorTool tool;
    ASSERT_TRUE(tool.Open(toolLink));
    EXPECT_TRUE(tool.RequestUntil("6C 10 F0 10 02", "64 F0 10 50 02")) << simulator.ErrorOutput();
    EXPECT_TRUE(tool.RequestUntil("6C 10 F0 23 00 2F F8 04", "64 F0 10 63 2F F8 00 00 00 00"));
    EXPECT_EQ(simulator.Stop(SIGTERM, kLong), 0);
}

// With --exit-on-eof the end of the tool's input ends the simulator.
TEST_F(Class2EndToEnd, TheSimulatorCanEndWithItsToolsInput) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath()}, false);
    const test_support::RunResult run = test_support::RunToEnd(
        {"/bin/sh", "-c", "printf '6C 10 F0 10 02\\n' | \"$0\" --line \"$1\" --exit-on-eof", kSimulator,
         LinkPath()},
        kLong);
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
}

// The simulator in between: the test is the tool on the simulator's own pseudo-terminal, speaking
// hexadecimal lines.
TEST_F(Class2EndToEnd, TheSimulatorCarriesAToolsHexadecimalLines) {
    BuildChr(kDescription);
    Launch({"--chr", ChrPath()}, false);  // the simulator opens the emulator's line
    const std::string toolLink = m_directory.File("tool");
    EmulatorProcess simulator({kSimulator, "--line", LinkPath(), "--tool", "pty:" + toolLink});
    ASSERT_TRUE(simulator.Started());
    SimulatorTool tool;
    ASSERT_TRUE(tool.Open(toolLink));

    // Until connected, the tool repeats its request; the emulator answers one of them.
    ASSERT_TRUE(tool.RequestUntil("6C 10 F0 10 02", "64 F0 10 50 02"));
    ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong));
    tool.Drain();
    ASSERT_TRUE(tool.WriteLine("# comments and empty lines are skipped"));
    ASSERT_TRUE(tool.WriteLine(""));
    ASSERT_TRUE(tool.WriteLine("6C 10 F0 23 00 2F F8 04"));
    EXPECT_EQ(tool.ReadLine(kAnswer), "64 F0 10 63 2F F8 00 00 00 00");
    EXPECT_EQ(m_emulator->Stop(SIGTERM, kLong), 0);
    EXPECT_EQ(simulator.WaitForExit(kLong), 0) << "the simulator ends with the emulator's line";
}

}  // namespace
