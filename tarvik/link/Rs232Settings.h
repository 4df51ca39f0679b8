#pragma once
#include <cstdint>
#include <string>

#include "platform/RuntimeClass.h"
#include "platform/SerialDevice.h"

namespace tarvik {

// The serial-line settings of one protocol, kept in the settings file in the section named by
// [Protocol] Protocol ("Aldl", "Class2" or "Kw2000"), so each protocol keeps its own.
class CRs232Settings : public platform::CObject {
public:
    // Reads the keys from the section given, or when it is empty from the section that
    // [Protocol] Protocol names.
    void Load(const std::string& path, const std::string& section = "");
    void Save(const std::string& path) const;

    uint16_t m_portIndex = 1;  // 0..3 for "Com1".."Com4"
    int m_parityIndex = 0;     // 0 none, 1 even, 2 odd, 3 mark, 4 space
    int m_baudRate = 8192;     // given to the driver as is
    uint16_t m_byteSize = 8;
    uint16_t m_stopBits = 1;  // 1, 2, or 15 for one and a half
    int m_dtrHighAtStartup = 0;

    // "Com1".."Com4" for the port index (the first for an index out of range).
    std::string PortName() const;
};

// The settings as the device takes them: parity and stop bits by their indexes (anything unknown
// gives none and one); a byte size or rate the driver cannot take is passed so that it refuses it.
platform::LineSettings ToLineSettings(const CRs232Settings& settings);

}  // namespace tarvik
