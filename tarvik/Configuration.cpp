/*
 * Reads the emulator's settings from an INI-style profile and writes changed ones back. Load and
 * the Read methods fetch keys one at a time and put a default in place of what is absent. Changes
 * go the other way through an Update, which only collects section, key and value; nothing reaches
 * the file until Write hands the whole list to the profile. ProtocolName ties both directions
 * together, since its text is a stored value as well as a section name.
 */
#include "tarvik/Configuration.h"

#include <cstdio>
#include <utility>

#include "platform/ProgramDirectory.h"
#include "tarvik/IoLog.h"

namespace tarvik {

std::string Configuration::PathOf(const std::string& configFile) {
    return configFile.empty() ? platform::SettingsFilePath(kFileName) : configFile;
}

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
constexpr const char* kLoadKey = "Load";
constexpr const char* kSaveKey = "Save";
constexpr const char* kFaultsSection = "Faults";
constexpr const char* kFaultKey = "Fault";
constexpr const char* kCaptureSection = "Capture";
constexpr const char* kCaptureFileKey = "File";
constexpr const char* kControlSection = "Control";
constexpr const char* kSocketKey = "Socket";

// Read lengths of the window's values (buffer sizes, terminator included).
constexpr size_t kShortValueLength = 80;
constexpr size_t kPathLength = 260;
constexpr size_t kListLength = 4096;  // several paths or faults, ';' between them

// At least six upper-case hex digits without a prefix: 0x1FFF becomes "001FFF", and a full 32-bit
// address takes eight. The defaults in WindowSettings carry "0x", so a reader of these texts meets
// both forms.
std::string Address(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.6lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace

// Gives an empty string, not null, for kProtocolNone and unknown numbers; callers test the first
// character to see whether there is a name. Changing a name here would leave the keys already
// stored under the old one unread.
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

// Absent keys take their value from a default-constructed WindowSettings, so the defaults are kept
// in one place, the struct. Addresses and the I/O count stay text, neither parsed nor checked
// here.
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
    settings.loadImages = m_profile.GetString(kMemorySection, kLoadKey, "", kListLength);
    settings.saveFile = m_profile.GetString(kMemorySection, kSaveKey, "", kPathLength);
    settings.faults = m_profile.GetString(kFaultsSection, kFaultKey, "", kListLength);
    settings.captureFile = m_profile.GetString(kCaptureSection, kCaptureFileKey, "", kListLength);
    settings.controlSocket = m_profile.GetString(kControlSection, kSocketKey, "", kListLength);
    return settings;
}

// Compares against the same names that SetProtocol stores. A missing key reads as "Aldl" through
// the default, and an unknown text such as "class2" runs out of the loop to the same result, so
// kProtocolNone is never returned.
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

// A protocol without a name adds nothing, so an Update holding only this call stays empty and
// Write then leaves the file alone.
void Configuration::Update::SetProtocol(Protocol protocol) {
    if (*ProtocolName(protocol) != '\0') {
        m_values.push_back({kProtocolSection, kProtocolKey, ProtocolName(protocol)});
    }
}

// The path goes into the protocol's own section, where ReadFile looks for it: kProtocolClass2
// gives [Class2] File=path. Each protocol thus keeps its own file when the selection changes.
void Configuration::Update::SetFile(Protocol protocol, const std::string& path) {
    if (*ProtocolName(protocol) != '\0') {
        m_values.push_back({ProtocolName(protocol), kFileKey, path});
    }
}

// Addresses are stored in hex, the I/O count in decimal. The flag becomes "1" or "0" to suit Load,
// which takes any non-zero integer as on.
void Configuration::Update::SetMemory(uint32_t romStart, uint32_t romEnd, uint32_t ramStart, uint32_t ramEnd,
                                      bool securityEnabled, unsigned showIoCount) {
    m_values.push_back({kMemorySection, kRomStartKey, Address(romStart)});
    m_values.push_back({kMemorySection, kRomEndKey, Address(romEnd)});
    m_values.push_back({kMemorySection, kRamStartKey, Address(ramStart)});
    m_values.push_back({kMemorySection, kRamEndKey, Address(ramEnd)});
    m_values.push_back({kMemorySection, kSecurityEnabledKey, securityEnabled ? "1" : "0"});
    m_values.push_back({kMemorySection, kShowIoCountKey, std::to_string(showIoCount)});
}

// Both keys are added even when their text is empty, so a field the user has cleared is passed on
// to Write too.
void Configuration::Update::SetImageFiles(const std::string& load, const std::string& save) {
    m_values.push_back({kMemorySection, kLoadKey, load});
    m_values.push_back({kMemorySection, kSaveKey, save});
}

// An empty update counts as success but touches neither the file nor the remembered failure.
bool Configuration::Write(const Update& update) {
    if (update.Empty()) {
        return true;
    }
    std::string reason;
    const bool written = m_profile.WriteStrings(update.m_values, &reason);
    {
        // The lock guards only m_lastReported. The file is written before it is taken and the line
        // logged after it is released, so a slow log does not hold up another caller here.
        std::lock_guard<std::mutex> guard(m_reportMutex);
        if (written) {
            // Forgetting the failure makes the same reason worth a new line if it comes back after
            // a success.
            m_lastReported.clear();
            return true;
        }
        // Only the latest reason is kept: failures A, A, B, A log three lines, A, B and A.
        if (reason == m_lastReported) {
            return false;
        }
        m_lastReported = reason;
    }
    LogLine("Settings file " + m_profile.Path() + " not written: " + reason);
    return false;
}

// The result is dropped, so a failure shows only in the line that Write logs.
void Configuration::WriteProtocol(Protocol protocol) {
    Update update;
    update.SetProtocol(protocol);
    Write(update);
}

// Without a protocol name there is no section to look in. The result is then empty, just as when
// the key is absent, and a caller cannot tell the two apart.
std::string Configuration::ReadFile(Protocol protocol) const {
    if (*ProtocolName(protocol) == '\0') {
        return "";
    }
    return m_profile.GetString(ProtocolName(protocol), kFileKey, "", kPathLength);
}

}  // namespace tarvik
