#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"
#include "tarvik/Configuration.h"
#include "tarvik/Session.h"

namespace tarvik {

struct AddressRange {
    uint32_t start = 0;
    uint32_t end = 0;
};

// The program's command line:
//   tarvik --headless [--protocol aldl|kw2000|class2]
//          [--line pty:LINK | --line tcp:[HOST:]PORT | --line DEVICE]
//          [--echo self|none|both] [--rom START-END] [--ram START-END] [--chr FILE]
//          [--secure] [--seed N] [--keepalive SECONDS] [--show-io] [--show-max N] [--config FILE]
//          [--load FILE[@ADDRESS]]... [--save FILE] [--fault KIND[:ARG][@EVERY]]...
//          [--capture FILE] [--replay FILE [--replay-timing] [--replay-fallback]]
//   tarvik proxy ..., tarvik decode ... (CaptureCommands.h)
//          [--control SOCKET]
//   tarvik --key-for SEED
//   tarvik --help | -h | --version
// Each option may also be written --name=value. Ranges are hexadecimal ("0x" optional); seeds,
// counts and seconds decimal, or hexadecimal with "0x".
struct HeadlessOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    std::optional<uint16_t> keyForSeed;
    std::optional<Protocol> protocol;
    std::string line;
    std::optional<platform::Echo> echo;
    std::optional<AddressRange> rom;
    std::optional<AddressRange> ram;
    std::optional<std::string> chrFile;
    bool secure = false;
    std::optional<uint16_t> seed;
    std::optional<int> keepAliveSeconds;
    bool showIo = false;
    std::optional<uint32_t> showMax;
    std::string configFile;
    // Each replaces the settings' [Memory] Load, [Memory] Save and [Faults] Fault for this run.
    std::vector<std::string> loadImages;
    std::optional<std::string> saveFile;
    std::vector<std::string> faults;
    // --capture replaces the settings' [Capture] File for this run; --replay answers from a capture.
    std::optional<std::string> captureFile;
    std::optional<std::string> replayFile;
    bool replayTiming = false;
    bool replayFallback = false;
    // Replaces the settings' [Control] Socket for this run.
    std::optional<std::string> controlSocket;
};

// Parses the arguments after the program name. False with a one-line message naming the argument
// when one is unknown, lacks its value or has a bad one.
bool ParseHeadlessOptions(const std::vector<std::string>& arguments, HeadlessOptions* options,
                          std::string* error);

// The options laid over what the settings file gives, for this run only: Start stores the settings'
// own values, not the options. The line options (--line, --echo) go into the setup's line.
SessionSetup ApplyHeadlessOptions(const HeadlessOptions& options, SessionSetup setup);

// The images and faults of the options laid over the setup, for this run only: --load, --save and
// --fault, which the window takes as well.
SessionSetup ApplyImageAndFaultOptions(const HeadlessOptions& options, SessionSetup setup);

// What the options ask that a run of the protocol cannot do: a save file that cannot be written, a
// fault the protocol has no use for. One line, or empty.
std::string CheckRunOptions(const HeadlessOptions& options, Protocol protocol);

// The echo of the virtual line: as given, else what the protocol's line does (the single-wire ALDL
// and K-lines return every byte; the Class 2 bus interface answers for itself).
platform::Echo EchoForProtocol(const HeadlessOptions& options, Protocol protocol);

// The first option given that only the headless mode takes ("--rom", ...), or empty when there is
// none: the window takes --line, --echo, --config, --load, --save and --fault, and its controls hold
// the rest.
std::string HeadlessOnlyOption(const HeadlessOptions& options);

// The line a session of the protocol serves, as its port will open it: --line, else the port of the
// protocol's section and the [Devices] mapping of the settings file.
std::string LineOfRun(const std::string& settingsPath, Protocol protocol, const std::string& lineOverride);

// The protocol's name on the command line ("aldl", "kw2000", "class2"), and the protocol of a name.
const char* ProtocolOptionName(Protocol protocol);
std::optional<Protocol> ProtocolFromOptionName(const std::string& name);

// What --help prints: every option of the option table with what it does, its default and its range.
std::string HelpText();
// The names the option table takes ("--rom", "-h", ...).
std::vector<std::string> OptionNames();
// What --version prints: "tarvik VERSION".
extern const char* const kVersion;

}  // namespace tarvik
