/*
 * Keeps a run of consecutive bytes at a start address as a sequence of chunks in address order:
 * the first chunk is always present, and the rest follow in m_moreChunks. Growing at either end
 * uses spare room in the end chunk or adds a new chunk there, so the bytes already stored need not
 * be copied. Operations that take an offset walk the chunks, subtracting sizes until the offset
 * falls inside one. Whatever changes the chunks must also keep m_length, and at the front m_start,
 * in step.
 */
#include "morlin/src/DataBlock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace morlin {

CDataBlock::CDataBlock(std::uint32_t start, const std::uint8_t* data, std::size_t size, std::size_t capacity)
    : m_start(start), m_firstChunk(data, size, capacity, CDataChunk::Room::AtBack), m_length(size) {}

CDataBlock::CDataBlock(std::uint32_t start, const CDataBlock& source, std::uint64_t offset,
                       std::uint64_t length)
    : m_start(start),
      m_firstChunk(nullptr, 0, static_cast<std::size_t>(length), CDataChunk::Room::AtBack),
      m_length(0) {
    // The length starts at 0 because Append adds to it for each piece copied. A range that runs
    // past the end of source gives a shorter block.
    AppendRange(source, offset, length);
}

// With source chunks of 4 and 6 bytes, offset 5 and length 3, the first chunk is skipped, the
// offset becomes 1, and three bytes come from the second.
void CDataBlock::AppendRange(const CDataBlock& source, std::uint64_t offset, std::uint64_t length) {
    for (std::size_t index = 0; index < source.ChunkCount() && length != 0; ++index) {
        const CDataChunk& chunk = source.ChunkAt(index);
        if (offset >= chunk.Size()) {
            offset -= chunk.Size();
            continue;
        }
        const std::size_t take = std::min<std::uint64_t>(chunk.Size() - offset, length);
        Append(chunk.Data() + offset, take);
        length -= take;
        offset = 0;
    }
}

void CDataBlock::MakeRoomAtBack(std::size_t size) {
    if (LastChunk().RoomAtBack() < size) {
        // A new chunk is at least as large as the whole block so far, so many small appends add
        // few chunks. Room left in the former last chunk stays unused, since each append must fit
        // in one chunk.
        m_moreChunks.emplace_back(nullptr, 0, std::max<std::uint64_t>(size, m_length),
                                  CDataChunk::Room::AtBack);
    }
}

void CDataBlock::MakeRoomAtFront(std::size_t size) {
    if (m_firstChunk.RoomAtFront() < size) {
        // The new chunk goes in front; what was first moves to the head of the others.
        CDataChunk chunk(nullptr, 0, std::max<std::uint64_t>(size, m_length), CDataChunk::Room::AtFront);
        // The old first chunk must be moved out before the new one is assigned over it.
        m_moreChunks.insert(m_moreChunks.begin(), std::move(m_firstChunk));
        m_firstChunk = std::move(chunk);
    }
}

void CDataBlock::Append(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    MakeRoomAtBack(size);
    LastChunk().Append(data, size);
    m_length += size;
}

void CDataBlock::Prepend(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    MakeRoomAtFront(size);
    m_firstChunk.Prepend(data, size);
    m_length += size;
    // Existing bytes keep their addresses: 16 bytes put before a block at 0x100 make it start at
    // 0xF0. The caller must not prepend more bytes than there are addresses below the start.
    m_start -= static_cast<std::uint32_t>(size);
}

// The room for all of `other` is made first, so running out of memory leaves this block as it was.
void CDataBlock::AppendBlock(const CDataBlock& other) {
    MakeRoomAtBack(static_cast<std::size_t>(other.m_length));
    // The start address of other is not looked at; the caller must know that it begins where this
    // block ends.
    AppendRange(other, 0, other.m_length);
}

void CDataBlock::PrependBlock(const CDataBlock& other) {
    MakeRoomAtFront(static_cast<std::size_t>(other.m_length));
    // Chunks go in from last to first, because each Prepend lands before the previous one.
    for (std::size_t index = other.ChunkCount(); index-- > 0;) {
        Prepend(other.ChunkAt(index).Data(), other.ChunkAt(index).Size());
    }
}

// With chunks of 4, 6 and 5 bytes and length 7, the second chunk loses 3 bytes and the third is
// erased. A length beyond the block changes nothing.
void CDataBlock::KeepFront(std::uint64_t length) {
    std::uint64_t kept = 0;
    std::size_t count = 0;
    while (count < ChunkCount() && kept < length) {
        const std::uint64_t size = ChunkAt(count).Size();
        if (kept + size > length) {
            MutableChunkAt(count).DropBack(static_cast<std::size_t>(kept + size - length));
            kept = length;
        } else {
            kept += size;
        }
        ++count;
    }
    // Only length 0 on a block gets here, so the first chunk is emptied rather than removed.
    if (count == 0) {
        m_firstChunk.DropBack(m_firstChunk.Size());
    }
    // The first chunk always stays.
    m_moreChunks.erase(
        m_moreChunks.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(count, 1) - 1),
        m_moreChunks.end());
    m_length = kept;
}

void CDataBlock::DropFront(std::uint64_t size) {
    size = std::min(size, m_length);
    std::uint64_t left = size;
    std::size_t dropped = 0;
    // Stops before the last chunk even if all bytes go, so one chunk remains to serve as the
    // first.
    while (dropped + 1 < ChunkCount() && left >= ChunkAt(dropped).Size()) {
        left -= ChunkAt(dropped).Size();
        ++dropped;
    }
    if (dropped != 0) {
        m_firstChunk = std::move(m_moreChunks[dropped - 1]);
        // The erased range includes the slot whose chunk was just moved to the front.
        m_moreChunks.erase(m_moreChunks.begin(), m_moreChunks.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    m_firstChunk.DropFront(static_cast<std::size_t>(left));
    m_length -= size;
    m_start += static_cast<std::uint32_t>(size);
}

// Replaces bytes in place and never grows the block; data reaching past the end is left out.
void CDataBlock::Overwrite(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    for (std::size_t index = 0; index < ChunkCount() && written < size; ++index) {
        CDataChunk& chunk = MutableChunkAt(index);
        if (offset >= chunk.Size()) {
            offset -= chunk.Size();
            continue;
        }
        const std::size_t take = std::min<std::uint64_t>(chunk.Size() - offset, size - written);
        std::memcpy(chunk.Data() + offset, data + written, take);
        written += take;
        offset = 0;
    }
}

// Returns fewer bytes than asked when the block ends first, and 0 when offset is at or past the
// end.
std::size_t CDataBlock::CopyOut(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const {
    std::size_t copied = 0;
    for (std::size_t index = 0; index < ChunkCount() && copied < size; ++index) {
        const CDataChunk& chunk = ChunkAt(index);
        if (offset >= chunk.Size()) {
            offset -= chunk.Size();
            continue;
        }
        const std::size_t take = std::min<std::uint64_t>(chunk.Size() - offset, size - copied);
        std::memcpy(buffer + copied, chunk.Data() + offset, take);
        copied += take;
        offset = 0;
    }
    return copied;
}

}  // namespace morlin
