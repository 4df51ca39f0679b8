// The virtual line's two timing promises: in Both mode a tool hears its own byte back within a few
// milliseconds, and an idle line costs next to no processor time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/SerialDevice.h"
#include "tests/support/TempDirectory.h"

namespace {

// The link of the virtual line, in a folder of the run's own that is removed when the run ends.
const std::string& LinkPath() {
    static const test_support::TempDirectory folder;
    static const std::string path = folder.File("line");
    return path;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One byte from the tool and its echo back to the tool, while the emulator side is busy elsewhere.
// The line keeps no more of the tool's bytes than a serial driver's queue: once that is full it
// reads the tool no more (and echoes nothing), so now and then the emulator side takes what waits.
void BM_BothEchoRoundTrip(benchmark::State& state) {
    std::string error;
    auto device = platform::OpenSerialDevice("pty:" + LinkPath(), platform::Echo::Both, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int tool = open(LinkPath().c_str(), O_RDWR | O_NOCTTY);
    constexpr size_t kTakenEvery = platform::kInputQueueSize / 2;
    size_t sent = 0;
    for (auto _ : state) {
        const char byte = 0x55;
        char echo = 0;
        if (write(tool, &byte, 1) != 1 || read(tool, &echo, 1) != 1 || echo != byte) {
            state.SkipWithError("echo missing");
            break;
        }
        if (++sent % kTakenEvery == 0) {
            uint8_t taken[kTakenEvery];
            benchmark::DoNotOptimize(device->Read(taken, sizeof taken));
        }
    }
    close(tool);
    device->Purge();
}
BENCHMARK(BM_BothEchoRoundTrip)->Unit(benchmark::kMicrosecond);

// Processor time used by the whole process while the line waits one second for input that never comes
// (the pump thread included).
void BM_IdleLineCpu(benchmark::State& state) {
    std::string error;
    auto device = platform::OpenSerialDevice("pty:" + LinkPath(), platform::Echo::Both, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int tool = open(LinkPath().c_str(), O_RDWR | O_NOCTTY);
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        benchmark::DoNotOptimize(device->WaitForInput(1000));
        cpu += ProcessCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_idle_s"] =
        benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
    close(tool);
}
BENCHMARK(BM_IdleLineCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
