/*
 * Turns one section of a settings file into serial-line settings, writes them back, and converts
 * them into the form the device takes. Port and parity are stored as text but held as positions in
 * two name tables, so loading searches a table and saving indexes it. Text or positions the tables
 * do not know fall back to the first entry instead of failing. In CSharedLine::Open, Load comes
 * first, then PortName helps choose the line, and ToLineSettings feeds the device's Configure.
 */
#include "tarvik/link/Rs232Settings.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/ProfileFile.h"

namespace tarvik {

namespace {

constexpr char kProtocolSection[] = "Protocol";
constexpr char kProtocolKey[] = "Protocol";
constexpr char kDefaultProtocol[] = "Aldl";
constexpr size_t kProtocolNameLength = 80;  // at most 79 characters

constexpr char kPortKey[] = "Port";
constexpr char kParityKey[] = "Parity";
constexpr char kDtrKey[] = "DTR High At Startup";
constexpr char kBaudKey[] = "Baud";
constexpr char kByteSizeKey[] = "ByteSize";
constexpr char kStopBitsKey[] = "StopBits";

constexpr std::array<const char*, 4> kPortNames = {"Com1", "Com2", "Com3", "Com4"};
// The order is part of the meaning: a position here is the parity index that ToLineSettings
// switches on, so a name inserted in the middle would shift the parities after it.
constexpr std::array<const char*, 5> kParityNames = {"none", "even", "odd", "mark", "space"};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The position of value among names (without regard to case); the first name for anything else.
template <size_t N>
int IndexOf(const std::array<const char*, N>& names, const std::string& value) {
    for (size_t i = 0; i < N; ++i) {
        if (EqualNoCase(names[i], value)) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// The reverse of IndexOf. An index outside the table gives the first name, so a parity index of 7
// is saved as "none".
template <size_t N>
const char* NameOf(const std::array<const char*, N>& names, int index) {
    return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : names[0];
}

std::string SectionName(const platform::ProfileFile& file) {
    return file.GetString(kProtocolSection, kProtocolKey, kDefaultProtocol, kProtocolNameLength);
}

std::string Decimal(int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminator, so 16 is
    // enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

}  // namespace

void CRs232Settings::Load(const std::string& path, const std::string& sectionName) {
    const platform::ProfileFile file(path);
    const std::string section = sectionName.empty() ? SectionName(file) : sectionName;
    // The default text "Com2" gives index 1, while unknown text such as "Com7" gives index 0 and
    // so "Com1".
    m_portIndex = static_cast<uint16_t>(IndexOf(kPortNames, file.GetString(section, kPortKey, "Com2")));
    m_parityIndex = IndexOf(kParityNames, file.GetString(section, kParityKey, "none"));
    m_dtrHighAtStartup = file.GetInt(section, kDtrKey, 0);
    m_baudRate = file.GetInt(section, kBaudKey, 8192);
    m_byteSize = static_cast<uint16_t>(file.GetInt(section, kByteSizeKey, 8));
    m_stopBits = static_cast<uint16_t>(file.GetInt(section, kStopBitsKey, 1));
}

// Writes to the section that [Protocol] Protocol names at this moment, even if Load was given
// another section by name.
void CRs232Settings::Save(const std::string& path) const {
    platform::ProfileFile file(path);
    const std::string section = SectionName(file);
    // A settings file that cannot be written keeps its old values; the setup dialog has no way to
    // report it either.
    file.WriteString(section, kPortKey, PortName());
    file.WriteString(section, kParityKey, NameOf(kParityNames, m_parityIndex));
    // Any nonzero value is written as 1, so a loaded 5 does not survive a save.
    file.WriteString(section, kDtrKey, m_dtrHighAtStartup != 0 ? "1" : "0");
    file.WriteString(section, kBaudKey, Decimal(m_baudRate));
    file.WriteString(section, kByteSizeKey, Decimal(m_byteSize));
    file.WriteString(section, kStopBitsKey, Decimal(m_stopBits));
}

platform::LineSettings ToLineSettings(const CRs232Settings& settings) {
    platform::LineSettings line;
    // A negative rate becomes 0, because converting it directly to unsigned would wrap: -1 would
    // turn into 4294967295.
    line.baud = settings.m_baudRate > 0 ? static_cast<uint32_t>(settings.m_baudRate) : 0;
    // A byte size the driver cannot take is passed so that it refuses it, not cut to one it takes.
    line.byteSize = settings.m_byteSize <= 0xFF ? static_cast<uint8_t>(settings.m_byteSize) : 0;
    switch (settings.m_parityIndex) {
        case 1:
            line.parity = platform::Parity::Even;
            break;
        case 2:
            line.parity = platform::Parity::Odd;
            break;
        case 3:
            line.parity = platform::Parity::Mark;
            break;
        case 4:
            line.parity = platform::Parity::Space;
            break;
        default:
            line.parity = platform::Parity::None;
            break;
    }
    switch (settings.m_stopBits) {
        case 15:
            line.stopBits = platform::StopBits::OneAndHalf;
            break;
        case 2:
            line.stopBits = platform::StopBits::Two;
            break;
        default:
            line.stopBits = platform::StopBits::One;
            break;
    }
    return line;
}

std::string CRs232Settings::PortName() const {
    return NameOf(kPortNames, m_portIndex);
}

}  // namespace tarvik
