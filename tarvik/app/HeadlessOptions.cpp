/*
 * Turns the command line into a HeadlessOptions and lays that over the session setup that came
 * from the settings file. One table holds a row per option name: ParseHeadlessOptions finds the
 * row of an argument and lets its function check and store the value, while HelpText and
 * OptionNames walk the same rows. An option that was not given stays an empty optional, an empty
 * text or list, or false, and ApplyHeadlessOptions then leaves the setting as it was. What depends
 * on the protocol in use or on the file system waits for CheckRunOptions, since the protocol may
 * come from the settings file. The usage block at the head of the help is plain text, so a new row
 * needs an edit there as well.
 */
#include "tarvik/app/HeadlessOptions.h"

#include "tarvik/CharacterizationRanges.h"

#include <cstdio>
#include <functional>
#include <utility>

#include "platform/TcpLine.h"
#include "tarvik/CharacterizationRanges.h"
#include "tarvik/MemoryImages.h"
#include "tarvik/NumberText.h"
#include "tarvik/link/AnswerFaults.h"
#include "tarvik/link/Rs232Settings.h"

namespace tarvik {

namespace {

// What --help prints before the options and after them.
constexpr char kHelpHead[] =
    "tarvik: an engine controller on a serial line, for development and diagnostic tools\n"
    "\n"
    "usage: tarvik --headless [--protocol aldl|kw2000|class2]\n"
    "              [--line pty:LINK | --line tcp:[HOST:]PORT | --line DEVICE]\n"
    "              [--echo self|none|both] [--rom START-END] [--ram START-END] [--chr FILE]\n"
    "              [--secure] [--seed N] [--keepalive SECONDS] [--show-io] [--show-max N] [--config FILE]\n"
    "              [--load FILE[@ADDRESS]]... [--save FILE] [--fault KIND[:ARG][@EVERY]]...\n"
    "              [--capture FILE] [--replay FILE [--replay-timing] [--replay-fallback]]\n"
    "              [--control SOCKET]\n"
    "       tarvik [--line LINE] [--echo self|none|both] [--config FILE]     (the window)\n"
    "              [--load FILE[@ADDRESS]]... [--save FILE] [--fault KIND[:ARG][@EVERY]]...\n"
    "       tarvik proxy --protocol P --line LINE --to LINE2 [--capture FILE]\n"
    "       tarvik decode [--json] FILE\n"
    "       tarvik --key-for SEED\n"
    "       tarvik --help | --version\n"
    "\n"
    "Options override the settings file for this run only. Ranges are hexadecimal (0x optional);\n"
    "seeds, counts and seconds decimal, or hexadecimal with 0x. --name=value works too.\n"
    "\n";

constexpr char kHelpTail[] =
    "\n"
    "tarvik proxy sits between a tool (on LINE) and a controller (on LINE2: a device, pty:LINK\n"
    "or tcp:HOST:PORT) and captures what passes; tarvik decode [--json] prints a capture's frames\n"
    "in the protocol's terms. See tarvik proxy --help.\n"
    "\n"
    "Key rule: key = rotl16(seed, 3) XOR 0xA5C3. SIGINT or SIGTERM stops the session and exits 0;\n"
    "SIGUSR1 saves the images without stopping; a bad argument exits 2.\n";

}  // namespace

// The three literals join at compile time, so TARVIK_VERSION has to be a macro that expands to a
// string literal. The header's extern declaration gives this constant external linkage; without it
// a const at namespace scope would be private to this file.
const char* const kVersion = "tarvik " TARVIK_VERSION "\n";

namespace {

// An address: hexadecimal, "0x" optional.
bool ParseAddress(const std::string& text, uint32_t* value) {
    // The number parser writes 64 bits; the limit of UINT32_MAX passed with it makes the cast
    // below lossless. On failure *value is left alone.
    uint64_t result = 0;
    if (!ParseHexNumber(text, UINT32_MAX, &result)) {
        return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// START-END, 32-bit addresses, whose image would be no larger than an image may be (a range whose
// end is not above its start has none).
bool ParseRange(const std::string& text, AddressRange* range) {
    // The first dash splits the text: "2000-2FFF" gives start 0x2000 and end 0x2FFF.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        return false;
    }
    // The && chain matters: the size is worked out only after both ends have been parsed. When the
    // second end is bad, start has already been written, so callers pass a local range and copy it
    // into the options only on success.
    return ParseAddress(text.substr(0, dash), &range->start) &&
           ParseAddress(text.substr(dash + 1), &range->end) &&
           EmulatedMemory::RangeSize(range->start, range->end) <= EmulatedMemory::kMaxImageSize;
}

// Shared by the --rom and --ram rows and printed after "expected" or "needs a value:" in their
// error messages.
constexpr char kRangeExpected[] =
    "START-END in hexadecimal, 32-bit addresses, at most 256 MiB (10000000 hexadecimal bytes)";
// Breaks the build if the limit moves, because the text above spells it out: 0x10000000 is
// 268435456 bytes, or 256 MiB. The help lines of --rom and --ram quote the same figure and must
// change with it.
static_assert(EmulatedMemory::kMaxImageSize == 0x10000000, "the range option's text names the limit");

// The setup keeps its range ends as text, so parsed addresses go back through here: 8191 becomes
// "0x1FFF". The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator and fits the
// buffer.
std::string HexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// One row per option: its name, whether it takes a value, and what it does with it. A false result
// means the value is bad, and the message says what was expected.
struct HelpEntry {
    const char* synopsis;  // "--rom START-END"
    const char* text;      // what it does, its range and default; a line break between its lines
};

// A row with takesValue false gets an empty value in apply and leaves expected empty, as its
// function returns true and no message ever needs the text. For the other rows expected must read
// well after the words "expected" and "needs a value:".
struct OptionRow {
    // Compared whole with what stands before any '=', dashes included, so abbreviations do not
    // match.
    const char* name;
    // Its lines in --help (none for a second name of an option that has them).
    std::vector<HelpEntry> help;
    bool takesValue;
    const char* expected;
    // Stores the value in the options and returns whether it was acceptable. It may write a field
    // before it returns false, since the parser then drops the whole set of options.
    std::function<bool(HeadlessOptions&, const std::string&)> apply;
};

// An option that names a file: any text but the empty one, stored in the given field.
template <typename Field>
std::function<bool(HeadlessOptions&, const std::string&)> FileName(Field HeadlessOptions::*field) {
    // Field is deduced from the member pointer, which lets the same code fill a plain string
    // (configFile) and an optional one (saveFile and others), since both take assignment from a
    // string. The pointer to member is captured by value, so the function stays usable for as long
    // as the table lives.
    return [field](HeadlessOptions& o, const std::string& v) {
        if (v.empty()) {
            return false;
        }
        o.*field = v;
        return true;
    };
}

// An option that takes a seed: 0 to 65535, decimal or hexadecimal with 0x.
std::function<bool(HeadlessOptions&, const std::string&)> SeedValue(
    std::optional<uint16_t> HeadlessOptions::*field) {
    return [field](HeadlessOptions& o, const std::string& v) {
        uint64_t seed = 0;
        // The limit makes the cast to 16 bits lossless: 65535 or 0xFFFF passes, 65536 is refused.
        // A seed of 0 still counts as given, because the field is an optional.
        if (!ParseNumber(v, 0xFFFF, &seed)) {
            return false;
        }
        o.*field = static_cast<uint16_t>(seed);
        return true;
    };
}

// Built on the first call and kept until the program ends, so references and pointers to its rows
// stay valid. The order of the rows is the order of the help text, and the names must stay
// distinct because the parser looks rows up by name.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = {
        {"--headless",
         {{"--headless",
           "run in the terminal, the log on standard output (without it the\nprogram opens its window; with "
           "no display it says so, exit code 2)"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.headless = true; }},
        {"--protocol",
         {{"--protocol NAME", "aldl, kw2000 or class2 (default: the settings file, else aldl)"}},
         true,
         "aldl, kw2000 or class2",
         [](HeadlessOptions& o, const std::string& v) {
             // An unknown name leaves the field empty, which is the very thing the next line
             // tests.
             o.protocol = ProtocolFromOptionName(v);
             return o.protocol.has_value();
         }},
        {"--line",
         {{"--line pty:LINK", "a virtual line: a pseudo-terminal whose far side a tool opens at LINK"},
          {"--line tcp:[HOST:]PORT",
           "the line over TCP: listen on HOST (default 127.0.0.1; a numeric\naddress, [IPv6] in brackets, or "
           "localhost) at PORT (0 to 65535, 0 for\na free one) for one tool"},
          {"--line DEVICE",
           "a serial device such as /dev/ttyUSB0 (default: the protocol's port in\nthe settings file, Com2, "
           "led through [Devices])"}},
         true,
         "pty:LINK, tcp:[HOST:]PORT (HOST a numeric address or localhost, PORT 0 to 65535) or a device path",
         [](HeadlessOptions& o, const std::string& v) {
             // The parsed endpoint and its message are thrown away: this is only a check, and the
             // options keep the line as text for whoever opens it.
             platform::TcpEndpoint endpoint;
             std::string ignored;
             // A bare virtual line prefix names no link and is refused. The TCP parser runs only
             // on text that IsTcpLine accepts, so a device path is not judged by TCP rules;
             // whether a device exists is not tested here.
             if (v.empty() || v == platform::kVirtualLinePrefix ||
                 (platform::IsTcpLine(v) && !platform::ParseTcpLine(v, &endpoint, &ignored))) {
                 return false;
             }
             o.line = v;
             return true;
         }},
        {"--echo",
         {{"--echo self|none|both",
           "who makes the echo on a virtual or TCP line: the emulator hears its own\nbytes, nobody, or the "
           "tool too (default: self for aldl and kw2000, none\nfor class2)"}},
         true,
         "self, none or both",
         [](HeadlessOptions& o, const std::string& v) {
             // The names are matched exactly, in lower case. When the option is absent the field
             // stays empty and EchoForProtocol picks the echo from the protocol.
             if (v == "self") {
                 o.echo = platform::Echo::Self;
             } else if (v == "none") {
                 o.echo = platform::Echo::None;
             } else if (v == "both") {
                 o.echo = platform::Echo::Both;
             } else {
                 return false;
             }
             return true;
         }},
        {"--rom",
         {{"--rom START-END",
           "ROM range, inclusive, up to 32 bits, at most 256 MiB (default: the\nsettings file, "
           "000000-001FFF)"}},
         true,
         kRangeExpected,
         [](HeadlessOptions& o, const std::string& v) {
             AddressRange range;
             if (!ParseRange(v, &range)) {
                 return false;
             }
             o.rom = range;
             return true;
         }},
        {"--ram",
         {{"--ram START-END",
           "RAM range, inclusive, up to 32 bits, at most 256 MiB (default: the\nsettings file, "
           "002000-002FFF)"}},
         true,
         kRangeExpected,
         [](HeadlessOptions& o, const std::string& v) {
             AddressRange range;
             if (!ParseRange(v, &range)) {
                 return false;
             }
             o.ram = range;
             return true;
         }},
        {"--chr",
         {{"--chr FILE", "the protocol's characterization file (default: the settings file, none)"}},
         true,
         "a file name",
         FileName(&HeadlessOptions::chrFile)},
        {"--secure",
         {{"--secure",
           "secure access on: reads and writes need the key first (default: the\nsettings file, off)"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.secure = true; }},
        {"--seed",
         {{"--seed N", "the seed drawn at Start, 0 to 65535 (default: random)"}},
         true,
         "a seed from 0 to 65535 (decimal, or hexadecimal with 0x)",
         SeedValue(&HeadlessOptions::seed)},
        {"--keepalive",
         {{"--keepalive SECONDS", "how long the link stays up without a request, 1 to 999 (default: 5)"}},
         true,
         "whole seconds from 1 to 999",
         [](HeadlessOptions& o, const std::string& v) {
             uint64_t seconds = 0;
             // ParseNumber enforces only the upper limit, so the lower one needs its own test: 0
             // is a valid number but not a valid time. The cast keeps the comparison unsigned on
             // both sides.
             if (!ParseNumber(v, CSession::kMaxKeepAliveSeconds, &seconds) ||
                 seconds < static_cast<uint64_t>(CSession::kMinKeepAliveSeconds)) {
                 return false;
             }
             o.keepAliveSeconds = static_cast<int>(seconds);
             return true;
         }},
        {"--show-io",
         {{"--show-io", "log every frame as [W] and [R] hexadecimal dumps (default: off)"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.showIo = true; }},
        {"--show-max",
         {{"--show-max N",
           "bytes of a frame the log shows, 0 to 4294967295, 0 for all (default:\nthe settings file, 0)"}},
         true,
         "a byte count (decimal, or hexadecimal with 0x)",
         [](HeadlessOptions& o, const std::string& v) {
             uint64_t count = 0;
             // Zero is a real value here, meaning all bytes, and the optional field tells it apart
             // from an option that was not given.
             if (!ParseNumber(v, UINT32_MAX, &count)) {
                 return false;
             }
             o.showMax = static_cast<uint32_t>(count);
             return true;
         }},
        {"--config",
         {{"--config FILE",
           "the settings file (default: Tarvik.INI beside the program in its build\ntree or a folder the "
           "user "
           "owns, else $XDG_CONFIG_HOME/tarvik/, by\ndefault ~/.config/tarvik/)"}},
         true,
         "a file name",
         FileName(&HeadlessOptions::configFile)},
        {"--load",
         {{"--load FILE[@ADDRESS]",
           "after Start zeroes the memory, write an S-record file (or a binary image\nat ADDRESS, "
           "hexadecimal) into ROM and RAM; repeatable (default: the\nsettings file's [Memory] Load)"}},
         true,
         "FILE (S-records) or FILE@ADDRESS (a binary image, the address 32-bit hexadecimal)",
         [](HeadlessOptions& o, const std::string& v) {
             // Parsed only to refuse bad text early. The setup holds its images as text, so the
             // original argument is what gets stored.
             ImageSource source;
             std::string ignored;
             if (!ParseImageSource(v, &source, &ignored)) {
                 return false;
             }
             // Appended, so repeated --load options add up in the order given, while for a
             // single-valued option such as --save the last one wins.
             o.loadImages.push_back(v);
             return true;
         }},
        {"--save",
         {{"--save FILE",
           "when the session ends, and on SIGUSR1, write ROM and RAM as one\nS-record file (default: "
           "[Memory] Save, none)"}},
         true,
         "a file name",
         FileName(&HeadlessOptions::saveFile)},
        {"--fault",
         {{"--fault KIND[:ARG][@EVERY]",
           "misbehave on every EVERY-th answer (default 1): delay:MS, drop,\nchecksum, truncate:N, gap:MS, "
           "nrc:SERVICE:CODE (KW2000); MS 0 to\n60000, N 0 to 65535, SERVICE and CODE 0 to 0xFF, EVERY 1 to "
           "1000000;\nrepeatable (default: [Faults] Fault, none)"}},
         true,
         "KIND[:ARG][@EVERY], KIND delay:MS, drop, checksum, truncate:N, gap:MS or nrc:SERVICE:CODE "
         "(MS 0 to 60000, N 0 to 65535, EVERY 1 to 1000000)",
         [](HeadlessOptions& o, const std::string& v) {
             // Checks the form alone. Whether the protocol in use has a place for this fault is
             // left to CheckRunOptions, because --protocol may come later on the command line or
             // not at all.
             FaultSpec fault;
             std::string ignored;
             if (!ParseFault(v, &fault, &ignored)) {
                 return false;
             }
             o.faults.push_back(v);
             return true;
         }},
        {"--capture",
         {{"--capture FILE",
           "write every frame on the line, both ways, to FILE as it passes\n(default: the settings file's "
           "[Capture] File, none)"}},
         true,
         "a file name",
         FileName(&HeadlessOptions::captureFile)},
        {"--replay",
         {{"--replay FILE",
           "answer each request as the capture FILE shows it was answered; a\nrequest it never saw is "
           "logged and not answered"}},
         true,
         "a capture file",
         FileName(&HeadlessOptions::replayFile)},
        {"--replay-timing",
         {{"--replay-timing", "with --replay: wait the recorded time before each answer"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.replayTiming = true; }},
        {"--replay-fallback",
         {{"--replay-fallback", "with --replay: the emulator itself answers what the capture never saw"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.replayFallback = true; }},
        {"--control",
         {{"--control SOCKET",
           "take commands (JSON lines) from this user's programs on a Unix socket\nmade at SOCKET, in the "
           "window too (default: [Control] Socket, none)"}},
         true,
         "a socket path",
         FileName(&HeadlessOptions::controlSocket)},
        {"--key-for",
         {{"--key-for SEED", "print the key for SEED, 0 to 65535, as four hexadecimal digits"}},
         true,
         "a seed from 0 to 65535 (decimal, or hexadecimal with 0x)",
         SeedValue(&HeadlessOptions::keyForSeed)},
        {"--help",
         {{"-h, --help", "show this help and exit"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.help = true; }},
        {"-h", {}, false, "", [](HeadlessOptions& o, const std::string&) { return o.help = true; }},
        {"--version",
         {{"--version", "show the version and exit"}},
         false,
         "",
         [](HeadlessOptions& o, const std::string&) { return o.version = true; }},
    };
    return table;
}

}  // namespace

const char* ProtocolOptionName(Protocol protocol) {
    switch (protocol) {
        case kProtocolKw2000:
            return "kw2000";
        case kProtocolAldl:
            return "aldl";
        case kProtocolClass2:
            return "class2";
        // A value outside the three gives an empty text rather than a null pointer, so callers can
        // join the result to a string without a test.
        default:
            return "";
    }
}

// Searches by way of ProtocolOptionName, so each spelling is written once and the two directions
// cannot drift apart. A new protocol has to be added to this list as well as to the switch. An
// empty name matches nothing.
std::optional<Protocol> ProtocolFromOptionName(const std::string& name) {
    for (Protocol p : {kProtocolKw2000, kProtocolAldl, kProtocolClass2}) {
        if (name == ProtocolOptionName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

std::string HelpText() {
    std::string text = kHelpHead;
    // The synopsis in a column of 23, its text beside it; a longer synopsis keeps two spaces.
    constexpr size_t kColumn = 23;
    for (const OptionRow& row : OptionTable()) {
        for (const HelpEntry& entry : row.help) {
            const std::string synopsis = entry.synopsis;
            text += "  " + synopsis;
            // Pads up to the column: "--rom START-END" has 15 characters and gets 8 spaces, while
            // "--fault KIND[:ARG][@EVERY]" has 26 and gets the two spaces. The test also keeps the
            // unsigned subtraction from wrapping round.
            text += synopsis.size() < kColumn ? std::string(kColumn - synopsis.size(), ' ') : "  ";
            for (const char* c = entry.text; *c != '\0'; ++c) {
                // A line break in the text is followed by 25 spaces, the two of the indent plus
                // the 23 of the column, so later lines start under the first.
                text += *c == '\n' ? "\n" + std::string(kColumn + 2, ' ') : std::string(1, *c);
            }
            text += '\n';
        }
    }
    return text + kHelpTail;
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const OptionRow& row : OptionTable()) {
        names.push_back(row.name);
    }
    return names;
}

// Everything is gathered in a local set of options and copied out at the end, so on failure the
// caller's options are untouched. Parsing stops at the first bad argument, and the caller sees the
// message for that one only.
bool ParseHeadlessOptions(const std::vector<std::string>& arguments, HeadlessOptions* options,
                          std::string* error) {
    HeadlessOptions parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first '=' splits, so "--save=a=b" gives the name "--save" and the value "a=b".
        // Without one, find returns npos and substr hands back the whole argument as the name.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : OptionTable()) {
            if (name == candidate.name) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            *error = "tarvik: unknown argument '" + argument + "' (try --help)";
            return false;
        }
        std::string value;
        if (row->takesValue) {
            // "--save=" counts as having a value, an empty one, and does not reach for the next
            // argument; the row's own function then refuses it.
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // Steps past the value so that the loop does not read it as an option. It is taken
                // whatever it looks like: after "--save", even "--rom" becomes a file name.
                value = arguments[++i];
            } else {
                *error = "tarvik: " + name + " needs a value: " + row->expected;
                return false;
            }
        } else if (equals != std::string::npos) {
            *error = "tarvik: " + name + " takes no value: '" + argument + "'";
            return false;
        }
        if (!row->apply(parsed, value)) {
            *error = "tarvik: bad value '" + value + "' for " + name + ": expected " + row->expected;
            return false;
        }
    }
    *options = parsed;
    return true;
}

// The snapshot in stored has to come first: taken after the lines below, it would hold this run's
// options, and those would pass for the settings' own values. The setup is a copy, changed here
// and returned.
SessionSetup ApplyHeadlessOptions(const HeadlessOptions& options, SessionSetup setup) {
    // The options hold for this run only: the settings file keeps its own values.
    setup.stored = StoredFromSetup(setup);
    if (options.protocol) {
        setup.protocol = *options.protocol;
    }
    if (options.chrFile) {
        setup.fileName = *options.chrFile;
    }
    if (options.rom) {
        // Both ends are always replaced together, so one end from the command line never meets the
        // other from the settings.
        setup.romStart = HexText(options.rom->start);
        setup.romEnd = HexText(options.rom->end);
    }
    if (options.ram) {
        setup.ramStart = HexText(options.ram->start);
        setup.ramEnd = HexText(options.ram->end);
    }
    // The option can only switch security on; without it, a setup that already has it enabled
    // stays that way.
    if (options.secure) {
        setup.securityEnabled = true;
    }
    if (options.seed) {
        setup.fixedSeed = options.seed;
    }
    if (options.showMax) {
        setup.showMax = std::to_string(*options.showMax);
    }
    setup = ApplyImageAndFaultOptions(options, std::move(setup));
    // The line of this run: --line, and the echo of the protocol in use unless --echo says otherwise.
    setup.line.lineOverride = options.line;
    // Reads the protocol from the setup, not from the options, where it may be empty. This has to
    // come after --protocol has been applied, or the echo would suit the wrong protocol.
    setup.line.echo = EchoForProtocol(options, setup.protocol);
    return setup;
}

// An empty list means the option was not given and keeps the setup's own. A single --load or
// --fault replaces the whole list from the settings rather than adding to it.
SessionSetup ApplyImageAndFaultOptions(const HeadlessOptions& options, SessionSetup setup) {
    if (!options.loadImages.empty()) {
        setup.loadImages = options.loadImages;
    }
    if (options.saveFile) {
        setup.saveFile = *options.saveFile;
    }
    if (!options.faults.empty()) {
        setup.faults = options.faults;
    }
    return setup;
}

// The protocol is the one the run will use, which may differ from options.protocol when that is
// empty. The checks run in a fixed order and the first problem is the one returned.
std::string CheckRunOptions(const HeadlessOptions& options, Protocol protocol) {
    std::string error;
    // Both options change how a replay answers and mean nothing without a capture. When both are
    // given, the message names --replay-timing.
    if ((options.replayTiming || options.replayFallback) && !options.replayFile) {
        return std::string(options.replayTiming ? "--replay-timing" : "--replay-fallback") +
               " needs --replay FILE";
    }
    if (options.saveFile && !CheckSavePath(*options.saveFile, &error)) {
        return "cannot save to " + *options.saveFile + ": " + error;
    }
    // Only for Class 2 is the characterization file examined at this point; with the other
    // protocols the option passes without a look at the file.
    if (options.chrFile && protocol == kProtocolClass2) {
        if (const std::string problem = CharacterizationFileProblem(*options.chrFile); !problem.empty()) {
            return "--chr " + *options.chrFile + ": " + problem;
        }
    }
    for (const std::string& text : options.faults) {
        FaultSpec fault;
        // The options keep faults as text, so each is parsed again. The order of the tests
        // matters: fault.kind is read only once ParseFault has succeeded and filled it.
        if (ParseFault(text, &fault, &error) && fault.kind == FaultKind::Nrc && protocol != kProtocolKw2000) {
            return "--fault " + text + " answers KW2000 services only, not " + ProtocolOptionName(protocol);
        }
    }
    return {};
}

// The order of the list decides which option is named when several are given. An option meant for
// headless runs alone needs an entry here, or the window would take it without a word; --control
// is left out because the window accepts it too.
std::string HeadlessOnlyOption(const HeadlessOptions& options) {
    const std::pair<bool, const char*> given[] = {
        {options.protocol.has_value(), "--protocol"},
        {options.rom.has_value(), "--rom"},
        {options.ram.has_value(), "--ram"},
        {options.chrFile.has_value(), "--chr"},
        {options.secure, "--secure"},
        {options.seed.has_value(), "--seed"},
        {options.keepAliveSeconds.has_value(), "--keepalive"},
        {options.showIo, "--show-io"},
        {options.showMax.has_value(), "--show-max"},
        {options.captureFile.has_value(), "--capture"},
        {options.replayFile.has_value(), "--replay"},
        {options.replayTiming, "--replay-timing"},
        {options.replayFallback, "--replay-fallback"},
    };
    for (const auto& [isGiven, name] : given) {
        if (isGiven) {
            return name;
        }
    }
    return {};
}

// ProtocolName picks the section of the settings file and is not the command line spelling from
// ProtocolOptionName. Pass an empty lineOverride when --line was not given.
std::string LineOfRun(const std::string& settingsPath, Protocol protocol, const std::string& lineOverride) {
    CRs232Settings port;
    port.Load(settingsPath, ProtocolName(protocol));
    return platform::ResolveLineName(port.PortName(), settingsPath, lineOverride);
}

// Expects the protocol in use, which is why callers settle it first. An explicit --echo wins for
// every protocol.
platform::Echo EchoForProtocol(const HeadlessOptions& options, Protocol protocol) {
    if (options.echo) {
        return *options.echo;
    }
    return protocol == kProtocolClass2 ? platform::Echo::None : platform::Echo::Self;
}

}  // namespace tarvik
