#pragma once
#include <string>

namespace platform {

// The directory of the running program (from /proc/self/exe), with a trailing '/'.
std::string ProgramDirectory();

// Full path of a settings file in the program directory.
std::string SettingsFilePath(const std::string& fileName);

}  // namespace platform
