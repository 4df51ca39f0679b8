#include "morlin/src/RecordCollector.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace morlin {

void CRecordCollector::Reserve(std::uint64_t characters) {
    // A record of 16 data bytes takes at least 44 characters with its line end. The room is only a
    // hint: it is capped, and without memory for it the entries grow as they come.
    constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 22;
    try {
        m_runs.reserve(static_cast<std::size_t>(std::min(characters / 44 + 1, kMostEntries)));
    } catch (const std::bad_alloc&) {
    }
}

void CRecordCollector::Add(std::uint32_t address, const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return;
    }
    if (!m_runs.empty()) {
        Run& last = m_runs.back();
        if (address == last.End()) {
            if (last.block != kInline) {
                m_blocks[last.block].Append(data, length);
            } else if (last.length + length <= kInlineBytes) {
                std::memcpy(last.bytes + last.length, data, length);
            } else {
                // The run outgrows its entry and becomes a block in the making.
                CDataBlock block(last.start, last.bytes, static_cast<std::size_t>(last.length));
                block.Append(data, length);
                m_blocks.push_back(std::move(block));
                last.block = static_cast<std::uint32_t>(m_blocks.size() - 1);
            }
            last.length += length;
            return;
        }
        if (address < last.End()) {
            m_ascending = false;
        }
    }
    Run run{address, kInline, length, {}};
    if (length <= kInlineBytes) {
        std::memcpy(run.bytes, data, length);
    } else {
        m_blocks.emplace_back(address, data, length);
        run.block = static_cast<std::uint32_t>(m_blocks.size() - 1);
    }
    m_runs.push_back(run);
}

// Four stable counting passes over 8 bits of the start address each: every pass reads the entries in
// order and writes them to 256 places that each advance in order. Runs of equal start keep file order.
void CRecordCollector::SortByStart(std::vector<Run>& runs) {
    std::vector<Run> scratch(runs.size());
    for (const int shift : {0, 8, 16, 24}) {
        std::array<std::size_t, 256> counts{};
        for (const Run& run : runs) {
            ++counts[(run.start >> shift) & 0xFF];
        }
        std::size_t total = 0;
        for (std::size_t& count : counts) {
            const std::size_t here = count;
            count = total;
            total += here;
        }
        for (const Run& run : runs) {
            scratch[counts[(run.start >> shift) & 0xFF]++] = run;
        }
        runs.swap(scratch);
    }
}

CDataBlock CRecordCollector::TakeBlock(Run& run) {
    if (run.block != kInline) {
        return std::move(m_blocks[run.block]);
    }
    return CDataBlock(run.start, run.bytes, static_cast<std::size_t>(run.length));
}

void CRecordCollector::AppendTo(CDataBlock& block, const Run& run) const {
    if (run.block != kInline) {
        block.AppendBlock(m_blocks[run.block]);
    } else {
        block.Append(run.bytes, static_cast<std::size_t>(run.length));
    }
}

void CRecordCollector::StoreIn(CDataBlockSet& set) {
    if (!m_ascending) {
        std::vector<Run> sorted = m_runs;
        SortByStart(sorted);
        const bool overlaps =
            std::adjacent_find(sorted.begin(), sorted.end(),
                               [](const Run& a, const Run& b) { return a.End() > b.start; }) != sorted.end();
        if (overlaps) {
            // Where records overlap, the later one wins: add the runs in file order.
            for (const Run& run : m_runs) {
                if (run.block == kInline) {
                    set.AddData(run.start, run.bytes, run.length);
                    continue;
                }
                const CDataBlock& block = m_blocks[run.block];
                std::uint32_t address = block.Start();
                for (std::size_t index = 0; index < block.ChunkCount(); ++index) {
                    const CDataChunk& chunk = block.ChunkAt(index);
                    set.AddData(address, chunk.Data(), chunk.Size());
                    address += static_cast<std::uint32_t>(chunk.Size());
                }
            }
            return;
        }
        m_runs.swap(sorted);
    }
    // In address order and apart; runs that touch (possible once sorted) join the block before them.
    std::size_t next = 0;
    while (next < m_runs.size()) {
        CDataBlock block = TakeBlock(m_runs[next++]);
        while (next < m_runs.size() && m_runs[next].start == block.End()) {
            AppendTo(block, m_runs[next++]);
        }
        set.AppendBlock(std::move(block));
    }
}

}  // namespace morlin
