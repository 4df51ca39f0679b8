// The Class 2 bus interface, simulated on the far side of the emulator's virtual line: it answers the
// interface commands the emulator's link sends and passes bus messages between the emulator and a
// tool, which speaks hexadecimal lines on standard input and output or on a pseudo-terminal of its own.
//
//   class2bus --line LINK [--tool pty:LINK] [--wait SECONDS]
//
// A tool's line is one whole bus message: type, destination, source and data ("6C 10 F0 10 02");
// every message the emulator sends is printed the same way ("64 F0 10 50 02"). Lines starting with
// '#' and empty lines are ignored.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PseudoTerminalLine.h"
#include "platform/SerialDevice.h"
#include "tools/class2bus/BusInterface.h"

namespace {

using class2bus::Bytes;

constexpr int kExitBadArguments = 2;
constexpr int kExitNoLine = 1;
constexpr int kIdleMs = 30;  // a command without its carriage return is taken after this silence
constexpr char kUsage[] = "usage: class2bus --line LINK [--tool pty:LINK] [--wait SECONDS]\n";
constexpr char kHelp[] =
    "class2bus plays the Class 2 bus interface on the far side of the emulator's virtual line.\n"
    "  --line LINK       the emulator's virtual line (the link its --line pty:LINK names); required\n"
    "  --tool pty:LINK   the tool talks on a pseudo-terminal of its own at LINK; default: standard\n"
    "                    input and output, one bus message a line in hexadecimal\n"
    "  --wait SECONDS    how long to wait for the emulator's line to appear, 0 to 3600; default 30\n"
    "  -h, --help        this text;  --version  the version\n";
constexpr char kToolPrefix[] = "pty:";

std::atomic<bool> g_stop{false};

// The tool's messages wait here until the emulator has set the interface up, as the interface
// passes no bus traffic before that.
struct LineState {
    std::mutex mutex;
    bool setUp = false;
    std::vector<Bytes> held;
};

struct Options {
    std::string line;
    std::string toolLink;
    int waitSeconds = 30;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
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

// Opens the emulator's end of the virtual line, waiting for its link to appear.
int OpenLine(const std::string& path, int waitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios settings{};
            if (tcgetattr(fd, &settings) == 0) {
                cfmakeraw(&settings);
                tcsetattr(fd, TCSANOW, &settings);
            }
            return fd;
        }
        if (std::chrono::steady_clock::now() >= deadline || g_stop.load()) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WriteAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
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
                            500);
        } else {
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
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
                m_device->WaitForInput(100);
                n = m_device->Read(buffer, sizeof buffer);
            } else {
                pollfd in{STDIN_FILENO, POLLIN, 0};
                if (::poll(&in, 1, 100) > 0) {
                    n = static_cast<int>(::read(STDIN_FILENO, buffer, sizeof buffer));
                    if (n == 0) {
                        return false;  // the end of the tool's input
                    }
                    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                        n = 0;
                    }
                }
            }
            if (n < 0) {
                return false;
            }
            m_partial.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        }
    }

private:
    std::unique_ptr<platform::SerialDevice> m_device;
    std::mutex m_mutex;
    std::string m_partial;
};

// Reads what the emulator writes, answers each command and passes its bus messages to the tool.
void ServeEmulator(int fd, LineState* line, ToolSide* tool) {
    class2bus::CBusInterface interface;
    while (!g_stop.load()) {
        pollfd in{fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, kIdleMs);
        Bytes answer;
        if (ready > 0 && (in.revents & POLLIN) != 0) {
            uint8_t buffer[5000];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                break;  // the emulator closed its end of the line
            }
            if (n > 0) {
                answer = interface.FromPc(buffer, static_cast<size_t>(n));
            }
        } else if (ready > 0) {
            break;  // the emulator closed its end of the line
        } else {
            answer = interface.Idle();
        }
        if (!answer.empty()) {
            std::lock_guard<std::mutex> guard(line->mutex);
            if (!WriteAll(fd, answer)) {
                break;
            }
            if (interface.SetUp() && !line->setUp) {
                line->setUp = true;
                for (const Bytes& frame : line->held) {
                    WriteAll(fd, frame);
                }
                line->held.clear();
            }
        }
        for (const Bytes& message : interface.TakeBusMessages()) {
            tool->WriteLine(class2bus::HexLine(message));
        }
    }
    std::fprintf(stderr, "class2bus: the emulator's line closed\n");
    g_stop.store(true);
}

void OnStopSignal(int) {
    g_stop.store(true);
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
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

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
    const int fd = OpenLine(options.line, options.waitSeconds);
    if (fd < 0) {
        std::fprintf(stderr, "class2bus: cannot open the emulator's line %s\n", options.line.c_str());
        return kExitNoLine;
    }
    ToolSide tool(std::move(toolDevice));
    LineState lineState;
    std::thread emulator(ServeEmulator, fd, &lineState, &tool);

    std::string line;
    while (!g_stop.load() && tool.ReadLine(&line)) {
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
        std::lock_guard<std::mutex> guard(lineState.mutex);
        if (lineState.setUp) {
            WriteAll(fd, frame);
        } else {
            lineState.held.push_back(frame);
        }
    }
    // After the end of the tool's input the emulator's messages still come out, until a stop signal
    // or the end of the emulator's line.
    while (!g_stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    emulator.join();
    ::close(fd);
    return 0;
}
