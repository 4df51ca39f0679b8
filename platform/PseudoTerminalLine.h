#pragma once
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// One emulator serves a virtual line. A claim is a lock on "LINK.lock" beside the link, held while
// any claim of this process on that link lives (claims of one process share it); a second emulator
// on the same link is refused. A lock left by a killed run is not held, so its line is taken over.
// The lock file goes with the last claim.
class VirtualLineClaim {
public:
    virtual ~VirtualLineClaim() = default;
};

// Null with *error naming the link when another emulator serves it or the lock cannot be made.
std::unique_ptr<VirtualLineClaim> ClaimVirtualLine(const std::string& linkPath, std::string* error);

// Creates a virtual line: a pseudo-terminal whose far side a tool opens through the symbolic link
// linkPath, which the line claims for as long as it lives. Null with *error set when the line is
// another emulator's or the pseudo-terminal or the link cannot be made.
std::unique_ptr<SerialDevice> OpenPseudoTerminalLine(const std::string& linkPath, Echo echo,
                                                     std::string* error);

}  // namespace platform
