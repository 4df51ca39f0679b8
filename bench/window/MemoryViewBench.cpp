// What the memory view costs the session: a tool on a virtual line writes one byte of a RAM page
// a thousand times a second while the window runs its event loop, with the memory view closed and
// with it open on that page. Measured from the tool's side: from the last byte of a write request
// to the first byte of its answer, median and 99th percentile. TARVIK_BENCH_WRITES sets the writes
// of each run. Runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tarvik/window/MemoryView.h"
#include "tarvik/window/TarvikDlg.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLong{30000};
constexpr uint32_t kPage = 0x2000;
constexpr size_t kWriteAnswerLength = 5;  // F4, length, 0x11, 0x00, checksum

int Writes() {
    const char* value = std::getenv("TARVIK_BENCH_WRITES");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 5000;
}

// The tool's writes, one a millisecond, each with its turnaround in microseconds; empty when the
// tool could not connect or a write went unanswered.
std::vector<double> ToolWrites(const std::string& link, int writes) {
    test_support::ToolLine tool;
    std::vector<double> micros;
    if (!tool.Open(link, kLong) || !tool.Handshake(kLong)) {
        return micros;
    }
    micros.reserve(static_cast<size_t>(writes));
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < writes; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(1);
        const uint32_t address = kPage + static_cast<uint32_t>(i % 64);
        const auto turnaround =
            tool.Turnaround({0x11, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                             static_cast<uint8_t>(i)},
                            kWriteAnswerLength, kLong);
        if (!turnaround) {
            return {};
        }
        micros.push_back(static_cast<double>(turnaround->count()) / 1000.0);
    }
    return micros;
}

void WriteTurnaround(benchmark::State& state, bool viewOpen) {
    test_support::TempDirectory directory;
    const std::string link = directory.File("line");
    tarvik::HeadlessOptions options;
    options.line = "pty:" + link;
    tarvik::CTarvikDlg window(directory.File("Tarvik.INI"), options);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("id1002"))->click();
    if (viewOpen) {
        window.findChild<QPushButton*>(QStringLiteral("memoryButton"))->click();
        window.MemoryView()->GoTo(kPage);
    }
    std::vector<double> micros;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::vector<double> run;
        std::thread tool([&] {
            run = ToolWrites(link, Writes());
            done = true;
        });
        // The window's thread does what it does in a session: its event loop, the view's refreshes.
        while (!done.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(milliseconds(1));
        }
        tool.join();
        if (run.empty()) {
            state.SkipWithError("the tool got no answer");
            return;
        }
        micros.insert(micros.end(), run.begin(), run.end());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["writes"] = static_cast<double>(micros.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
    window.close();
}

void BM_WriteTurnaroundViewClosed(benchmark::State& state) {
    WriteTurnaround(state, false);
}

void BM_WriteTurnaroundViewOpen(benchmark::State& state) {
    WriteTurnaround(state, true);
}

BENCHMARK(BM_WriteTurnaroundViewClosed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTurnaroundViewOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
