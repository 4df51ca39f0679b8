#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace tarvik {

class CAnswerFaults;

// The settings file's name, in the program's folder unless a run names another file.
inline constexpr char kSettingsFileName[] = "Tarvik.INI";

// Opens the named line ("pty:LINK" or a device path) with the echo of a virtual line; null with a
// one-line reason in *error when it cannot.
using DeviceOpener = std::function<std::unique_ptr<platform::SerialDevice>(
    const std::string& line, platform::Echo echo, std::string* error)>;

// How a session's port reaches its line: what the driver of the session (the window or the headless
// program) chose for this run. It travels with the session setup to the protocol factory and from
// there to the port, which uses it when it opens the line.
struct LineOptions {
    // The --line option: wins over the [Devices] mapping of the settings file. Empty for none.
    std::string lineOverride;
    // The echo of a virtual line; a real device echoes in hardware whatever this says.
    platform::Echo echo = platform::Echo::Self;
    // The settings file the line settings are read from: the session's own. Empty: the settings
    // file in the program's folder.
    std::string settingsPath;
    // The section the line settings are read from ("Aldl", ...). Empty: the section that
    // [Protocol] Protocol names.
    std::string settingsSection;
    // Null: platform::OpenSerialDevice. Tests put a scripted line here.
    DeviceOpener opener;
    // Told what the line says of its own (a tool connecting to a TCP line, a second one refused):
    // the session's log unless its driver routes them elsewhere. Empty: the texts are dropped.
    platform::LineNoticeHandler lineNotices;
    // The faults the port puts into its answers this session; null for none, and then every answer
    // goes out as the responder built it.
    std::shared_ptr<CAnswerFaults> faults;
    // Told of every frame on the line as it passes, both ways (a capture): fromTool for a frame
    // received, false for one written. Echoes are no frames and are not told. Empty for none.
    std::function<void(bool fromTool, const uint8_t* bytes, size_t count)> frameTap;
};

}  // namespace tarvik
