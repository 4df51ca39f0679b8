/*
 * Checks how the path of a user data file is chosen and that its folder is created on the way.
 * Each test works in a temporary directory and points the environment there, so the real home is
 * left alone; the inner scopes end one XDG_DATA_HOME setting before the next begins.
 */
#include "platform/UserDataDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace {

using test_support::ScopedEnvironment;
using test_support::TempDirectory;

TEST(UserDataDirectory, DataHomeWhenAbsoluteElseLocalShareUnderHome) {
    TempDirectory dir;
    const ScopedEnvironment home("HOME", dir.Path().c_str());
    {
        const ScopedEnvironment data("XDG_DATA_HOME", dir.File("data").c_str());
        EXPECT_EQ(platform::UserDataFile("suite", "x.db"), dir.File("data/suite/x.db"));
        EXPECT_TRUE(std::filesystem::is_directory(dir.File("data/suite")));
    }
    {
        // A relative value is passed over, so the path falls back to .local/share under HOME.
        const ScopedEnvironment data("XDG_DATA_HOME", "relative/place");
        EXPECT_EQ(platform::UserDataFile("suite", "x.db"), dir.File(".local/share/suite/x.db"));
    }
    {
        const ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(platform::UserDataFile("suite", "y.log"), dir.File(".local/share/suite/y.log"));
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(".local/share/suite")));
    }
}

TEST(UserDataDirectory, FolderThatCannotBeMadeGivesNothing) {
    TempDirectory dir;
    // A plain file stands where the data home should be, so no suite folder can be created beneath
    // it.
    test_support::WriteText(dir.File("plain"), "a file, not a folder");
    const ScopedEnvironment data("XDG_DATA_HOME", dir.File("plain").c_str());
    EXPECT_EQ(platform::UserDataFile("suite", "x.db"), "");
}

}  // namespace
