// The test is the tool: it talks to an emulator through the proxy, reads the capture back as the
// decoder prints it, and then talks to a replay of the capture, which must answer byte for byte as
// the emulator did. The emulator's own capture is checked for what a crash leaves of it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarvik/capture/CaptureFile.h"
#include "tests/class2/InterfaceLine.h"
#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/Class2Ranges.h"
#include "tests/support/EmulatorFixture.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

using std::chrono::milliseconds;
using test_support::Bytes;
using test_support::EmulatorProcess;
using test_support::Hex;
using test_support::TempDirectory;

using test_support::kAnswer;
using test_support::kLong;
using test_support::kSilence;

const std::string kProgram = TARVIK_PROGRAM;

// A tool of one protocol: it opens the line at a link, connects, and asks.
class Tool {
public:
    virtual ~Tool() = default;
    virtual bool Open(const std::string& link) = 0;
    virtual bool Connect() = 0;
    // The answer's data, or nothing within limit.
    virtual std::optional<Bytes> Request(const Bytes& data, milliseconds limit) = 0;
};

class AldlTool : public Tool {
public:
    bool Open(const std::string& link) override { return m_line.Open(link, kLong); }
    bool Connect() override { return m_line.Handshake(kLong); }
    std::optional<Bytes> Request(const Bytes& data, milliseconds limit) override {
        return m_line.Request(data, limit);
    }

private:
    test_support::ToolLine m_line;
};

class Kw2000Tool : public Tool {
public:
    bool Open(const std::string& link) override { return m_line.Open(link, kLong); }
    bool Connect() override { return m_tool.StartCommunication(false, kLong); }
    std::optional<Bytes> Request(const Bytes& data, milliseconds limit) override {
        return m_tool.Request(kw2000_tool::Frame(data), limit);
    }

private:
    test_support::ToolLine m_line;
    kw2000_tool::Kw2000Tool m_tool{m_line};
};

class Class2Tool : public Tool {
public:
    bool Open(const std::string& link) override { return m_line.Open(link, kLong); }
    bool Connect() override { return m_line.Connect(kLong); }
    std::optional<Bytes> Request(const Bytes& data, milliseconds limit) override {
        return m_line.Request(data, limit);
    }

private:
    class2_tool::InterfaceLine m_line;
};

// What a protocol's run does: the emulator's options, the requests of the tool (a write, then a
// read that shows it, so that an answer from the replay's own empty memory would differ), and a
// request the capture never sees with what the emulator itself answers to it.
struct ProtocolCase {
    const char* name;
    std::vector<std::string> options;
    std::function<std::unique_ptr<Tool>()> makeTool;
    std::vector<Bytes> requests;
    Bytes unseen;
    Bytes unseenOwnAnswer;
    // Lines the decoder prints for the capture, each found in its output.
    std::vector<std::string> decoded;
};

std::vector<ProtocolCase> Cases() {
    const Bytes aldlRead2000{0x02, 0x20, 0x00};
    Bytes zeros64(65, 0x00);
    zeros64[0] = 0x02;
    return {
        {"aldl",
         {"--protocol", "aldl", "--seed", "0x1234"},
         [] { return std::make_unique<AldlTool>(); },
         {{0x11, 0x20, 0x00, 0x5A}, aldlRead2000, {0x0D, 0x01}, aldlRead2000},
         {0x02, 0x01, 0x00},
         zeros64,
         {"T handshake connect | F4 56 08 AE", "T request write address=0x2000 length=1 | F4 59 11 20 00 5A",
          "T request read address=0x2000 length=64 | F4 58 02 20 00 92",
          "E positive read length=64 | F4 96 02 5A",
          "T request security access (seed request) | F4 57 0D 01"}},
        {"kw2000",
         {"--protocol", "kw2000", "--seed", "0x1234"},
         [] { return std::make_unique<Kw2000Tool>(); },
         {{0x3D, 0x00, 0x20, 0x00, 0x02, 0xA5, 0x5A},
          {0x23, 0x00, 0x20, 0x00, 0x02},
          {0x21, 0x01},  // drawn afresh on every request: only a replay repeats it
          {0x23, 0x90, 0x00, 0x00, 0x01},
          {0x27, 0x01}},
         {0x23, 0x00, 0x21, 0x00, 0x01},
         {0x63, 0x00},
         {"T handshake start communication | 81 11 F1 81 04",
          "T request write memory by address address=0x2000 length=2 |",
          "E positive read memory by address length=2 | 80 F1 11 03 63 A5 5A",
          "E negative read memory by address code=0x31 (request out of range) | 80 F1 11 03 7F 23 31",
          "E positive read data by local identifier |"}},
        {"class2",
         {"--protocol", "class2", "--seed", "0x1234"},
         [] { return std::make_unique<Class2Tool>(); },
         {{0x36, 0x00, 0x00, 0x02, 0x00, 0x20, 0x00, 0xA5, 0x5A, 0x01, 0x21},
          {0x23, 0x00, 0x20, 0x00, 0x04},
          {0x27, 0x01},
          {0x23, 0x00, 0x30, 0x00, 0x04}},
         {0x23, 0x00, 0x21, 0x00, 0x04},
         {0x63, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00},
         {"E interface C1 | 43 31 0D", "T handshake connect |",
          "T request transfer data address=0x2000 length=2 |",
          "T request read memory address=0x2000 length=4 |", "E positive read memory length=4 |",
          "E negative read memory code=0x31 (request out of range) |"}},
    };
}

// The emulators of a case (the controller behind the proxy, the replays) each on a link of its own;
// the case's tool opens the link it talks to.
class CaptureEndToEnd : public test_support::EmulatorFixture<test_support::ToolLine>,
                        public ::testing::WithParamInterface<ProtocolCase> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(chrtool::BuildFile(test_support::kClass2Ranges, File("target.chr"), &error)) << error;
    }

    // An emulator on a fresh link, its settings its own; the Class 2 one with its ranges.
    std::unique_ptr<EmulatorProcess> StartAt(const std::string& link, const std::vector<std::string>& more) {
        std::vector<std::string> options = GetParam().options;
        if (std::string(GetParam().name) == "class2") {
            options.insert(options.end(), {"--chr", File("target.chr")});
        }
        options.insert(options.end(), more.begin(), more.end());
        return StartProcess(options, "pty:" + File(link));
    }

    // The tool connects at the link and asks every request of the case; the answers in order.
    std::vector<std::optional<Bytes>> RunTool(const std::string& link) {
        std::unique_ptr<Tool> tool = GetParam().makeTool();
        std::vector<std::optional<Bytes>> answers;
        if (!tool->Open(m_directory.File(link)) || !tool->Connect()) {
            ADD_FAILURE() << "no connection at " << link;
            return answers;
        }
        for (const Bytes& request : GetParam().requests) {
            answers.push_back(tool->Request(request, kAnswer));
        }
        return answers;
    }

    std::string CapturePath() const { return m_directory.File("capture.txt"); }

    // Runs the tool through the proxy to an emulator, and leaves the capture.
    std::vector<std::optional<Bytes>> CaptureThroughProxy() {
        std::unique_ptr<EmulatorProcess> controller = StartAt("ecu", {});
        const auto isLine = [](const std::string& text) { return text.rfind("Line ", 0) == 0; };
        EXPECT_TRUE(controller->WaitForText(isLine, kLong)) << "the controller made no line";
        EmulatorProcess proxy({kProgram, "proxy", "--protocol", GetParam().name, "--line",
                               "pty:" + m_directory.File("tool"), "--to", "pty:" + m_directory.File("ecu"),
                               "--capture", CapturePath()});
        const std::vector<std::optional<Bytes>> answers = RunTool("tool");
        EXPECT_EQ(proxy.Stop(SIGTERM, kLong), 0) << proxy.ErrorOutput();
        controller->Stop(SIGTERM, kLong);
        return answers;
    }
};

std::string Answers(const std::vector<std::optional<Bytes>>& answers) {
    std::string text;
    for (const auto& answer : answers) {
        text += (answer ? Hex(*answer) : std::string("(none)")) + "\n";
    }
    return text;
}

TEST_P(CaptureEndToEnd, AToolThroughTheProxyIsCapturedDecodedAndReplayedByteForByte) {
    const std::vector<std::optional<Bytes>> recorded = CaptureThroughProxy();
    ASSERT_EQ(recorded.size(), GetParam().requests.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_TRUE(recorded[i].has_value()) << "request " << i << " unanswered through the proxy";
    }

    const test_support::RunResult decoded =
        test_support::RunToEnd({kProgram, "decode", CapturePath()}, kLong);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errorOutput;
    for (const std::string& line : GetParam().decoded) {
        EXPECT_NE(decoded.output.find(line), std::string::npos) << "no '" << line << "' in\n"
                                                                << decoded.output;
    }
    const test_support::RunResult json =
        test_support::RunToEnd({kProgram, "decode", "--json", CapturePath()}, kLong);
    ASSERT_EQ(json.exitCode, 0) << json.errorOutput;
    EXPECT_NE(json.output.find("\"direction\":\"T\",\"kind\":\"handshake\""), std::string::npos)
        << json.output;

    std::unique_ptr<EmulatorProcess> replay = StartAt("replay", {"--replay", CapturePath()});
    EXPECT_EQ(Answers(RunTool("replay")), Answers(recorded));
}

TEST_P(CaptureEndToEnd, ARequestTheCaptureNeverSawIsLoggedOrAnsweredByTheFallback) {
    CaptureThroughProxy();
    const ProtocolCase& protocol = GetParam();
    {
        std::unique_ptr<EmulatorProcess> replay = StartAt("replay", {"--replay", CapturePath()});
        std::unique_ptr<Tool> tool = protocol.makeTool();
        ASSERT_TRUE(tool->Open(m_directory.File("replay")) && tool->Connect());
        const std::optional<Bytes> answer = tool->Request(protocol.unseen, kSilence);
        EXPECT_FALSE(answer.has_value()) << "answered " << Hex(*answer);
        const auto logged = [](const std::string& text) {
            return text.rfind("replay: no recorded answer for ", 0) == 0;
        };
        ASSERT_TRUE(replay->WaitForText(logged, kLong));
        // The recorded requests are still answered after it.
        EXPECT_TRUE(tool->Request(protocol.requests[1], kAnswer).has_value());
    }
    std::unique_ptr<EmulatorProcess> fallback =
        StartAt("fallback", {"--replay", CapturePath(), "--replay-fallback"});
    std::unique_ptr<Tool> tool = protocol.makeTool();
    ASSERT_TRUE(tool->Open(m_directory.File("fallback")) && tool->Connect());
    const std::optional<Bytes> own = tool->Request(protocol.unseen, kAnswer);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(Hex(*own), Hex(protocol.unseenOwnAnswer));
    // A recorded request still gets the recorded answer, not the emulator's own empty memory.
    const std::optional<Bytes> recorded = tool->Request(protocol.requests[1], kAnswer);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_NE(Hex(*recorded).find("5A"), std::string::npos) << Hex(*recorded);
}

INSTANTIATE_TEST_SUITE_P(Protocols, CaptureEndToEnd, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The emulator's own capture, killed with SIGKILL: what was flushed reads as a whole capture, the
// tool's requests in it exactly as sent (the line's echo is no frame).
TEST(CaptureProgram, AKilledEmulatorsCaptureReadsUpToItsLastFlush) {
    TempDirectory directory;
    const std::string capturePath = directory.File("capture.txt");
    EmulatorProcess emulator({kProgram, "--headless", "--line", "pty:" + directory.File("line"), "--config",
                              directory.File("Tarvik.INI"), "--capture", capturePath});
    test_support::ToolLine line;
    ASSERT_TRUE(line.Open(directory.File("line"), kLong));
    ASSERT_TRUE(line.Handshake(kLong));
    const Bytes lastRequest = test_support::AldlFrame({0x02, 0x00, 0x40});
    ASSERT_TRUE(line.Request({0x02, 0x00, 0x00}, kAnswer));
    ASSERT_TRUE(line.Request({0x02, 0x00, 0x40}, kAnswer));

    // The last request reaches the file within the flush time; the bound only catches a hang.
    tarvik::Capture capture;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const auto hasLastAnswer = [&] {
        return tarvik::ReadCapture(capturePath, &capture, &error) && capture.frames.size() >= 2 &&
               capture.frames[capture.frames.size() - 2].bytes == lastRequest;
    };
    while (!hasLastAnswer() && std::chrono::steady_clock::now() - start < kLong) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    emulator.Stop(SIGKILL, kLong);

    ASSERT_TRUE(tarvik::ReadCapture(capturePath, &capture, &error)) << error;
    EXPECT_EQ(capture.protocol, "aldl");
    std::vector<std::string> fromTool;
    for (const tarvik::CaptureFrame& frame : capture.frames) {
        if (frame.direction == tarvik::CaptureDirection::FromTool) {
            fromTool.push_back(Hex(frame.bytes));
        }
    }
    ASSERT_FALSE(fromTool.empty());
    // The handshake may be repeated until the emulator heard it; the requests follow it once each.
    EXPECT_EQ(fromTool.front(), Hex({0xF4, 0x56, 0x08, 0xAE}));
    ASSERT_GE(fromTool.size(), 3u);
    EXPECT_EQ(fromTool[fromTool.size() - 2], Hex(test_support::AldlFrame({0x02, 0x00, 0x00})));
    EXPECT_EQ(fromTool.back(), Hex(lastRequest));
    EXPECT_EQ(capture.frames.back().direction, tarvik::CaptureDirection::FromEmulator);
    EXPECT_EQ(capture.frames.back().bytes.size(), 68u);
}

// The settings file's [Capture] File captures as --capture does, and the capture is whole at a stop.
TEST(CaptureProgram, TheSettingsKeyCapturesARun) {
    TempDirectory directory;
    const std::string capturePath = directory.File("from settings.txt");
    test_support::WriteText(directory.File("Tarvik.INI"), "[Capture]\r\nFile=" + capturePath + "\r\n");
    EmulatorProcess emulator({kProgram, "--headless", "--line", "pty:" + directory.File("line"), "--config",
                              directory.File("Tarvik.INI")});
    test_support::ToolLine line;
    ASSERT_TRUE(line.Open(directory.File("line"), kLong));
    ASSERT_TRUE(line.Handshake(kLong));
    ASSERT_TRUE(line.Request({0x02, 0x00, 0x00}, kAnswer));
    EXPECT_EQ(emulator.Stop(SIGTERM, kLong), 0);

    tarvik::Capture capture;
    std::string error;
    ASSERT_TRUE(tarvik::ReadCapture(capturePath, &capture, &error)) << error;
    ASSERT_GE(capture.frames.size(), 2u);
    EXPECT_EQ(Hex(capture.frames[capture.frames.size() - 2].bytes),
              Hex(test_support::AldlFrame({0x02, 0x00, 0x00})));
    EXPECT_EQ(capture.frames.back().direction, tarvik::CaptureDirection::FromEmulator);
}

// With --replay-timing the recorded time between request and answer is kept: an answer recorded
// 400 ms after its request comes no sooner.
TEST(CaptureProgram, ReplayTimingKeepsTheRecordedDelay) {
    TempDirectory directory;
    const std::string capturePath = directory.File("capture.txt");
    const Bytes answer = test_support::AldlFrame({0x02, 0x11});
    test_support::WriteText(capturePath, "# tarvik capture 1 protocol=aldl\n1000 T " +
                                             tarvik::HexBytes(test_support::AldlFrame({0x02, 0x00, 0x00})) +
                                             "\n401000 E " + tarvik::HexBytes(answer) + "\n");
    EmulatorProcess replay({kProgram, "--headless", "--line", "pty:" + directory.File("line"), "--config",
                            directory.File("Tarvik.INI"), "--replay", capturePath, "--replay-timing"});
    test_support::ToolLine line;
    ASSERT_TRUE(line.Open(directory.File("line"), kLong));
    ASSERT_TRUE(line.Handshake(kLong));
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<Bytes> answered = line.Request({0x02, 0x00, 0x00}, kAnswer);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, (Bytes{0x02, 0x11}));
        EXPECT_GE(elapsed, milliseconds(400)) << "round " << round;
    }
}

TEST(CaptureProgram, BadCapturesAreRefusedWithExitCode2) {
    TempDirectory directory;
    const std::string bad = directory.File("bad.txt");
    test_support::WriteText(bad, "# tarvik capture 1 protocol=aldl\n0 T F4 56 08 AE\n5 Q F4 56 08 AE\n");
    const test_support::RunResult decoded = test_support::RunToEnd({kProgram, "decode", bad}, kLong);
    EXPECT_EQ(decoded.exitCode, 2);
    EXPECT_NE(decoded.errorOutput.find(bad + " line 3: bad direction 'Q'"), std::string::npos)
        << decoded.errorOutput;

    const std::string aldl = directory.File("aldl.txt");
    test_support::WriteText(aldl, "# tarvik capture 1 protocol=aldl\n0 T F4 56 08 AE\n");
    const test_support::RunResult other = test_support::RunToEnd(
        {kProgram, "--headless", "--protocol", "kw2000", "--line", "pty:" + directory.File("line"),
         "--config", directory.File("Tarvik.INI"), "--replay", aldl},
        kLong);
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.errorOutput.find(aldl + " is a capture of aldl, not kw2000"), std::string::npos)
        << other.errorOutput;

    const test_support::RunResult badReplay =
        test_support::RunToEnd({kProgram, "--headless", "--line", "pty:" + directory.File("line"), "--config",
                                directory.File("Tarvik.INI"), "--replay", bad},
                               kLong);
    EXPECT_EQ(badReplay.exitCode, 2);
    EXPECT_NE(badReplay.errorOutput.find("line 3:"), std::string::npos) << badReplay.errorOutput;
}

// The proxy connects to a controller on a TCP line; when the controller goes away, the proxy says
// which side failed and ends with exit code 1.
TEST(CaptureProgram, AProxyToATcpControllerPassesTrafficAndNamesTheSideThatFails) {
    TempDirectory directory;
    EmulatorProcess controller(
        {kProgram, "--headless", "--line", "tcp:0", "--config", directory.File("Tarvik.INI")});
    const std::string marker = "(tools connect to ";
    const auto listening = controller.WaitForText(
        [&](const std::string& text) { return text.find(marker) != std::string::npos; }, kLong);
    ASSERT_TRUE(listening);
    const std::string text = controller.Texts()[*listening];
    const std::string address =
        text.substr(text.find(marker) + marker.size(), text.find(')') - text.find(marker) - marker.size());
    const std::string to = "tcp:" + address;
    EmulatorProcess proxy(
        {kProgram, "proxy", "--protocol", "aldl", "--line", "pty:" + directory.File("tool"), "--to", to});
    test_support::ToolLine line;
    ASSERT_TRUE(line.Open(directory.File("tool"), kLong));
    ASSERT_TRUE(line.Handshake(kLong));
    EXPECT_TRUE(line.Request({0x02, 0x00, 0x00}, kAnswer).has_value());

    controller.Stop(SIGKILL, kLong);
    EXPECT_EQ(proxy.WaitForExit(kLong), 1);
    const auto failed = [&](const std::string& logged) {
        return logged.rfind("proxy: the controller side (" + to + ") failed", 0) == 0;
    };
    EXPECT_TRUE(proxy.WaitForText(failed, milliseconds(0)));
}

TEST(CaptureProgram, AProxySideThatCannotBeOpenedIsNamed) {
    TempDirectory directory;
    const test_support::RunResult result =
        test_support::RunToEnd({kProgram, "proxy", "--protocol", "aldl", "--line",
                                "pty:" + directory.File("tool"), "--to", "pty:" + directory.File("missing")},
                               kLong);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorOutput.find("the controller side (pty:" + directory.File("missing") +
                                      ") cannot be opened: "),
              std::string::npos)
        << result.errorOutput;
    const test_support::RunResult refused =
        test_support::RunToEnd({kProgram, "proxy", "--protocol", "aldl", "--line",
                                "pty:" + directory.File("tool"), "--to", "tcp:127.0.0.1:1"},
                               kLong);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(
        refused.errorOutput.find("the controller side (tcp:127.0.0.1:1) cannot be opened: cannot connect to "
                                 "127.0.0.1 port 1: Connection refused"),
        std::string::npos)
        << refused.errorOutput;
}

}  // namespace
