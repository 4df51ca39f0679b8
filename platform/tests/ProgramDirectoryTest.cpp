#include "platform/ProgramDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace {

using test_support::ScopedEnvironment;
using test_support::TempDirectory;

TEST(ProgramDirectory, IsTheFolderOfTheRunningProgramWithATrailingSlash) {
    const std::string directory = platform::ProgramDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.front(), '/');
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(access((directory + "platform_tests").c_str(), X_OK), 0) << directory;
}

// The tests run inside their build tree, so the settings stay beside them as before.
TEST(ProgramDirectory, SettingsFileIsBesideAProgramOfTheBuildTree) {
    EXPECT_EQ(platform::SettingsFilePath("Tarvik.INI"), platform::ProgramDirectory() + "Tarvik.INI");
}

TEST(ProgramDirectory, BesideTheProgramOnlyInItsBuildTreeOrAFolderOfTheUser) {
    TempDirectory dir;
    const std::string tree = dir.File("build");
    const std::string other = dir.File("build-other/bin");
    const std::string users = dir.File("users/bin");
    for (const std::string& folder : {tree + "/bin", other, users}) {
        std::filesystem::create_directories(folder);
    }
    constexpr uid_t kUser = 4242;
    constexpr uid_t kSomeoneElse = 4343;
    if (chown(dir.File("users/bin").c_str(), kUser, kUser) != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    struct Case {
        std::string folder;
        uid_t user;
        bool beside;
    } const cases[] = {
        {tree + "/bin/", 0, true},              // the build tree, whoever runs it
        {tree + "/tests/../bin", kUser, true},  // the same, spelled another way
        {tree, kSomeoneElse, true},
        {other + "/", 0, false},     // a folder whose name only starts like the tree's
        {users + "/", kUser, true},  // a prefix of the user's own
        {users + "/", kSomeoneElse, false},
        {"/usr/bin/", 0, false},  // root owns every system folder: installed
        {"/usr/bin/", kUser, false},
        {dir.File("missing/bin"), kUser, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KeepsSettingsBesideProgram(c.folder, tree, c.user), c.beside)
            << c.folder << " run by " << c.user;
    }
    EXPECT_FALSE(platform::KeepsSettingsBesideProgram("/usr/bin/", "", 0)) << "no build tree";
    EXPECT_TRUE(platform::KeepsSettingsBesideProgram(tree + "/bin/", tree + "/", 0))
        << "a tree named with a slash";
}

}  // namespace
