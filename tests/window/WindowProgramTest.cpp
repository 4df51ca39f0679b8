// The emulator program started without --headless, as a user or a desktop starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"

namespace {

using std::chrono::milliseconds;
using test_support::EmulatorProcess;
using test_support::RunToEnd;
using test_support::TempDirectory;

// This is an upper bound for a slow machine, not a delay: the waits below end as soon as the
// awaited event happens.
constexpr milliseconds kLong{30000};
const std::string kProgram = TARVIK_PROGRAM;

// The environment of a program without any display.
void ForgetDisplays() {
    // The variables leave the environment of the test process itself and nothing here puts them
    // back, so each test sets or clears the display variables it depends on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        unsetenv(name);
    }
}

// Polls every 20 ms and returns at the first sight of the path, or false once the limit has
// passed. The steady clock keeps the limit right when the system time is changed.
bool WaitForPath(const std::string& path, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looks at the directory entry itself, so a symbolic link whose target does not exist
        // still counts as present. A plain exists(path) would follow the link and report it
        // missing.
        if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

// GoogleTest makes a new fixture for each test, so each has a folder of its own. No settings file
// is there unless the test writes one, which lets a test prove that a refused run created none.
class WindowProgram : public ::testing::Test {
protected:
    std::string LinkPath() const { return m_directory.File("line"); }
    std::string SettingsPath() const { return m_directory.File("Tarvik.INI"); }

    TempDirectory m_directory;
};

TEST_F(WindowProgram, WithoutADisplayItNamesHeadlessAndExitsWithTwo) {
    ForgetDisplays();
    const auto result =
        RunToEnd({kProgram, "--line", "pty:" + LinkPath(), "--config", SettingsPath()}, kLong);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errorOutput.find("--headless"), std::string::npos) << result.errorOutput;
    // Exactly one newline means a message of one line, so further complaints, for example from the
    // window toolkit, would fail the test.
    EXPECT_EQ(std::count(result.errorOutput.begin(), result.errorOutput.end(), '\n'), 1)
        << result.errorOutput;
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

// A program without its window module beside it (here a copy of the program in a folder of its
// own) says how to get the window, even with a display there, and leaves the settings alone.
TEST_F(WindowProgram, WithoutItsWindowModuleItNamesThePackageAndHeadless) {
    const std::string copy = m_directory.File("tarvik");
    std::filesystem::copy_file(kProgram, copy);
    // With a display named, the refusal cannot come from the lack of one. QT_QPA_PLATFORM is
    // cleared because an earlier test in the same process may have set it.
    setenv("DISPLAY", ":97", 1);
    unsetenv("QT_QPA_PLATFORM");
    const auto result = RunToEnd({copy, "--line", "pty:" + LinkPath(), "--config", SettingsPath()}, kLong);
    // The environment belongs to the process and not to the fixture, so the display named here
    // would otherwise reach later tests.
    unsetenv("DISPLAY");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    for (const char* named : {"tarvik-window", "--headless"}) {
        EXPECT_NE(result.errorOutput.find(named), std::string::npos) << result.errorOutput;
    }
    EXPECT_EQ(std::count(result.errorOutput.begin(), result.errorOutput.end(), '\n'), 1)
        << result.errorOutput;
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(WindowProgram, RefusesOptionsOnlyTheHeadlessModeTakes) {
    // Qt's offscreen platform needs no display server, so the refusal seen here is about the
    // option and not about a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto result = RunToEnd({kProgram, "--rom", "0-1FFF", "--config", SettingsPath()}, kLong);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorOutput.find("--rom needs --headless"), std::string::npos) << result.errorOutput;
}

// --load, --save and --fault are the window's too, checked as in the headless mode before the window
// opens or the line is taken; the protocol checked is the one the window opens on.
TEST_F(WindowProgram, RefusesImageAndFaultOptionsTheRunCannotServe) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    struct Row {
        std::vector<std::string> options;
        std::string refusal;
    };
    // Nothing creates the folder "missing", so the save path has no folder to be written into.
    const std::string missingFolder = m_directory.File("missing") + "/out.s19";
    // The first row has no settings file to choose a protocol, and the refusal names aldl as the
    // one in force. In the second, rom.s19 does not exist either, yet the line expected is the one
    // about saving.
    const Row rows[] = {
        {{"--fault", "nrc:0x23:0x22"}, "--fault nrc:0x23:0x22 answers KW2000 services only, not aldl"},
        {{"--load", m_directory.File("rom.s19"), "--save", missingFolder}, "cannot save to " + missingFolder},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments{kProgram, "--line", "pty:" + LinkPath(), "--config",
                                           SettingsPath()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const auto result = RunToEnd(arguments, kLong);
        EXPECT_EQ(result.exitCode, 2) << row.refusal;
        EXPECT_NE(result.errorOutput.find(row.refusal), std::string::npos) << result.errorOutput;
        EXPECT_EQ(std::count(result.errorOutput.begin(), result.errorOutput.end(), '\n'), 1)
            << result.errorOutput;
        // A lock beside the link would show that the line had been taken and not given back.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(LinkPath() + ".lock")));
        EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    }
}

// The same fault is refused for aldl in the test above; here the settings file selects Kw2000 and
// the run must go on. The lock file is the sign that the options were accepted and the line is
// held.
TEST_F(WindowProgram, TakesAKw2000FaultWhenItOpensOnKw2000) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    test_support::WriteText(SettingsPath(), "[Protocol]\r\nProtocol=Kw2000\r\n");
    EmulatorProcess window({kProgram, "--line", "pty:" + LinkPath(), "--config", SettingsPath(), "--fault",
                            "nrc:0x23:0x22", "--save", m_directory.File("out.s19")});
    ASSERT_TRUE(window.Started());
    ASSERT_TRUE(WaitForPath(LinkPath() + ".lock", kLong)) << window.ErrorOutput();
    // SIGTERM by default kills a process without an exit code of its own, so 0 shows that the
    // program caught it and ended normally.
    EXPECT_EQ(window.Stop(SIGTERM, kLong), 0) << window.ErrorOutput();
    EXPECT_EQ(window.ErrorOutput().find("tarvik:"), std::string::npos) << window.ErrorOutput();
}

TEST_F(WindowProgram, HoldsItsLineUntilSigterm) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EmulatorProcess window({kProgram, "--line", "pty:" + LinkPath(), "--config", SettingsPath()});
    ASSERT_TRUE(window.Started());
    // The second program may start only after the lock is seen; started earlier, it could take the
    // line first.
    ASSERT_TRUE(WaitForPath(LinkPath() + ".lock", kLong)) << window.ErrorOutput();

    // A second emulator on the same link is refused while the window holds it.
    const auto second = RunToEnd(
        {kProgram, "--headless", "--line", "pty:" + LinkPath(), "--config", m_directory.File("other.INI")},
        kLong);
    // The two programs have different settings files and share just the link, so the refusal has
    // to be about the link.
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.errorOutput.find(LinkPath()), std::string::npos) << second.errorOutput;

    EXPECT_EQ(window.Stop(SIGTERM, kLong), 0) << window.ErrorOutput();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(LinkPath() + ".lock")));
}

}  // namespace
