// The I/O log of the window under a heavy session: a million lines arriving in batches, the view
// following the newest line, then scrolling and repainting the full log. Runs on the offscreen
// platform unless QT_QPA_PLATFORM names another.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvik/window/IoLogModel.h"

namespace {

constexpr int kLines = 1000000;

// A dump line as a session with Show I/O writes them: stamp, "[+] " and 32 bytes.
std::string DumpLine(int i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%03d  ", (i / 60000) % 60, (i / 1000) % 60, i % 1000);
    std::string line = stamp;
    line += "[+] ";
    for (int b = 0; b < 32; ++b) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", (i + b) & 0xFF);
        line += byte;
    }
    return line;
}

// The window's log view: one column of fixed-height rows, no headers.
void ConfigureTable(QTableView& view) {
    view.horizontalHeader()->hide();
    view.horizontalHeader()->setStretchLastSection(true);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setShowGrid(false);
    view.setWordWrap(false);
}

void ConfigureList(QListView& view) {
    view.setUniformItemSizes(true);
}

// Appends a million lines in batches of the given size, each batch followed by what the window does:
// select the newest line and scroll to it, then let the view paint.
template <typename View, void (*Configure)(View&)>
void AppendMillionLines(benchmark::State& state) {
    const size_t batch = static_cast<size_t>(state.range(0));
    std::vector<std::string> lines;
    for (size_t i = 0; i < batch; ++i) {
        lines.push_back(DumpLine(static_cast<int>(i)));
    }
    for (auto _ : state) {
        tarvik::CIoLogModel model;
        View view;
        Configure(view);
        view.setModel(&model);
        view.resize(860, 300);
        view.show();
        for (int done = 0; done < kLines; done += static_cast<int>(batch)) {
            model.Append(lines);
            view.setCurrentIndex(model.index(model.rowCount() - 1));
            view.scrollToBottom();
            QCoreApplication::processEvents();
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["ms_per_batch"] =
        benchmark::Counter(static_cast<double>(kLines / batch),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(AppendMillionLines<QTableView, ConfigureTable>)
    ->Name("AppendMillionLines/table")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
// The list view for comparison: it lays every item out again at each insertion.
BENCHMARK(AppendMillionLines<QListView, ConfigureList>)
    ->Name("AppendMillionLines/list")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// With a million lines in the log view: one page step of the scroll bar and the repaint it causes.
void ScrollFullLog(benchmark::State& state) {
    tarvik::CIoLogModel model;
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(DumpLine(i));
    }
    model.Append(lines);
    QTableView view;
    ConfigureTable(view);
    view.setModel(&model);
    view.resize(860, 300);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() >= bar->maximum() - bar->pageStep() ? 0 : bar->value() + bar->pageStep());
        view.viewport()->repaint();
    }
}
BENCHMARK(ScrollFullLog)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
