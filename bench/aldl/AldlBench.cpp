// How the emulator program does over a virtual line, measured from the tool's side:
//  - turnaround: from the last byte of a read request written to the first byte of its answer read,
//    median and 99th percentile over many ALDL reads, on a virtual line and on a TCP line;
//  - the same turnaround with a control client polling "status" 100 times a second beside the tool;
//  - processor time of the emulator process while it waits for a tool, and while a tool is
//    connected but silent (from /proc/<pid>/stat, user plus system time).
// TARVIK_BENCH_READS and TARVIK_BENCH_IDLE_SECONDS shorten or lengthen the runs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using std::chrono::milliseconds;
using test_support::EmulatorProcess;
using test_support::TempDirectory;
using test_support::ToolLine;

constexpr milliseconds kLong{30000};

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// User plus system time of a process, in seconds.
double ProcessorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields are counted from after its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    std::string value;
    while (fields >> value) {
        values.push_back(value);
    }
    // Fields 14 and 15 of the whole line (utime, stime); the state (field 3) is values[0].
    if (values.size() < 13) {
        return 0;
    }
    const double ticks = std::stod(values[11]) + std::stod(values[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The port of a TCP line as the log names it ("... (tools connect to 127.0.0.1:PORT)"); 0 for none.
uint16_t TcpPort(EmulatorProcess& process) {
    const std::string marker = "(tools connect to 127.0.0.1:";
    const auto at = process.WaitForText(
        [&](const std::string& text) { return text.find(marker) != std::string::npos; }, kLong);
    if (!at) {
        return 0;
    }
    const std::string text = process.Texts()[*at];
    return static_cast<uint16_t>(std::stoul(text.substr(text.find(marker) + marker.size())));
}

struct Emulator {
    // On a virtual line, or with tcp on a TCP line on a free port of the loopback address.
    explicit Emulator(const std::vector<std::string>& options, bool tcp = false) {
        std::vector<std::string> arguments{
            TARVIK_PROGRAM, "--headless",
            "--config",     directory.File("Tarvik.INI"),
            "--line",       tcp ? std::string("tcp:0") : "pty:" + directory.File("line")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process = std::make_unique<EmulatorProcess>(arguments);
        if (!process->Started()) {
            return;
        }
        if (tcp) {
            const uint16_t port = TcpPort(*process);
            opened = port != 0 && line.ConnectTcp(port, kLong);
        } else {
            opened = line.Open(directory.File("line"), kLong);
        }
    }
    ~Emulator() {
        line.Close();
        process->Stop(SIGTERM, kLong);
    }

    TempDirectory directory;
    std::unique_ptr<EmulatorProcess> process;
    ToolLine line;
    bool opened = false;
};

// A control client that asks for the status every 10 ms and reads each answer, until stopped.
class StatusPoller {
public:
    explicit StatusPoller(const std::string& path) {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        while (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        m_thread = std::thread([this] { Poll(); });
    }
    ~StatusPoller() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_socket);
    }
    bool Running() const { return m_thread.joinable(); }
    int Answers() const { return m_answers.load(); }

private:
    void Poll() {
        const std::string request = "{\"op\":\"status\"}\n";
        char buffer[4096];
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            if (send(m_socket, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
            // One answer line.
            for (;;) {
                const ssize_t got = recv(m_socket, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    return;
                }
                if (std::memchr(buffer, '\n', static_cast<size_t>(got)) != nullptr) {
                    break;
                }
            }
            ++m_answers;
            next += milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};

void MeasureTurnaround(benchmark::State& state, bool tcp, bool controlPolling = false) {
    const int reads = FromEnvironment("TARVIK_BENCH_READS", 10000);
    TempDirectory control;
    std::vector<std::string> options{"--keepalive", "999"};
    if (controlPolling) {
        options.insert(options.end(), {"--control", control.File("control")});
    }
    Emulator emulator(options, tcp);
    if (!emulator.opened || !emulator.line.Handshake(kLong)) {
        state.SkipWithError("no connection to the emulator");
        return;
    }
    std::unique_ptr<StatusPoller> poller;
    if (controlPolling) {
        poller = std::make_unique<StatusPoller>(control.File("control"));
        if (!poller->Running()) {
            state.SkipWithError("no connection to the control socket");
            return;
        }
    }
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(reads));
    for (auto _ : state) {
        for (int i = 0; i < reads; ++i) {
            const uint16_t address = static_cast<uint16_t>((i * 64) % 0x1FC0);
            const auto turnaround = emulator.line.Turnaround(
                {0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)}, 68, kLong);
            if (!turnaround) {
                state.SkipWithError("a read went unanswered");
                return;
            }
            micros.push_back(static_cast<double>(turnaround->count()) / 1000.0);
        }
    }
    if (poller) {
        state.counters["status_answers"] = poller->Answers();
        poller.reset();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["reads"] = static_cast<double>(micros.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
}

void BM_ReadTurnaround(benchmark::State& state) {
    MeasureTurnaround(state, false);
}

void BM_ReadTurnaroundTcp(benchmark::State& state) {
    MeasureTurnaround(state, true);
}

void BM_ReadTurnaroundWithStatusPolling(benchmark::State& state) {
    MeasureTurnaround(state, false, true);
}

// Percent of one core that the emulator used over the idle period.
void MeasureIdle(benchmark::State& state, Emulator& emulator) {
    const int seconds = FromEnvironment("TARVIK_BENCH_IDLE_SECONDS", 30);
    for (auto _ : state) {
        const double before = ProcessorSeconds(emulator.process->Pid());
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        // The tool reads what comes (the announcements while waiting) so that nothing piles up.
        while (std::chrono::steady_clock::now() < end) {
            emulator.line.Read(4096, milliseconds(200));
        }
        const double after = ProcessorSeconds(emulator.process->Pid());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = 100.0 * (after - before) / elapsed;
        state.counters["seconds"] = elapsed;
    }
}

void BM_IdleWaitingForTool(benchmark::State& state) {
    Emulator emulator({});
    if (!emulator.opened || !emulator.process->WaitForText("Wait For Connection...", kLong)) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    MeasureIdle(state, emulator);
    if (emulator.process->WaitForText("Connected", milliseconds(0))) {
        state.SkipWithError("a tool connected during the idle run");
    }
}

void BM_IdleConnectedSilent(benchmark::State& state) {
    Emulator emulator({"--keepalive", "999"});
    if (!emulator.opened || !emulator.line.Handshake(kLong) ||
        !emulator.process->WaitForText("Connected", kLong)) {
        state.SkipWithError("no connection to the emulator");
        return;
    }
    MeasureIdle(state, emulator);
}

BENCHMARK(BM_ReadTurnaround)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTurnaroundTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTurnaroundWithStatusPolling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleWaitingForTool)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_IdleConnectedSilent)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
