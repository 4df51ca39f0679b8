#include "morlin/src/RecordCollector.h"

#include <algorithm>

namespace morlin {

namespace {

// Below this many runs a comparison sort beats the two counting passes.
constexpr std::size_t kRadixThreshold = std::size_t{1} << 16;

// What sorting needs of a run, packed so that the sort and the overlap check read memory in order.
struct RunKey {
    std::uint32_t start;
    std::uint32_t index;  // in file order
    std::uint64_t end;
};

// Runs in ascending order of start address; runs of equal start keep their file order.
std::vector<RunKey> SortedKeys(const std::vector<CDataBlock>& runs) {
    std::vector<RunKey> keys(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        keys[i] = RunKey{runs[i].Start(), static_cast<std::uint32_t>(i), runs[i].End()};
    }
    if (keys.size() < kRadixThreshold) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const RunKey& a, const RunKey& b) { return a.start < b.start; });
        return keys;
    }
    // Two stable counting passes over 16 bits of the start address each.
    std::vector<RunKey> scratch(keys.size());
    std::vector<std::size_t> counts(std::size_t{1} << 16);
    for (const int shift : {0, 16}) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const RunKey& key : keys) {
            ++counts[(key.start >> shift) & 0xFFFF];
        }
        std::size_t total = 0;
        for (std::size_t& count : counts) {
            const std::size_t here = count;
            count = total;
            total += here;
        }
        for (const RunKey& key : keys) {
            scratch[counts[(key.start >> shift) & 0xFFFF]++] = key;
        }
        keys.swap(scratch);
    }
    return keys;
}

}  // namespace

void CRecordCollector::Add(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    if (!m_runs.empty()) {
        CDataBlock& last = m_runs.back();
        if (address == last.End()) {
            last.Append(data, length);
            return;
        }
        if (address < last.End()) {
            m_ascending = false;
        }
    }
    m_runs.emplace_back(address, data, length);
}

void CRecordCollector::StoreIn(CDataBlockSet& set) {
    if (m_ascending) {
        // Sorted, apart and not touching: every run is a finished block.
        for (CDataBlock& run : m_runs) {
            set.AppendBlock(std::move(run));
        }
        return;
    }
    const std::vector<RunKey> keys = SortedKeys(m_runs);
    const bool overlaps = std::adjacent_find(keys.begin(), keys.end(), [](const RunKey& a, const RunKey& b) {
                              return a.end > b.start;
                          }) != keys.end();
    if (overlaps) {
        // Where records overlap, the later one wins: add the runs in file order.
        for (const CDataBlock& run : m_runs) {
            std::uint32_t address = run.Start();
            for (const CDataChunk& chunk : run.Chunks()) {
                set.AddData(address, chunk.Data(), chunk.Size());
                address += static_cast<std::uint32_t>(chunk.Size());
            }
        }
        return;
    }
    // Apart but out of order: runs that touch once sorted join the block before them.
    // The runs are visited in address order, scattered over memory: ask for each a few steps ahead.
    constexpr std::size_t kLookAhead = 16;
    std::size_t next = 0;
    while (next < keys.size()) {
        if (next + kLookAhead < keys.size()) {
            __builtin_prefetch(&m_runs[keys[next + kLookAhead].index]);
        }
        CDataBlock block = std::move(m_runs[keys[next++].index]);
        while (next < keys.size() && keys[next].start == block.End()) {
            block.AppendBlock(m_runs[keys[next++].index]);
        }
        set.AppendBlock(std::move(block));
    }
}

}  // namespace morlin
