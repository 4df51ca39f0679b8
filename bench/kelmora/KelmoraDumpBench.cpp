// Opens a characterization file with 255 parameters, 255 status indicators and a full memory map and
// enumerates everything the queries tell (the work of `chrtool dump`). Each section is also measured
// on its own, in a file that holds only that section, to show which query family costs what.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "kelmora.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"
#include "tools/chrtool/ChrDump.h"

namespace {

using json = nlohmann::json;

constexpr int kRecords = 255;

// Text and number appended one by one (GCC 12 at -O3 warns wrongly about chains of string +).
std::string Name(const char* prefix, int number, const char* suffix = "") {
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
}

json Triggers() {
    json triggers = json::array();
    for (int t = 0; t < 8; ++t) {
        json segments = json::array();
        for (int s = 0; s < 8; ++s) {
            segments.push_back({{"name", Name(Name("T", t, "S").c_str(), s)}, {"value", s}});
        }
        triggers.push_back({{"channelAddress", 0x1000 + t}, {"onWrite", true}, {"segments", segments}});
    }
    return {{"triggers", triggers}, {"userSubroutines", json::array({{{"name", "SUB"}}})}};
}

json StatusIndicators() {
    json list = json::array();
    for (int i = 0; i < kRecords; ++i) {
        list.push_back({{"label", Name("SI", i)},
                        {"address", 0x2000 + i},
                        {"bit", i % 8},
                        {"trigger", i % 8},
                        {"displaySegment", i % 8},
                        {"dataAcquisitionSegments", {0, 3, 5}}});
    }
    return list;
}

json Parameters() {
    json list = json::array();
    for (int i = 0; i < kRecords; ++i) {
        json record = {{"label", Name("PAR", i)},
                       {"address", 0x3000 + 2 * i},
                       {"size", 2},
                       {"trigger", i % 8},
                       {"displaySegment", 1},
                       {"dataAcquisitionSegments", {2, 4}},
                       {"display", {{"mode", 1}, {"a", 0.25}, {"b", -40}, {"table", 1}}},
                       {"analog", {{"mode", 2}, {"a", 1.5}, {"b", 0}}}};
        if (i % 2 == 1) {
            record["slew"] = {{"countMaximum", 1000},
                              {"countMinimum", -1000},
                              {"rate1", 3},
                              {"rate2", 9},
                              {"a", 0.5},
                              {"countAddress", 0x4000 + i},
                              {"modeFlagAddress", 0x4100 + i}};
        }
        list.push_back(record);
    }
    return list;
}

// Four page maps in which every page is a block of its own (neighbouring pages differ in attribute),
// plus eight windows: 1032 blocks, the most a map can describe.
json FullMemoryMap() {
    json blocks = json::array();
    for (int page = 0; page < 4 * 256; ++page) {
        const bool even = page % 2 == 0;
        blocks.push_back(
            {{"type", 0}, {"start", page * 256}, {"size", 256}, {"read", true}, {"write", even}});
    }
    for (int w = 0; w < 8; ++w) {
        blocks.push_back({{"type", 2}, {"start", 0x80000 + w * 0x400}, {"size", 1024}});
    }
    return {{"blocks", blocks}};
}

// The described file, built in a folder of its own that goes with it.
class CBenchFile {
public:
    CBenchFile(const std::string& name, const json& description) : m_path(m_folder.File(name + ".chr")) {
        if (m_folder.Path().empty()) {
            throw std::runtime_error("no temporary folder for " + name);
        }
        std::string error;
        if (!chrtool::BuildFile(description.dump(), m_path, &error)) {
            throw std::runtime_error(error);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    const test_support::TempDirectory m_folder;
    const std::string m_path;
};

void DumpFile(benchmark::State& state, const json& description, const std::string& name) {
    const CBenchFile file(name, description);
    size_t bytes = 0;
    for (auto _ : state) {
        void* handle = Chr_Open(file.Path().c_str());
        const nlohmann::ordered_json dump = chrtool::DumpCharacterization(handle);
        Chr_Close(handle);
        bytes = dump.dump().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["dumpBytes"] = static_cast<double>(bytes);
}

json Everything() {
    return {
        {"memoryMap", FullMemoryMap()},
        {"statusIndicators", StatusIndicators()},
        {"parameters", Parameters()},
        {"linearizationTables", json::array({{{"name", "TAB"}, {"subtables", {{{"entries", {1, 2, 3}}}}}}})},
        {"analogBarGraph", {"PAR0", "PAR254", "SI254"}},
        {"general", Triggers()}};
}

void BM_DumpEverything(benchmark::State& state) {
    DumpFile(state, Everything(), "all");
}
void BM_DumpMemoryMapOnly(benchmark::State& state) {
    DumpFile(state, {{"memoryMap", FullMemoryMap()}}, "map");
}
void BM_DumpStatusIndicatorsOnly(benchmark::State& state) {
    DumpFile(state, {{"statusIndicators", StatusIndicators()}, {"general", Triggers()}}, "si");
}
void BM_DumpParametersOnly(benchmark::State& state) {
    json description = {{"parameters", Parameters()},
                        {"general", Triggers()},
                        {"linearizationTables", json::array({{{"name", "TAB"}}})}};
    DumpFile(state, description, "par");
}
void BM_DumpGeneralOnly(benchmark::State& state) {
    DumpFile(state, {{"general", Triggers()}}, "general");
}

// One query each, against the fixture of everything: what a single call costs when it has to reach the
// last record or block.
template <typename Call>
void SingleQuery(benchmark::State& state, Call call) {
    const CBenchFile file("single", Everything());
    void* handle = Chr_Open(file.Path().c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(handle));
    }
    Chr_Close(handle);
}

void BM_QueryLastMemoryBlockSize(benchmark::State& state) {
    SingleQuery(state, [](void* h) { return Chr_GetMemoryBlockSize(h, Chr_GetNumberofMemoryBlocks(h) - 9); });
}
void BM_QueryLastParameterAddress(benchmark::State& state) {
    SingleQuery(state, [](void* h) { return Chr_GetParameterAddress(h, "PAR254"); });
}
void BM_QueryLastStatusIndicatorAddress(benchmark::State& state) {
    SingleQuery(state, [](void* h) { return Chr_GetStatusIndicatorAddress(h, "SI254"); });
}

// A memory map of the usual kind: a few blocks in one page map and an extent list's worth of windows.
void BM_DumpMemoryMapTypical(benchmark::State& state) {
    json blocks = json::array();
    for (int b = 0; b < 8; ++b) {
        blocks.push_back(
            {{"type", 0}, {"start", b * 0x2000}, {"size", 0x1000}, {"read", true}, {"write", b % 2 == 0}});
    }
    DumpFile(state, {{"memoryMap", {{"blocks", blocks}}}}, "typical");
}

BENCHMARK(BM_DumpEverything)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpMemoryMapOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpStatusIndicatorsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpParametersOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpGeneralOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpMemoryMapTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryLastMemoryBlockSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryLastParameterAddress)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryLastStatusIndicatorAddress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
