#include "platform/UserDataDirectory.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::string HomeDirectory() {
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

}  // namespace

std::string UserDataFile(const std::string& folder, const std::string& file) {
    std::filesystem::path base;
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const std::string home = HomeDirectory();
        if (home.empty()) {
            return {};
        }
        base = std::filesystem::path(home) / ".local" / "share";
    }
    const std::filesystem::path directory = base / folder;
    std::error_code error;
    if (std::filesystem::create_directories(directory, error)) {
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (!std::filesystem::is_directory(directory, error)) {
        return {};
    }
    return (directory / file).string();
}

}  // namespace platform
