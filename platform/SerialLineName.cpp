/*
 * Turns the port name from the settings into the line to open, and a line into a key for comparing
 * it with others. Resolution stops at the first source that gives a non-empty answer: the
 * override, the settings file, the COM number, then the name itself.
 */
#include <stdlib.h>

#include <cctype>
#include <memory>

#include "platform/ProfileFile.h"
#include "platform/SerialDevice.h"

namespace platform {

namespace {

constexpr char kDevicesSection[] = "Devices";

// "ComN" in any letter case with N from 1 up: the N, else 0.
unsigned ComNumber(const std::string& name) {
    // At most four digits may follow "Com", so the number stays within 9999 and cannot overflow.
    if (name.size() < 4 || name.size() > 7 || std::tolower(static_cast<unsigned char>(name[0])) != 'c' ||
        std::tolower(static_cast<unsigned char>(name[1])) != 'o' ||
        std::tolower(static_cast<unsigned char>(name[2])) != 'm') {
        return 0;
    }
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return 0;
        }
        // For "Com12" this goes 0, 1, 12.
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return number;
}

}  // namespace

std::string ResolveLineName(const std::string& portName, const std::string& settingsPath,
                            const std::string& lineOverride) {
    if (!lineOverride.empty()) {
        return lineOverride;
    }
    if (!settingsPath.empty()) {
        const std::string mapped = ProfileFile(settingsPath).GetString(kDevicesSection, portName, "", 4096);
        if (!mapped.empty()) {
            return mapped;
        }
    }
    const unsigned number = ComNumber(portName);
    // "Com0" yields 0 just as a name of another form does, so number - 1 never wraps below zero.
    if (number >= 1) {
        return "/dev/ttyS" + std::to_string(number - 1);
    }
    return portName;  // not a COM name: taken as the device itself
}

std::string LineIdentity(const std::string& line) {
    if (IsVirtualLine(line) || IsTcpLine(line)) {
        return line;
    }
    // realpath allocates the result, which the deleter frees; a path that does not resolve stands
    // for itself.
    const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(line.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : line;
}

}  // namespace platform
