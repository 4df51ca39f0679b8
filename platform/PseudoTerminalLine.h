#pragma once
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// Creates a virtual line: a pseudo-terminal whose far side a tool opens through the symbolic link
// linkPath. Null with *error set when the pseudo-terminal or the link cannot be made.
std::unique_ptr<SerialDevice> OpenPseudoTerminalLine(const std::string& linkPath, Echo echo,
                                                     std::string* error);

}  // namespace platform
