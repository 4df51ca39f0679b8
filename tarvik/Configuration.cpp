#include "tarvik/Configuration.h"

#include <cstdio>
#include <utility>

namespace tarvik {

namespace {

constexpr const char* kProtocolSection = "Protocol";
constexpr const char* kProtocolKey = "Protocol";
constexpr const char* kMemorySection = "Memory";
constexpr const char* kFileKey = "File";
constexpr const char* kRomStartKey = "RomStart";
constexpr const char* kRomEndKey = "RomEnd";
constexpr const char* kRamStartKey = "RamStart";
constexpr const char* kRamEndKey = "RamEnd";
constexpr const char* kSecurityEnabledKey = "SecurityEnabled";
constexpr const char* kShowIoCountKey = "ShowIoCount";

// Read lengths of the window's values (buffer sizes, terminator included).
constexpr size_t kShortValueLength = 80;
constexpr size_t kPathLength = 260;

std::string Address(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.6lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

const char* ProtocolName(Protocol protocol) {
    switch (protocol) {
        case kProtocolKw2000:
            return "Kw2000";
        case kProtocolAldl:
            return "Aldl";
        case kProtocolClass2:
            return "Class2";
        default:
            return "";
    }
}

Configuration::Configuration(std::string path) : m_profile(std::move(path)) {}

WindowSettings Configuration::Load() const {
    const WindowSettings defaults;
    WindowSettings settings;
    settings.protocol = ReadProtocol();
    settings.romStart =
        m_profile.GetString(kMemorySection, kRomStartKey, defaults.romStart, kShortValueLength);
    settings.romEnd = m_profile.GetString(kMemorySection, kRomEndKey, defaults.romEnd, kShortValueLength);
    settings.ramStart =
        m_profile.GetString(kMemorySection, kRamStartKey, defaults.ramStart, kShortValueLength);
    settings.ramEnd = m_profile.GetString(kMemorySection, kRamEndKey, defaults.ramEnd, kShortValueLength);
    settings.securityEnabled = m_profile.GetInt(kMemorySection, kSecurityEnabledKey, 0) != 0;
    settings.showIoCount =
        m_profile.GetString(kMemorySection, kShowIoCountKey, defaults.showIoCount, kShortValueLength);
    return settings;
}

Protocol Configuration::ReadProtocol() const {
    const std::string name =
        m_profile.GetString(kProtocolSection, kProtocolKey, ProtocolName(kProtocolAldl), kShortValueLength);
    for (Protocol protocol : {kProtocolKw2000, kProtocolAldl, kProtocolClass2}) {
        if (name == ProtocolName(protocol)) {
            return protocol;
        }
    }
    return kProtocolAldl;
}

void Configuration::WriteProtocol(Protocol protocol) {
    // With no protocol selected there is no name to store; the last choice is kept.
    if (*ProtocolName(protocol) == '\0') {
        return;
    }
    m_profile.WriteString(kProtocolSection, kProtocolKey, ProtocolName(protocol));
}

std::string Configuration::ReadFile(Protocol protocol) const {
    if (*ProtocolName(protocol) == '\0') {
        return "";
    }
    return m_profile.GetString(ProtocolName(protocol), kFileKey, "", kPathLength);
}

void Configuration::WriteFile(Protocol protocol, const std::string& path) {
    if (*ProtocolName(protocol) == '\0') {
        return;
    }
    m_profile.WriteString(ProtocolName(protocol), kFileKey, path);
}

void Configuration::WriteMemory(uint32_t romStart, uint32_t romEnd, uint32_t ramStart, uint32_t ramEnd,
                                bool securityEnabled, unsigned showIoCount) {
    // Each write stands alone: a failed one is ignored and the others are still attempted.
    m_profile.WriteString(kMemorySection, kRomStartKey, Address(romStart));
    m_profile.WriteString(kMemorySection, kRomEndKey, Address(romEnd));
    m_profile.WriteString(kMemorySection, kRamStartKey, Address(ramStart));
    m_profile.WriteString(kMemorySection, kRamEndKey, Address(ramEnd));
    m_profile.WriteString(kMemorySection, kSecurityEnabledKey, securityEnabled ? "1" : "0");
    m_profile.WriteString(kMemorySection, kShowIoCountKey, std::to_string(showIoCount));
}

}  // namespace tarvik
