#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// Gathers the data records of a file and then stores them in a set in one go. The result is the same as
// adding every record in file order (a later record wins where records overlap), but records that do
// not overlap, in whatever order they came, are sorted once and laid out as finished blocks instead of
// being merged one at a time.
class CRecordCollector {
public:
    CRecordCollector() = default;
    virtual ~CRecordCollector() = default;

    // Room for the data of the next record (at least kRecordRoom bytes).
    std::uint8_t* DataRoom();
    // Takes the record whose data was just written to DataRoom().
    void Commit(std::uint32_t address, std::size_t length);
    // Stores every record taken so far in `set`, which is empty.
    void StoreIn(CDataBlockSet& set) const;

    static constexpr std::size_t kRecordRoom = 256;

private:
    struct Record {
        const std::uint8_t* data;
        std::uint32_t address;
        std::uint32_t length;
    };

    static void SortByAddress(std::vector<Record>& records);
    static void StoreSorted(const std::vector<Record>& records, CDataBlockSet& set);

    std::vector<std::unique_ptr<std::uint8_t[]>> m_pages;
    std::size_t m_pageUsed = 0;
    std::vector<Record> m_records;
    bool m_ascending = true;  // every record so far starts at or beyond the end of the one before it
    std::uint64_t m_lastEnd = 0;
};

}  // namespace morlin
