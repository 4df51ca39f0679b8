#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morlin/src/DataBlockSet.h"

namespace morlin {

// Gathers the data records of a file and then stores them in a set in one go. The result is the same as
// adding every record in file order (a later record wins where records overlap). Records that follow
// each other in the file at consecutive addresses are gathered straight into one run, a block in the
// making, so a contiguous file becomes its block without any further copy; runs that arrive in another
// order are sorted once instead of being merged one at a time.
class CRecordCollector {
public:
    CRecordCollector() = default;
    virtual ~CRecordCollector() = default;

    void Add(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    // Moves every record gathered into `set`, which is empty.
    void StoreIn(CDataBlockSet& set);

private:
    std::vector<CDataBlock> m_runs;  // in file order
    bool m_ascending = true;         // every run starts beyond the end of the one before it
};

}  // namespace morlin
