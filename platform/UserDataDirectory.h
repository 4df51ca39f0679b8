#pragma once
#include <string>

namespace platform {

// A file in the user's data directory ($XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share), inside the folder given: "<data>/<folder>/<file>". The folder is created (private to
// the user) when it is missing. Empty when there is no home to put it in or the folder cannot be made.
std::string UserDataFile(const std::string& folder, const std::string& file);

// The same in the user's settings directory ($XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config).
std::string UserConfigFile(const std::string& folder, const std::string& file);

}  // namespace platform
