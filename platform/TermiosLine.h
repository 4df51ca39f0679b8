#pragma once
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// Opens a terminal device (a serial port, a USB adapter, the far side of a pseudo-terminal) as the
// emulator's line. Null with *error set when it cannot be opened or is no terminal.
std::unique_ptr<SerialDevice> OpenTermiosLine(const std::string& path, std::string* error);

}  // namespace platform
