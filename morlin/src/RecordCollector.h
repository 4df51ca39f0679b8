#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// Gathers the data records of a file and then stores them in a set in one go. The result is the same as
// adding every record in file order (a later record wins where records overlap).
//
// Records that follow each other in the file at consecutive addresses are gathered into one run. A run
// of up to 16 bytes (one record, as most files write them) is kept in a small fixed-size entry; a longer
// one grows as a block in the making, so a contiguous file becomes its block without a further copy.
// Entries are sorted by address with a radix sort that reads and writes memory in order, so a file of
// scattered records is laid out in address order at about the cost of reading it.
class CRecordCollector {
public:
    CRecordCollector() = default;
    virtual ~CRecordCollector() = default;

    // Makes room for about as many entries as a file of `characters` may need, so that gathering a
    // million scattered records does not copy the entries over and over as they grow.
    void Reserve(std::uint64_t characters);
    void Add(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    // Moves every record gathered into `set`, which is empty.
    void StoreIn(CDataBlockSet& set);

private:
    static constexpr std::size_t kInlineBytes = 16;
    static constexpr std::uint32_t kInline = 0xFFFFFFFF;

    struct Run {
        std::uint32_t start;
        std::uint32_t block;  // index in m_blocks, or kInline when the bytes are in `bytes`
        std::uint64_t length;
        std::uint8_t bytes[kInlineBytes];

        std::uint64_t End() const { return std::uint64_t{start} + length; }
    };

    static void SortByStart(std::vector<Run>& runs);
    // The bytes of a run as a block of its own (a long run's block is moved out).
    CDataBlock TakeBlock(Run& run);
    void AppendTo(CDataBlock& block, const Run& run) const;

    std::vector<Run> m_runs;           // in file order until sorted
    std::vector<CDataBlock> m_blocks;  // the bytes of runs longer than kInlineBytes
    bool m_ascending = true;           // every run starts beyond the end of the one before it
};

}  // namespace morlin
