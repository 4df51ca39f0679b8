#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProfileFile.h"
#include "tarvik/link/LineOptions.h"

namespace tarvik {

// Protocol numbers used throughout the emulator.
enum Protocol { kProtocolNone = -1, kProtocolKw2000 = 0, kProtocolAldl = 1, kProtocolClass2 = 2 };

// The names of the protocols as the settings file keeps them ("Kw2000", "Aldl", "Class2"): the value
// of [Protocol] Protocol and the name of each protocol's own section.
const char* ProtocolName(Protocol protocol);

// The window's settings as read from the settings file (defaults where absent).
struct WindowSettings {
    Protocol protocol = kProtocolAldl;
    std::string romStart = "0x00000000";
    std::string romEnd = "0x00001FFF";
    std::string ramStart = "0x00002000";
    std::string ramEnd = "0x00002FFF";
    bool securityEnabled = false;
    std::string showIoCount = "0";
    // "[Memory] Load=FILE[@ADDRESS][;...]" and "[Memory] Save=FILE", written by the window's Start
    // only (its fields), and "[Faults] Fault=KIND[:ARG][@EVERY][;...]", never written.
    std::string loadImages;
    std::string saveFile;
    std::string faults;
    // "[Capture] File=FILE": every frame of the headless program's run captured there; never written.
    std::string captureFile;
    // "[Control] Socket=PATH": the control socket to listen on, never written; empty for none.
    std::string controlSocket;
};

// The emulator configuration file "Tarvik.INI": the main window's keys. The serial keys of each
// protocol's section belong to the port settings (CRs232Settings).
//
// A failed write is ignored, as the file's rules have it, but never silently: the first failure is
// logged in one line naming the file and the reason, and the same failure again is not.
class Configuration {
public:
    static constexpr const char* kFileName = kSettingsFileName;

    // The settings file of a run: the one its --config option names, or the one in the program's
    // folder.
    static std::string PathOf(const std::string& configFile);

    // Keys collected to be written together, in one replacement of the file (all of one Start).
    class Update {
    public:
        void SetProtocol(Protocol protocol);
        void SetFile(Protocol protocol, const std::string& path);
        void SetMemory(uint32_t romStart, uint32_t romEnd, uint32_t ramStart, uint32_t ramEnd,
                       bool securityEnabled, unsigned showIoCount);
        // "[Memory] Load" (files, ';' between them) and "[Memory] Save".
        void SetImageFiles(const std::string& load, const std::string& save);
        bool Empty() const { return m_values.empty(); }

    private:
        friend class Configuration;
        std::vector<platform::ProfileValue> m_values;
    };

    explicit Configuration(std::string path);

    // Writes the update's keys in one step; false when the file was not written (and logged once).
    bool Write(const Update& update);

    WindowSettings Load() const;

    // "Protocol" compares case-sensitively: anything but "Kw2000", "Aldl" or "Class2" is ALDL. With
    // no protocol selected there is no name to store; the last choice is kept.
    Protocol ReadProtocol() const;
    void WriteProtocol(Protocol protocol);

    // The characterization file of a protocol's section ("File"), which Update::SetFile writes.
    std::string ReadFile(Protocol protocol) const;

    const std::string& Path() const { return m_profile.Path(); }

private:
    platform::ProfileFile m_profile;
    std::mutex m_reportMutex;
    std::string m_lastReported;  // the failure last logged; cleared by a write that succeeds
};

}  // namespace tarvik
