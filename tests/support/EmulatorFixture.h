#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"

namespace test_support {

// Generous limits: the sanitizer build on busy cores is slow. Nothing asserts speed with them.
inline constexpr std::chrono::milliseconds kLong{30000};    // a start, a connection, a log line
inline constexpr std::chrono::milliseconds kAnswer{20000};  // one answer
// How long a request that must go unanswered is given to stay so; a late answer still shows, as
// the next frame read.
inline constexpr std::chrono::milliseconds kSilence{1000};

// An end-to-end test of the emulator program (TARVIK_PROGRAM of the test's target): the program run
// headless in a folder of the test's own, with its own settings file, on a fresh virtual line (or a
// line the test names), speaking the protocol given (empty: the settings file's); the test holds the
// tool's side of the line, a ToolSide with Open(path, limit) and Close().
template <typename ToolSide>
class EmulatorFixture : public ::testing::Test {
protected:
    explicit EmulatorFixture(std::string protocol = {}) : m_protocol(std::move(protocol)) {}

    void TearDown() override {
        m_line.Close();
        if (m_emulator) {
            m_emulator->Stop(SIGKILL, kLong);
        }
    }

    std::string File(const std::string& name) const { return m_directory.File(name); }
    std::string LinkPath() const { return File("line"); }
    std::string SettingsPath() const { return File("Tarvik.INI"); }

    // The program with the fixture's own options and then these, on the line given (empty: the
    // virtual line at LinkPath()), for a test that runs more than one at a time.
    std::unique_ptr<EmulatorProcess> StartProcess(const std::vector<std::string>& options,
                                                  const std::string& line = {}) const {
        std::vector<std::string> arguments{TARVIK_PROGRAM, "--headless"};
        if (!m_protocol.empty()) {
            arguments.insert(arguments.end(), {"--protocol", m_protocol});
        }
        arguments.insert(arguments.end(),
                         {"--line", line.empty() ? "pty:" + LinkPath() : line, "--config", SettingsPath()});
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto process = std::make_unique<EmulatorProcess>(arguments);
        EXPECT_TRUE(process->Started());
        return process;
    }

    // Starts the test's program, m_emulator, as StartProcess does.
    void StartEmulator(const std::vector<std::string>& options, const std::string& line = {}) {
        m_emulator = StartProcess(options, line);
        ASSERT_TRUE(m_emulator->Started());
    }

    // For a suite whose cases choose the protocol: the one the next start speaks.
    void SetProtocol(std::string protocol) { m_protocol = std::move(protocol); }

    // The port of m_emulator's TCP line as its log names it: "Line Com2 on tcp:0 (tools connect to
    // 127.0.0.1:PORT)"; 0 when no such line comes.
    uint16_t ListeningPort() {
        const std::string marker = "(tools connect to 127.0.0.1:";
        const auto at = m_emulator->WaitForText(
            [&](const std::string& text) { return text.find(marker) != std::string::npos; }, kLong);
        if (!at) {
            return 0;
        }
        const std::string text = m_emulator->Texts()[*at];
        return static_cast<uint16_t>(std::stoul(text.substr(text.find(marker) + marker.size())));
    }

    // Opens the tool's side of the virtual line once the program has made it.
    void OpenLine() { ASSERT_TRUE(m_line.Open(LinkPath(), kLong)) << "no link at " << LinkPath(); }

    // After the tool's handshake: the program logs "Connected"; later waits for log lines count from
    // there.
    void ExpectConnected() {
        ASSERT_TRUE(m_emulator->WaitForText("Connected", kLong, m_connectedFrom));
        m_connectedFrom = m_emulator->Lines().size();
    }

    TempDirectory m_directory;
    std::unique_ptr<EmulatorProcess> m_emulator;
    ToolSide m_line;
    size_t m_connectedFrom = 0;

private:
    std::string m_protocol;
};

}  // namespace test_support
