// What the proxy adds to a tool's turnaround, measured from the tool's side on virtual lines: from
// the last byte of an ALDL read request written to the first byte of its answer read, median and
// 99th percentile, straight to the emulator and through the proxy with its capture.
// TARVIK_BENCH_READS lengthens or shortens the runs.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using std::chrono::milliseconds;
using test_support::EmulatorProcess;

constexpr milliseconds kLong{30000};

// Unset, non-numeric, zero or negative values all fall back to 5000, since atoi gives 0 for text
// without a number. The result is thus at least 1, which the percentile indexing after the runs
// relies on.
int Reads() {
    const char* value = std::getenv("TARVIK_BENCH_READS");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 5000;
}

void MeasureTurnaround(benchmark::State& state, bool throughProxy) {
    test_support::TempDirectory directory;
    EmulatorProcess emulator({TARVIK_PROGRAM, "--headless", "--config", directory.File("Tarvik.INI"),
                              "--line", "pty:" + directory.File("ecu"), "--keepalive", "999"});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The wait holds back the proxy and the tool until the emulator has reported its line, because
    // both name that line's path.
    const auto isLine = [](const std::string& text) { return text.rfind("Line ", 0) == 0; };
    if (!emulator.WaitForText(isLine, kLong)) {
        state.SkipWithError("the emulator made no line");
        return;
    }
    std::unique_ptr<EmulatorProcess> proxy;
    // The path the tool opens: the emulator's own line when direct, replaced by the proxy's line
    // otherwise, so the measuring code below is the same for both cases.
    std::string link = directory.File("ecu");
    if (throughProxy) {
        link = directory.File("tool");
        proxy = std::make_unique<EmulatorProcess>(std::vector<std::string>{
            TARVIK_PROGRAM, "proxy", "--protocol", "aldl", "--line", "pty:" + link, "--to",
            "pty:" + directory.File("ecu"), "--capture", directory.File("capture.txt")});
    }
    test_support::ToolLine line;
    if (!line.Open(link, kLong) || !line.Handshake(kLong)) {
        state.SkipWithError("no connection");
        return;
    }
    const int reads = Reads();
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(reads));
    for (auto _ : state) {
        for (int i = 0; i < reads; ++i) {
            // Steps through multiples of 64 and wraps before 0x1FC0 (8128): i = 126 gives 8064
            // (0x1F80, sent as 0x1F then 0x80), and i = 127 starts again at 0.
            const uint16_t address = static_cast<uint16_t>((i * 64) % 0x1FC0);
            const auto turnaround = line.Turnaround(
                {0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)}, 68, kLong);
            if (!turnaround) {
                state.SkipWithError("a read went unanswered");
                return;
            }
            micros.push_back(static_cast<double>(turnaround->count()) / 1000.0);
        }
    }
    // Taken down from the tool's end towards the emulator, so the proxy is stopped while the line
    // it forwards to still has its emulator.
    line.Close();
    if (proxy) {
        proxy->Stop(SIGTERM, kLong);
    }
    emulator.Stop(SIGTERM, kLong);
    std::sort(micros.begin(), micros.end());
    state.counters["reads"] = static_cast<double>(micros.size());
    // Indexes into the sorted values: with 5000 reads the median is element 2500 and the 99th
    // percentile element 4950.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_TurnaroundDirect(benchmark::State& state) {
    MeasureTurnaround(state, false);
}

void BM_TurnaroundThroughProxy(benchmark::State& state) {
    MeasureTurnaround(state, true);
}

// One iteration already holds all the reads, so the benchmark's own time is that of the whole run
// and the figures of interest are the counters. Real time is used because much of the work happens
// in other processes, which this process's CPU time would leave out.
BENCHMARK(BM_TurnaroundDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnaroundThroughProxy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
