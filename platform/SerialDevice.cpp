/*
 * Sorts a line name by its prefix and passes it to the code for that kind of line:
 * pseudo-terminal, TCP socket or termios device. Claiming is a separate step from opening; a TCP
 * line opened while its claim is held takes over the claim's listening socket.
 */
#include "platform/SerialDevice.h"

#include <utility>

#include "platform/PseudoTerminalLine.h"
#include "platform/TcpLine.h"
#include "platform/TermiosLine.h"

namespace platform {

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& line, Echo echo, std::string* error,
                                               LineNoticeHandler notices) {
    std::string ignored;
    // With a null error the reason goes to a local string, so the openers below can write one
    // regardless.
    std::string* reason = error != nullptr ? error : &ignored;
    reason->clear();
    if (IsVirtualLine(line)) {
        return OpenPseudoTerminalLine(VirtualLinkPath(line), echo, reason);
    }
    if (IsTcpLine(line)) {
        return OpenTcpLine(line, echo, reason, std::move(notices));
    }
    if (line.empty()) {
        *reason = "no serial device named";
        return nullptr;
    }
    return OpenTermiosLine(line, reason);  // a real device echoes in hardware, whatever the mode
}

bool ClaimSerialLine(const std::string& line, std::unique_ptr<VirtualLineClaim>* claim, std::string* error) {
    // A claim the caller still holds is dropped before the new one is tried.
    claim->reset();
    if (IsTcpLine(line)) {
        *claim = ClaimTcpLine(line, error);
        return *claim != nullptr;
    }
    const std::string prefix = kVirtualLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) {
        return true;
    }
    *claim = ClaimVirtualLine(line.substr(prefix.size()), error);
    return *claim != nullptr;
}

}  // namespace platform
