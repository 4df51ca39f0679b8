#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/aldl/EmulatorProcess.h"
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

    // Starts the program with the options after the fixture's own; line empty: the virtual line at
    // LinkPath().
    void StartEmulator(const std::vector<std::string>& options, const std::string& line = {}) {
        std::vector<std::string> arguments{TARVIK_PROGRAM, "--headless"};
        if (!m_protocol.empty()) {
            arguments.insert(arguments.end(), {"--protocol", m_protocol});
        }
        arguments.insert(arguments.end(),
                         {"--line", line.empty() ? "pty:" + LinkPath() : line, "--config", SettingsPath()});
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_emulator = std::make_unique<aldl_tool::EmulatorProcess>(arguments);
        ASSERT_TRUE(m_emulator->Started());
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
    std::unique_ptr<aldl_tool::EmulatorProcess> m_emulator;
    ToolSide m_line;
    size_t m_connectedFrom = 0;

private:
    std::string m_protocol;
};

}  // namespace test_support
