// The Class 2 bus interface, simulated on the far side of the emulator's virtual line: it answers the
// interface commands the emulator's link sends and passes bus messages between the emulator and a
// tool, which speaks hexadecimal lines on standard input and output or on a pseudo-terminal of its own.
//
//   class2bus --line LINK [--tool pty:LINK] [--wait SECONDS] [--exit-on-eof]
//
// A tool's line is one whole bus message: type, destination, source and data ("6C 10 F0 10 02");
// every message the emulator sends is printed the same way ("64 F0 10 50 02"). Lines starting with
// '#' and empty lines are ignored.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/LineMark.h"
#include "platform/PseudoTerminalLine.h"
#include "platform/SerialDevice.h"
#include "platform/StandardInput.h"
#include "platform/StopSignals.h"
#include "platform/TermiosLine.h"
#include "tools/class2bus/BusInterface.h"

namespace {

using class2bus::Bytes;

constexpr int kExitBadArguments = 2;
constexpr int kExitNoLine = 1;
constexpr uint32_t kIdleMs = 10;         // how often a silent line is looked at for a command to take
constexpr uint32_t kToolWaitMs = 100;    // how often the tool's reader looks for a stop
constexpr uint32_t kStopWaitMs = 50;     // how soon the program ends once its line closed
constexpr uint32_t kOpenRetryMs = 20;    // between attempts to open the emulator's line
constexpr uint32_t kLineWriteMs = 5000;  // the emulator reads all the time: only a dead line is slower
constexpr uint32_t kToolWriteMs = 500;
constexpr char kUsage[] = "usage: class2bus --line LINK [--tool pty:LINK] [--wait SECONDS] [--exit-on-eof]\n";
constexpr char kHelp[] =
    "class2bus plays the Class 2 bus interface on the far side of the emulator's virtual line: it\n"
    "answers the interface commands the emulator writes (C1, M3 and CB set it up, XB carries a bus\n"
    "message) and passes bus messages between the emulator and a tool. The tool writes one bus\n"
    "message a line in hexadecimal, type, destination, source and data (\"6C 10 F0 10 02\"), and\n"
    "reads the emulator's messages the same way (\"64 F0 10 50 02\"). The tool's messages wait until\n"
    "the emulator has set the interface up (it does so once a session, at its first connection\n"
    "attempt; a class2bus that comes later finds the emulator silent and, after a second, takes the\n"
    "interface as set up). The set-up lasts as long as the emulator's line, so a class2bus run again\n"
    "on the same line passes the messages at once, as an interface that stayed powered.\n"
    "  --line LINK       the emulator's virtual line (the link its --line pty:LINK names); required\n"
    "  --tool pty:LINK   the tool talks on a pseudo-terminal of its own at LINK; default: standard\n"
    "                    input and output\n"
    "  --wait SECONDS    how long to wait for the emulator's line to appear, 0 to 3600; default 30\n"
    "  --exit-on-eof     end when the tool's input ends (default: go on printing the emulator's\n"
    "                    messages until SIGINT or SIGTERM, or until the emulator's line closes)\n"
    "  -h, --help        this text;  --version  the version\n"
    "Exit codes: 0 stopped, 1 a line could not be opened, 2 bad arguments.\n";
// The mark left on the emulator's line once the interface is set up ("C2" "B5": set up).
constexpr uint32_t kSetUpMark = 0xC2B50001u;
// An emulator silent this long after we opened its line set the interface up before we came.
constexpr uint32_t kAssumeSetUpMs = 1000;
// Messages the tool sends before the set-up are held, the newest this many.
constexpr size_t kMaxHeld = 256;
constexpr char kToolPrefix[] = "pty:";

std::atomic<bool> g_stop{false};

// The tool's messages wait here until the emulator has set the interface up, as the interface
// passes no bus traffic before that.
struct LineState {
    std::mutex mutex;
    bool setUp = false;
    std::deque<Bytes> held;
    bool droppedHeld = false;
};

struct Options {
    std::string line;
    std::string toolLink;
    int waitSeconds = 30;
    bool exitOnEof = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--exit-on-eof") {
            options->exitOnEof = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (argument == "--line") {
            options->line = value;
        } else if (argument == "--tool" && value.rfind(kToolPrefix, 0) == 0 &&
                   value.size() > sizeof kToolPrefix - 1) {
            options->toolLink = value.substr(sizeof kToolPrefix - 1);
        } else if (argument == "--wait") {
            char* end = nullptr;
            const long seconds = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || seconds < 0 || seconds > 3600) {
                return false;
            }
            options->waitSeconds = static_cast<int>(seconds);
        } else {
            return false;
        }
    }
    return !options->line.empty();
}

// Opens the far side of the emulator's virtual line as a tool does, waiting for its link to appear;
// null when it did not within the wait or a stop was requested meanwhile.
std::unique_ptr<platform::SerialDevice> OpenLine(const std::string& path, int waitSeconds) {
    const platform::Deadline deadline(static_cast<uint32_t>(waitSeconds) * 1000u);
    for (;;) {
        std::string error;
        // Shared: the emulator holds this side open too, and takes the next tool after us.
        std::unique_ptr<platform::SerialDevice> line =
            platform::OpenTermiosLine(path, &error, platform::TermiosAccess::Shared);
        if (line) {
            return line;
        }
        if (deadline.Passed() || platform::WaitForStopSignal(kOpenRetryMs) != 0) {
            return nullptr;
        }
    }
}

bool WriteAll(platform::SerialDevice* line, const Bytes& bytes) {
    return line->Write(bytes.data(), static_cast<int>(bytes.size()), kLineWriteMs);
}

// The tool's side: standard input and output, or a pseudo-terminal of its own.
class ToolSide {
public:
    explicit ToolSide(std::unique_ptr<platform::SerialDevice> device) : m_device(std::move(device)) {}

    void WriteLine(const std::string& line) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_device) {
            const std::string text = line + "\r\n";
            m_device->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                            kToolWriteMs);
        } else if ((std::fprintf(stdout, "%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) &&
                   errno == EPIPE) {
            g_stop.store(true);  // the reader of our output has gone: nobody hears the bus any more
        }
    }

    // The next line from the tool; false at the end of its input or at a stop.
    bool ReadLine(std::string* line) {
        for (;;) {
            const size_t end = m_partial.find_first_of("\r\n");
            if (end != std::string::npos) {
                *line = m_partial.substr(0, end);
                m_partial.erase(0, end + 1);
                return true;
            }
            if (g_stop.load()) {
                return false;
            }
            uint8_t buffer[256];
            int n = 0;
            if (m_device) {
                m_device->WaitForInput(kToolWaitMs);
                n = m_device->Read(buffer, sizeof buffer);
            } else {
                n = platform::ReadStandardInput(buffer, sizeof buffer, kToolWaitMs);
            }
            if (n < 0) {
                return false;  // the end of the tool's input, or its line failed
            }
            m_partial.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        }
    }

private:
    std::unique_ptr<platform::SerialDevice> m_device;
    std::mutex m_mutex;
    std::string m_partial;
};

// The interface is set up: it says so on the line, for a later run of ours, and passes on the
// messages it held. Called with line->mutex held.
void PassHeldMessages(platform::SerialDevice* device, const std::string& path, LineState* line) {
    line->setUp = true;
    std::string error;
    if (!platform::WriteLineMark(path, kSetUpMark, &error)) {
        std::fprintf(stderr, "class2bus: the set-up is not kept on the line: %s\n", error.c_str());
    }
    for (const Bytes& frame : line->held) {
        WriteAll(device, frame);
    }
    line->held.clear();
}

// Reads what the emulator writes, answers each command and passes its bus messages to the tool.
void ServeEmulator(platform::SerialDevice* device, const std::string& path, LineState* line, ToolSide* tool) {
    class2bus::CBusInterface interface;
    if (line->setUp) {
        interface.AssumeSetUp();
    }
    const uint32_t opened = platform::TickCount();
    uint32_t lastByte = opened;
    bool heardEmulator = false;
    bool closed = false;
    while (!g_stop.load()) {
        Bytes answer;
        if (device->WaitForInput(kIdleMs)) {
            uint8_t buffer[5000];
            const int n = device->Read(buffer, sizeof buffer);
            if (n < 0) {
                closed = true;
                break;
            }
            lastByte = platform::TickCount();
            heardEmulator = heardEmulator || n > 0;
            answer = interface.FromPc(buffer, static_cast<size_t>(n));
        } else if (device->Failed()) {
            closed = true;
            break;
        } else {
            answer = interface.Idle(platform::TickCount() - lastByte);
        }
        if (!answer.empty()) {
            std::lock_guard<std::mutex> guard(line->mutex);
            if (!WriteAll(device, answer)) {
                closed = true;
                break;
            }
            if (interface.SetUp() && !line->setUp) {
                PassHeldMessages(device, path, line);
            }
        } else if (!line->setUp && !heardEmulator && platform::TickCount() - opened >= kAssumeSetUpMs) {
            // The emulator sets the interface up once, at its first connection attempt, and drops
            // what its line has not taken at each attempt: an interface that came later waits in
            // vain. Silence from the emulator means that moment has passed; the interface takes
            // itself as set up, as one that had been there and stayed powered would be.
            std::fprintf(stderr,
                         "class2bus: the emulator set the interface up before it was here; taking it as set "
                         "up\n");
            interface.AssumeSetUp();
            std::lock_guard<std::mutex> guard(line->mutex);
            PassHeldMessages(device, path, line);
        }
        for (const Bytes& message : interface.TakeBusMessages()) {
            tool->WriteLine(class2bus::HexLine(message));
        }
    }
    if (closed) {
        std::fprintf(stderr, "class2bus: the emulator's line closed\n");
    }
    g_stop.store(true);
}

// Passes the tool's bus messages to the emulator, until the end of the tool's input or a stop.
void ServeTool(platform::SerialDevice* device, LineState* lineState, ToolSide* tool) {
    std::string line;
    while (!g_stop.load() && tool->ReadLine(&line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        Bytes message;
        Bytes frame;
        if (!class2bus::ParseHexLine(line, &message)) {
            std::fprintf(stderr, "class2bus: not hexadecimal bytes: %s\n", line.c_str());
            continue;
        }
        if (!class2bus::ToReceiveForm(message, &frame)) {
            std::fprintf(
                stderr,
                "class2bus: a bus message is type, destination, source and at least one data byte: %s\n",
                line.c_str());
            continue;
        }
        std::lock_guard<std::mutex> guard(lineState->mutex);
        if (lineState->setUp) {
            WriteAll(device, frame);
            continue;
        }
        if (lineState->held.size() == kMaxHeld) {
            lineState->held.pop_front();
            if (!lineState->droppedHeld) {
                lineState->droppedHeld = true;
                std::fprintf(stderr,
                             "class2bus: the emulator has not set the interface up yet; only the newest %zu "
                             "messages are kept\n",
                             kMaxHeld);
            }
        }
        lineState->held.push_back(frame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("class2bus %s\n", TARVIK_VERSION);
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    // Before any thread starts (the tool's line has one): the main thread takes the stop requests.
    platform::BlockStopSignals();

    std::unique_ptr<platform::SerialDevice> toolDevice;
    if (!options.toolLink.empty()) {
        std::string error;
        toolDevice = platform::OpenPseudoTerminalLine(options.toolLink, platform::Echo::None, &error);
        if (!toolDevice) {
            std::fprintf(stderr, "class2bus: cannot make the tool's line %s: %s\n", options.toolLink.c_str(),
                         error.c_str());
            return kExitNoLine;
        }
        std::fprintf(stderr, "class2bus: tools open %s\n", options.toolLink.c_str());
    }
    const std::unique_ptr<platform::SerialDevice> line = OpenLine(options.line, options.waitSeconds);
    if (!line) {
        std::fprintf(stderr, "class2bus: cannot open the emulator's line %s\n", options.line.c_str());
        return kExitNoLine;
    }
    ToolSide tool(std::move(toolDevice));
    LineState lineState;
    // An interface set up by the emulator during an earlier run on this line keeps its set-up.
    lineState.setUp = platform::ReadLineMark(options.line) == kSetUpMark;
    std::atomic<bool> toolDone{false};
    std::thread emulator(ServeEmulator, line.get(), options.line, &lineState, &tool);
    std::thread toolReader([&] {
        ServeTool(line.get(), &lineState, &tool);
        toolDone.store(true);
    });
    // After the end of the tool's input the emulator's messages still come out, until a stop request
    // or the end of the emulator's line, unless the tool's end is to end the program.
    while (!g_stop.load()) {
        if (options.exitOnEof && toolDone.load()) {
            g_stop.store(true);
            break;
        }
        if (platform::WaitForStopSignal(kStopWaitMs) != 0) {
            g_stop.store(true);
        }
    }
    toolReader.join();
    emulator.join();
    return 0;
}
