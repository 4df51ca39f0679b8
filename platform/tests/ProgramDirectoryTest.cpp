/*
 * Checks that the program's directory is an absolute path ending in a slash, so that a file name
 * can be appended directly, as SettingsFilePath does.
 */
#include "platform/ProgramDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(ProgramDirectory, IsTheFolderOfTheRunningProgramWithATrailingSlash) {
    const std::string directory = platform::ProgramDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_EQ(directory.back(), '/');
    // Relies on the test program being built under this name.
    EXPECT_EQ(access((directory + "platform_tests").c_str(), X_OK), 0) << directory;
}

TEST(ProgramDirectory, SettingsFileIsBesideTheProgram) {
    EXPECT_EQ(platform::SettingsFilePath("Tarvik.INI"), platform::ProgramDirectory() + "Tarvik.INI");
}

}  // namespace
