#include "morlin/src/DataBlockSet.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace morlin {

namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// The end of a range, clipped to the top of the address space.
std::uint64_t RangeEnd(std::uint32_t address, std::uint64_t size) {
    return std::min(std::uint64_t{address} + std::min(size, kAddressSpace), kAddressSpace);
}

}  // namespace

const CDataBlock* CDataBlockSet::BlockAt(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= m_blocks.size()) {
        return nullptr;
    }
    const auto wanted = static_cast<std::size_t>(index);
    if (!m_cursorValid) {
        m_cursor = m_blocks.begin();
        m_cursorIndex = 0;
        m_cursorValid = true;
    }
    // Step from whichever of the first block, the cursor and the end is nearest.
    const std::size_t fromCursor = wanted > m_cursorIndex ? wanted - m_cursorIndex : m_cursorIndex - wanted;
    const std::size_t fromEnd = m_blocks.size() - wanted;
    if (wanted < fromCursor && wanted <= fromEnd) {
        m_cursor = std::next(m_blocks.begin(), static_cast<std::ptrdiff_t>(wanted));
    } else if (fromEnd < fromCursor) {
        m_cursor = std::prev(m_blocks.end(), static_cast<std::ptrdiff_t>(fromEnd));
    } else {
        std::advance(m_cursor,
                     static_cast<std::ptrdiff_t>(wanted) - static_cast<std::ptrdiff_t>(m_cursorIndex));
    }
    m_cursorIndex = wanted;
    return &m_cursor->second;
}

void CDataBlockSet::Rekey(Blocks::iterator block) {
    auto node = m_blocks.extract(block);
    node.key() = node.mapped().Start();
    m_blocks.insert(std::move(node));
}

void CDataBlockSet::AddData(std::uint32_t address, const std::uint8_t* data, std::uint64_t size) {
    const std::uint64_t end = RangeEnd(address, size);
    const auto length = static_cast<std::size_t>(end - address);
    if (length == 0) {
        return;
    }
    // New bytes that fall wholly inside a block replace the old ones where they are: the block keeps its
    // shape, and a file that patches a large image with a few records costs no copy of the image.
    auto containing = m_blocks.upper_bound(address);
    if (containing != m_blocks.begin()) {
        CDataBlock& block = std::prev(containing)->second;
        if (block.End() >= end) {
            block.Overwrite(address - block.Start(), data, length);
            return;
        }
    }
    RemoveData(address, length);
    m_cursorValid = false;

    // Nothing overlaps the range any more; only the blocks on either side may touch it.
    const auto next = m_blocks.lower_bound(address);
    const auto previous = next == m_blocks.begin() ? m_blocks.end() : std::prev(next);
    const bool joinsPrevious = previous != m_blocks.end() && previous->second.End() == address;
    const bool joinsNext = next != m_blocks.end() && next->first == end;

    if (joinsPrevious && joinsNext) {
        // The new bytes close a gap: the smaller neighbour is copied into the larger one.
        CDataBlock& before = previous->second;
        CDataBlock& after = next->second;
        if (before.Length() >= after.Length()) {
            before.MakeRoomAtBack(length + static_cast<std::size_t>(after.Length()));
            before.Append(data, length);
            before.AppendBlock(after);
            m_blocks.erase(next);
        } else {
            after.MakeRoomAtFront(length + static_cast<std::size_t>(before.Length()));
            after.Prepend(data, length);
            after.PrependBlock(before);
            m_blocks.erase(previous);
            Rekey(next);
        }
    } else if (joinsPrevious) {
        previous->second.Append(data, length);
    } else if (joinsNext) {
        next->second.Prepend(data, length);
        Rekey(next);
    } else {
        m_blocks.emplace_hint(next, address, CDataBlock(address, data, length));
    }
}

void CDataBlockSet::RemoveData(std::uint32_t address, std::uint64_t size) {
    const std::uint64_t end = RangeEnd(address, size);
    if (end == address) {
        return;
    }
    m_cursorValid = false;

    auto block = m_blocks.upper_bound(address);
    if (block != m_blocks.begin() && std::prev(block)->second.End() > address) {
        --block;
    }
    while (block != m_blocks.end() && block->first < end) {
        CDataBlock& current = block->second;
        const std::uint32_t start = current.Start();
        const std::uint64_t blockEnd = current.End();
        const bool keepsHead = start < address;
        const bool keepsTail = end < blockEnd;
        if (keepsHead && keepsTail) {
            // The range lies inside this block: the smaller of the two parts left is copied out.
            const std::uint64_t headLength = address - start;
            const std::uint64_t tailLength = blockEnd - end;
            if (tailLength <= headLength) {
                CDataBlock tail(static_cast<std::uint32_t>(end), current, end - start, tailLength);
                m_blocks.emplace_hint(std::next(block), tail.Start(), std::move(tail));
                current.KeepFront(headLength);
            } else {
                CDataBlock head(start, current, 0, headLength);
                auto node = m_blocks.extract(block);
                try {
                    m_blocks.emplace(start, std::move(head));
                } catch (...) {
                    m_blocks.insert(std::move(node));
                    throw;
                }
                node.mapped().DropFront(end - start);
                node.key() = node.mapped().Start();
                m_blocks.insert(std::move(node));
            }
            return;
        }
        if (keepsHead) {
            current.KeepFront(address - start);
            ++block;
        } else if (keepsTail) {
            current.DropFront(end - start);
            Rekey(block);
            return;
        } else {
            block = m_blocks.erase(block);
        }
    }
}

bool CDataBlockSet::RemoveBlock(std::int64_t index) {
    const CDataBlock* found = BlockAt(index);
    if (found == nullptr) {
        return false;
    }
    m_blocks.erase(found->Start());
    m_cursorValid = false;
    return true;
}

void CDataBlockSet::AppendBlock(CDataBlock block) {
    m_blocks.emplace_hint(m_blocks.end(), block.Start(), std::move(block));
    m_cursorValid = false;
}

}  // namespace morlin
