#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morlin/src/DataChunk.h"

namespace morlin {

// Bytes at consecutive addresses from m_start. The chunks, in order, are the block's bytes. A new chunk
// is at least as large as the block already is, so a block that keeps growing at one end holds only a
// few chunks and never copies the bytes it already has. The first chunk is part of the block itself,
// so a small block is a single allocation.
class CDataBlock {
public:
    // A block holding a copy of `size` bytes, with room for `capacity` bytes in its first chunk.
    CDataBlock(std::uint32_t start, const std::uint8_t* data, std::size_t size, std::size_t capacity = 0);
    // A copy of `length` bytes of `source` from `offset`, starting at `start`.
    CDataBlock(std::uint32_t start, const CDataBlock& source, std::uint64_t offset, std::uint64_t length);
    virtual ~CDataBlock() = default;
    CDataBlock(CDataBlock&&) noexcept = default;
    CDataBlock& operator=(CDataBlock&&) noexcept = default;

    std::uint32_t Start() const { return m_start; }
    std::uint64_t Length() const { return m_length; }
    // One past the last address; 2^32 for a block that reaches the top of the address space.
    std::uint64_t End() const { return std::uint64_t{m_start} + m_length; }
    std::size_t ChunkCount() const { return 1 + m_moreChunks.size(); }
    const CDataChunk& ChunkAt(std::size_t index) const {
        return index == 0 ? m_firstChunk : m_moreChunks[index - 1];
    }

    // Room made beforehand lets the appends or prepends that follow it run without allocating.
    void MakeRoomAtBack(std::size_t size);
    void MakeRoomAtFront(std::size_t size);

    void Append(const std::uint8_t* data, std::size_t size);
    // Moves the start down by `size`.
    void Prepend(const std::uint8_t* data, std::size_t size);
    // Appends (or prepends) every byte of `other`.
    void AppendBlock(const CDataBlock& other);
    void PrependBlock(const CDataBlock& other);
    // Keeps the first `length` bytes (at least one).
    void KeepFront(std::uint64_t length);
    // Drops the first `size` bytes (fewer than the block holds); the start moves up by as much.
    void DropFront(std::uint64_t size);

    // Replaces `size` bytes from `offset`, all inside the block, with `data`.
    void Overwrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    // Copies up to `size` bytes from `offset` into `buffer`; returns how many were there.
    std::size_t CopyOut(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const;

private:
    CDataChunk& MutableChunkAt(std::size_t index) {
        return index == 0 ? m_firstChunk : m_moreChunks[index - 1];
    }
    CDataChunk& LastChunk() { return m_moreChunks.empty() ? m_firstChunk : m_moreChunks.back(); }
    void AppendRange(const CDataBlock& source, std::uint64_t offset, std::uint64_t length);

    std::uint32_t m_start;
    CDataChunk m_firstChunk;
    std::vector<CDataChunk> m_moreChunks;
    std::uint64_t m_length;
};

}  // namespace morlin
