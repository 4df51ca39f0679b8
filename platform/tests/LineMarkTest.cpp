/*
 * Checks line marks against real pseudo-terminals, which each test opens for itself, and against
 * paths that are no terminal. A mark is written and read by path, while the master held by the
 * helper class keeps the terminal alive between the calls.
 */
#include "platform/LineMark.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A pseudo-terminal of the test's own; the mark lives as long as the master stays open.
class OwnTerminal {
public:
    OwnTerminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // If a step fails the path stays empty, which the test asserts against before using it.
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_path = ::ptsname(m_master);
        }
    }
    ~OwnTerminal() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    int m_master = -1;
    std::string m_path;
};

TEST(LineMarkTest, AMarkStaysWithTheLineAndOnlyWithIt) {
    OwnTerminal first;
    OwnTerminal second;
    ASSERT_FALSE(first.Path().empty());
    ASSERT_FALSE(second.Path().empty());
    // Zero is what an unmarked line reads as, so writing 0 further down takes the mark away again.
    EXPECT_EQ(platform::ReadLineMark(first.Path()), 0u);

    std::string error;
    ASSERT_TRUE(platform::WriteLineMark(first.Path(), 0xC2B5A001u, &error)) << error;
    // Read again through a new opening, as a program run again on the line does.
    EXPECT_EQ(platform::ReadLineMark(first.Path()), 0xC2B5A001u);
    EXPECT_EQ(platform::ReadLineMark(second.Path()), 0u);
    ASSERT_TRUE(platform::WriteLineMark(first.Path(), 0, &error)) << error;
    EXPECT_EQ(platform::ReadLineMark(first.Path()), 0u);
}

TEST(LineMarkTest, WhatIsNoTerminalHasNoMark) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/line-mark-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/plain";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string error;
    EXPECT_EQ(platform::ReadLineMark(file), 0u);
    EXPECT_FALSE(platform::WriteLineMark(file, 1, &error));
    EXPECT_FALSE(error.empty());
    // Only the result is checked here, as error still holds the text of the previous failure.
    EXPECT_FALSE(platform::WriteLineMark(std::string(folder) + "/missing", 1, &error));
    ::unlink(file.c_str());
    ::rmdir(folder);
}

}  // namespace
