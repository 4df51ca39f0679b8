#pragma once
#include <string>

namespace platform {

// The directory of the running program (from /proc/self/exe), with a trailing '/'.
std::string ProgramDirectory();

// Full path of the settings file: the program directory followed by fileName, unless an override was
// set (the --config option), which then names the file for every caller.
std::string SettingsFilePath(const std::string& fileName);
void SetSettingsFileOverride(const std::string& path);  // empty clears the override

}  // namespace platform
