#pragma once
#include <sys/types.h>
#include <string>

namespace platform {

// The directory of the running program (from /proc/self/exe), with a trailing '/'.
std::string ProgramDirectory();

// Whether a program in programDirectory keeps its settings file beside itself: when the folder is
// inside the build tree it was built in (buildTree, empty for none), or when it belongs to user and
// user is not root (root owns the system's folders, so their owner says nothing of where it was
// installed). Anywhere else the program is installed, and its settings are the user's own.
bool KeepsSettingsBesideProgram(const std::string& programDirectory, const std::string& buildTree,
                                uid_t user);

// The folder of the user's settings directory that holds the settings of this project's programs.
inline constexpr const char* kUserSettingsFolder = "tarvik";

// Full path of the settings file fileName when no --config names one: beside the program when it
// keeps its settings there; else in the user's settings folder ($XDG_CONFIG_HOME/tarvik/, by default
// ~/.config/tarvik/), which is made when it is missing.
std::string SettingsFilePath(const std::string& fileName);

}  // namespace platform
