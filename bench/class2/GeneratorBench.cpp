// The pass period of the signal generators, with DAQSLEW 10 and DAQFLAG 1 and on a file without DAQ
// labels (the default period, which must never change): the interval between
// successive TIMEMSEC values (the thread's own milliseconds, written once a pass), sampled from RAM
// as a tool's reads would see them, mean and 99th percentile over the run. The expected mean is the
// 10 ms sleep plus the time of one pass. TARVIK_BENCH_GENERATOR_SECONDS sets the run (default 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/responders/Class2.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

constexpr uint32_t kTimeMsec = 0x2000;
constexpr uint32_t kDaqFlag = 0x2004;
constexpr uint32_t kDaqSlew = 0x2006;

int RunSeconds() {
    const char* value = std::getenv("TARVIK_BENCH_GENERATOR_SECONDS");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 10;
}

uint32_t ReadTime(tarvik::EmulatedMemory& memory) {
    uint8_t bytes[4] = {};
    memory.ReadMemory(kTimeMsec, 4, bytes);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// With the tool's rate controls: DAQSLEW 10 and DAQFLAG 1.
constexpr char kWithRateControl[] = R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true}]},
      "parameters": [{"label": "TIMEMSEC", "address": "0x002000", "size": 4},
                     {"label": "DAQFLAG", "address": "0x002004"},
                     {"label": "DAQSLEW", "address": "0x002006", "size": 2}]})";
// Without DAQ labels: the unbound generators work on the last bytes of RAM, and the period must
// stay the default 100 ms however long the run.
constexpr char kWithoutDaqLabels[] = R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true}]},
      "parameters": [{"label": "TIMEMSEC", "address": "0x002000", "size": 4}]})";

void BM_GeneratorPassPeriod(benchmark::State& state, const char* description, bool rateControl) {
    test_support::TempDirectory directory;
    const std::string path = directory.File("bench.chr");
    std::string error;
    if (!chrtool::BuildFile(description, path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> intervals;
    for (auto _ : state) {
        tarvik::EmulatedMemory memory;
        memory.AllocateImages({0, 0, 0x2000, 0x2FFF});
        if (rateControl) {
            const uint8_t flag = 1;
            const uint8_t slew[2] = {0x00, 0x0A};
            memory.WriteMemory(kDaqFlag, 1, &flag);
            memory.WriteMemory(kDaqSlew, 2, slew);
        }

        tarvik::CClass2Transaction responder;
        responder.m_fileName = path;
        responder.BeginSession(nullptr, &memory);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(RunSeconds());
        uint32_t last = ReadTime(memory);
        bool seen = false;
        while (std::chrono::steady_clock::now() < end) {
            const uint32_t now = ReadTime(memory);
            if (now != last) {
                // The first change may come from the passes before the period took the slew.
                if (seen) {
                    intervals.push_back(static_cast<double>(now - last));
                }
                seen = true;
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        responder.OnKeepAliveTimeout(nullptr, &memory);
    }
    if (intervals.size() < 2) {
        state.SkipWithError("TIMEMSEC did not move");
        return;
    }
    // The first interval may still be the default period of 100 ms: the slew is taken up in the pass.
    intervals.erase(intervals.begin());
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double mean =
        std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    const size_t p99 =
        std::min(sorted.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(sorted.size())));
    state.counters["passes"] = static_cast<double>(sorted.size());
    state.counters["mean_ms"] = mean;
    state.counters["p99_ms"] = sorted[p99];
    state.counters["max_ms"] = sorted.back();
}

// Without DAQ labels first: the period a run sets lasts for the rest of the program, as it does in
// the emulator from one session to the next.
BENCHMARK_CAPTURE(BM_GeneratorPassPeriod, WithoutDaqLabels, kWithoutDaqLabels, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_GeneratorPassPeriod, RateControl, kWithRateControl, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
