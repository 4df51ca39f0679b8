// How the emulator answers a KW2000 tool over a virtual line, measured from the tool's side:
//  - turnaround of 0x23 reads of 64 bytes: from the last byte of the request written to the first
//    byte of the answer read, median, 99th percentile and largest;
//  - a tool that hears its own bytes (--echo both) and sends each byte after its echo: the same
//    figures, the largest pause between two bytes of one answer, and when the answer to start
//    communication (which waits 50 ms on purpose) began.
// TARVIK_BENCH_READS shortens or lengthens the runs.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/kw2000/Kw2000Tool.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using kw2000_tool::Bytes;
using kw2000_tool::Kw2000Tool;
using kw2000_tool::Timing;
using std::chrono::milliseconds;
using test_support::EmulatorProcess;
using test_support::TempDirectory;
using test_support::ToolLine;

constexpr milliseconds kLong{30000};

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double Micros(std::chrono::nanoseconds duration) {
    return static_cast<double>(duration.count()) / 1000.0;
}

struct Emulator {
    Emulator(const std::vector<std::string>& options, bool hearsOwnBytes) {
        std::vector<std::string> arguments{TARVIK_PROGRAM, "--headless",
                                           "--protocol",   "kw2000",
                                           "--line",       "pty:" + directory.File("line"),
                                           "--config",     directory.File("Tarvik.INI")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process = std::make_unique<EmulatorProcess>(arguments);
        opened = process->Started() && line.Open(directory.File("line"), kLong) &&
                 process->WaitForText("Wait For Connection...", kLong);
        tool = std::make_unique<Kw2000Tool>(line, hearsOwnBytes);
    }
    ~Emulator() {
        line.Close();
        process->Stop(SIGTERM, kLong);
    }

    // Start communication, retried as a tool retries its initialisation; its timing when answered.
    bool Connect(Timing* timing) {
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        while (std::chrono::steady_clock::now() < deadline) {
            if (tool->StartCommunication(true, milliseconds(1000), timing)) {
                return true;
            }
            line.Drain();
        }
        return false;
    }

    TempDirectory directory;
    std::unique_ptr<EmulatorProcess> process;
    ToolLine line;
    std::unique_ptr<Kw2000Tool> tool;
    bool opened = false;
};

void Reads(benchmark::State& state, bool hearsOwnBytes) {
    const int reads = FromEnvironment("TARVIK_BENCH_READS", 10000);
    Emulator emulator({"--keepalive", "999", "--echo", hearsOwnBytes ? "both" : "self"}, hearsOwnBytes);
    Timing start;
    if (!emulator.opened || !emulator.Connect(&start)) {
        state.SkipWithError("no connection to the emulator");
        return;
    }
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(reads));
    double largestGap = 0;
    for (auto _ : state) {
        for (int i = 0; i < reads; ++i) {
            const uint32_t address = static_cast<uint32_t>((i * 64) % 0x1FC0);
            Timing timing;
            const auto answer =
                emulator.tool->Request(kw2000_tool::Frame({0x23, 0x00, static_cast<uint8_t>(address >> 8),
                                                           static_cast<uint8_t>(address & 0xFF), 0x40}),
                                       kLong, &timing);
            if (!answer || answer->size() != 65) {
                state.SkipWithError("a read went unanswered");
                return;
            }
            micros.push_back(Micros(timing.firstByte));
            largestGap = std::max(largestGap, Micros(timing.largestGap));
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["reads"] = static_cast<double>(micros.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
    state.counters["largest_gap_us"] = largestGap;
    state.counters["start_answer_us"] = Micros(start.firstByte);
}

void BM_Kw2000ReadTurnaround(benchmark::State& state) {
    Reads(state, false);
}

void BM_Kw2000ByteByByteTool(benchmark::State& state) {
    Reads(state, true);
}

BENCHMARK(BM_Kw2000ReadTurnaround)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Kw2000ByteByByteTool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
