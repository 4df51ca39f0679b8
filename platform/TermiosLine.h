#pragma once
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// How a terminal device is taken.
// - Exclusive: the line is ours alone, as a COM port opened without sharing is (a second open fails,
//   EBUSY), and whatever waited in it before is dropped.
// - Shared: as a tool takes the far side of a virtual line, which the line's owner holds open as
//   well. No claim: the kernel keeps a terminal exclusive until its last close, which the owner's
//   descriptor never lets come, so the next tool would be refused. What the owner wrote before is
//   kept for us to read.
enum class TermiosAccess { Exclusive, Shared };

// Opens a terminal device (a serial port, a USB adapter, the far side of a pseudo-terminal) raw, as
// the emulator's line or as a tool's. Null with *error set when it cannot be opened or is no terminal.
std::unique_ptr<SerialDevice> OpenTermiosLine(const std::string& path, std::string* error,
                                              TermiosAccess access = TermiosAccess::Exclusive);

}  // namespace platform
