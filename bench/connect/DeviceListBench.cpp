// GetInstrumentDeviceList and GetProductCount on a project of 2000 products spread over 20
// connections of 4 selected devices each, on a database and project of the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "connect.h"
#include "dorvane.h"
#include "pellium.h"
#include "tests/support/TempDirectory.h"

namespace {

constexpr int kProducts = 2000;
constexpr int kConnections = 20;
constexpr int kDevices = 4;

std::string Numbered(const char* prefix, int number) {
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

// The files, made once for every benchmark of the run.
class CLargeProject {
public:
    // The final 1 makes setenv replace values inherited from the shell, so the run uses the files
    // in m_dir. The variables are set before the first database call for the same reason.
    CLargeProject() {
        setenv("DORVANE_DATABASE", m_dir.File("instruments.db").c_str(), 1);
        setenv("PELLIUM_PROJECT", m_dir.File("project.ini").c_str(), 1);
        setenv("PELLIUM_ERROR_LOG", m_dir.File("errors.log").c_str(), 1);
        DbOpen(DORVANE_WRITE);
        for (int c = 0; c < kConnections; ++c) {
            const std::string name = Numbered("Bench", c);
            AddConnection(name.c_str(), "UAXPORT.DLL", "UAX.DLL");
            for (int d = 0; d < kDevices; ++d) {
                const std::string device = Numbered("E", d);
                AddDevice(name.c_str(), device.c_str(), nullptr, 0);
                SelectDevice(name.c_str(), device.c_str());
            }
        }
        DbClose();
        std::ofstream project(m_dir.File("project.ini"));
        for (int p = 1; p <= kProducts; ++p) {
            // Product 7 becomes Bench7.E2 (7 % 20 and 7 % 5). Devices E0 to E3 exist, so the
            // remainder 4 names a missing E4: 400 of the 2000 products. As 20 is a multiple of 5,
            // a connection always meets the same device number; Bench4, for one, appears only with
            // E4. Changing either constant changes this mix.
            project << "[Product" << p << "]\r\nConnection=Bench" << p % kConnections << ".E"
                    << p % (kDevices + 1) << "\r\nTextA=Engine " << p << "\r\nTextB=ECU\r\nTextC=\r\n";
        }
    }

private:
    test_support::TempDirectory m_dir;
};

// The static is built on the first call and kept until the program ends, so whichever benchmark
// runs first pays for the setup, ahead of its timed loop.
void EnsureProject() {
    static const CLargeProject project;
}

void BM_GetInstrumentDeviceList(benchmark::State& state) {
    EnsureProject();
    // The call receives a bare pointer without a length, so the buffer has room for a record per
    // product.
    std::vector<DeviceListRecord> records(kProducts);
    int32_t listed = 0;
    for (auto _ : state) {
        listed = GetInstrumentDeviceList(records.data());
        benchmark::DoNotOptimize(listed);
    }
    // Every fifth product names a device that is not selected.
    state.counters["devices"] = listed;
}
BENCHMARK(BM_GetInstrumentDeviceList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GetProductCount(benchmark::State& state) {
    EnsureProject();
    char count[PELLIUM_COUNT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetProductCount(count));
    }
    // The count comes back as text, and the buffer holds it only once the loop has run, hence the
    // conversion here.
    state.counters["products"] = std::atoi(count);
}
BENCHMARK(BM_GetProductCount)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
