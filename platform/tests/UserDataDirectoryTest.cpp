#include "platform/UserDataDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TempDirectory.h"

namespace {

using test_support::TempDirectory;

// Sets an environment variable for the life of the object and puts the old value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(UserDataDirectory, DataHomeWhenAbsoluteElseLocalShareUnderHome) {
    TempDirectory dir;
    const ScopedEnvironment home("HOME", dir.Path().c_str());
    {
        const ScopedEnvironment data("XDG_DATA_HOME", dir.File("data").c_str());
        EXPECT_EQ(platform::UserDataFile("suite", "x.db"), dir.File("data/suite/x.db"));
        EXPECT_TRUE(std::filesystem::is_directory(dir.File("data/suite")));
    }
    {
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
    test_support::WriteText(dir.File("plain"), "a file, not a folder");
    const ScopedEnvironment data("XDG_DATA_HOME", dir.File("plain").c_str());
    EXPECT_EQ(platform::UserDataFile("suite", "x.db"), "");
}

}  // namespace
