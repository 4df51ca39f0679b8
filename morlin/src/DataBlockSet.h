#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "morlin/src/DataBlock.h"

namespace morlin {

// The data behind one handle: blocks in ascending address order, never overlapping and never touching
// (touching runs are merged). Blocks are keyed by their start address, so finding the blocks around an
// address costs the logarithm of their number whatever the order in which data arrives.
class CDataBlockSet {
public:
    using Blocks = std::map<std::uint32_t, CDataBlock>;

    CDataBlockSet() = default;
    virtual ~CDataBlockSet() = default;
    CDataBlockSet(const CDataBlockSet&) = delete;
    CDataBlockSet& operator=(const CDataBlockSet&) = delete;

    const Blocks& GetBlocks() const { return m_blocks; }
    std::size_t Count() const { return m_blocks.size(); }
    // The block at `index` in address order, or nullptr when there is none.
    const CDataBlock* BlockAt(std::int64_t index) const;

    // While a set is being saved its blocks are walked: the progress function of the save must not
    // change or close it, and the library refuses such calls.
    bool IsSaving() const { return m_saving; }
    void SetSaving(bool saving) { m_saving = saving; }

    // Stores `size` bytes at `address`; they replace what was stored there. Bytes that would lie above
    // 0xFFFFFFFF have no address and are not stored. Adding nothing changes nothing.
    void AddData(std::uint32_t address, const std::uint8_t* data, std::uint64_t size);
    // Drops whatever is stored from `address` for `size` bytes; the bytes around keep their addresses.
    void RemoveData(std::uint32_t address, std::uint64_t size);
    // false when there is no block at `index`.
    bool RemoveBlock(std::int64_t index);
    // Adds a block that starts beyond the end of the last block and does not touch it.
    void AppendBlock(CDataBlock block);

private:
    void Rekey(Blocks::iterator block);

    Blocks m_blocks;
    bool m_saving = false;
    // Callers walk the blocks by index; the last position found makes the next step cheap.
    mutable Blocks::const_iterator m_cursor;
    mutable std::size_t m_cursorIndex = 0;
    mutable bool m_cursorValid = false;
};

}  // namespace morlin
