#include "platform/SerialDevice.h"

#include "platform/PseudoTerminalLine.h"
#include "platform/TermiosLine.h"

namespace platform {

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& line, Echo echo, std::string* error) {
    std::string ignored;
    std::string* reason = error != nullptr ? error : &ignored;
    reason->clear();
    if (IsVirtualLine(line)) {
        return OpenPseudoTerminalLine(VirtualLinkPath(line), echo, reason);
    }
    if (line.empty()) {
        *reason = "no serial device named";
        return nullptr;
    }
    return OpenTermiosLine(line, reason);  // a real device echoes in hardware, whatever the mode
}

bool ClaimSerialLine(const std::string& line, std::unique_ptr<VirtualLineClaim>* claim, std::string* error) {
    claim->reset();
    const std::string prefix = kVirtualLinePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0) {
        return true;
    }
    *claim = ClaimVirtualLine(line.substr(prefix.size()), error);
    return *claim != nullptr;
}

}  // namespace platform
