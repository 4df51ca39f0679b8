#include "morlin/src/RecordCollector.h"

#include <algorithm>

namespace morlin {

namespace {

constexpr std::size_t kPageSize = std::size_t{1} << 20;
// Below this many records a comparison sort beats the two counting passes.
constexpr std::size_t kRadixThreshold = std::size_t{1} << 16;

}  // namespace

std::uint8_t* CRecordCollector::DataRoom() {
    if (m_pages.empty() || m_pageUsed + kRecordRoom > kPageSize) {
        m_pages.emplace_back(new std::uint8_t[kPageSize]);
        m_pageUsed = 0;
    }
    return m_pages.back().get() + m_pageUsed;
}

void CRecordCollector::Commit(std::uint32_t address, std::size_t length) {
    if (length == 0) {
        return;
    }
    m_records.push_back(
        Record{m_pages.back().get() + m_pageUsed, address, static_cast<std::uint32_t>(length)});
    m_pageUsed += length;
    if (address < m_lastEnd) {
        m_ascending = false;
    }
    m_lastEnd = std::uint64_t{address} + length;
}

void CRecordCollector::SortByAddress(std::vector<Record>& records) {
    if (records.size() < kRadixThreshold) {
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.address < b.address; });
        return;
    }
    // Two stable counting passes over 16 bits each keep records of equal address in file order.
    std::vector<Record> scratch(records.size());
    std::vector<std::size_t> counts(std::size_t{1} << 16);
    for (const int shift : {0, 16}) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const Record& record : records) {
            ++counts[(record.address >> shift) & 0xFFFF];
        }
        std::size_t total = 0;
        for (std::size_t& count : counts) {
            const std::size_t here = count;
            count = total;
            total += here;
        }
        for (const Record& record : records) {
            scratch[counts[(record.address >> shift) & 0xFFFF]++] = record;
        }
        records.swap(scratch);
    }
}

void CRecordCollector::StoreSorted(const std::vector<Record>& records, CDataBlockSet& set) {
    std::size_t first = 0;
    while (first < records.size()) {
        // A run of records each starting where the one before ends becomes one block.
        std::size_t last = first;
        std::uint64_t end = std::uint64_t{records[first].address} + records[first].length;
        while (last + 1 < records.size() && records[last + 1].address == end) {
            ++last;
            end += records[last].length;
        }
        const std::uint32_t start = records[first].address;
        CDataBlock block(start, records[first].data, records[first].length,
                         static_cast<std::size_t>(end - start));
        for (std::size_t i = first + 1; i <= last; ++i) {
            block.Append(records[i].data, records[i].length);
        }
        set.AppendBlock(std::move(block));
        first = last + 1;
    }
}

void CRecordCollector::StoreIn(CDataBlockSet& set) const {
    if (m_ascending) {
        StoreSorted(m_records, set);
        return;
    }
    std::vector<Record> sorted = m_records;
    SortByAddress(sorted);
    const bool overlaps =
        std::adjacent_find(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) {
            return std::uint64_t{a.address} + a.length > b.address;
        }) != sorted.end();
    if (!overlaps) {
        StoreSorted(sorted, set);
        return;
    }
    // Where records overlap, the later one wins: add them in file order.
    for (const Record& record : m_records) {
        set.AddData(record.address, record.data, record.length);
    }
}

}  // namespace morlin
