/*
 * Builds the path of a per-user file below an XDG base directory and creates the folder for it on
 * the way. Both public functions pass their variable and home fallback to one helper, which
 * reports failure as an empty string and leaves the file itself uncreated.
 */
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
    // Reached when HOME is unset, empty or relative; the password entry must pass the same
    // absolute-path test.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
}

// "<base>/<folder>/<file>", base from the variable when it is absolute, else homeRelative in the home.
std::string UserFile(const char* variable, const char* homeRelative, const std::string& folder,
                     const std::string& file) {
    std::filesystem::path base;
    const char* fromVariable = getenv(variable);
    if (fromVariable != nullptr && fromVariable[0] == '/') {
        base = fromVariable;
    } else {
        const std::string home = HomeDirectory();
        if (home.empty()) {
            return {};
        }
        base = std::filesystem::path(home) / homeRelative;
    }
    const std::filesystem::path directory = base / folder;
    std::error_code error;
    // True only when a folder was newly made, so one that already exists keeps the permissions its
    // user gave it.
    if (std::filesystem::create_directories(directory, error)) {
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    // Checked whatever creation returned, since false also means the folder was already there; a
    // plain file of that name ends here.
    if (!std::filesystem::is_directory(directory, error)) {
        return {};
    }
    return (directory / file).string();
}

}  // namespace

std::string UserDataFile(const std::string& folder, const std::string& file) {
    return UserFile("XDG_DATA_HOME", ".local/share", folder, file);
}

std::string UserConfigFile(const std::string& folder, const std::string& file) {
    return UserFile("XDG_CONFIG_HOME", ".config", folder, file);
}

}  // namespace platform
