#include "morlin/src/DataBlock.h"

#include <algorithm>
#include <cstring>

namespace morlin {

CDataBlock::CDataBlock(std::uint32_t start, const std::uint8_t* data, std::size_t size, std::size_t capacity)
    : m_start(start), m_length(size) {
    m_chunks.emplace_back(data, size, capacity, CDataChunk::Room::AtBack);
}

CDataBlock::CDataBlock(std::uint32_t start, const CDataBlock& source, std::uint64_t offset,
                       std::uint64_t length)
    : m_start(start), m_length(0) {
    MakeRoomAtBack(static_cast<std::size_t>(length));
    AppendRange(source, offset, length);
}

void CDataBlock::AppendRange(const CDataBlock& source, std::uint64_t offset, std::uint64_t length) {
    for (const CDataChunk& chunk : source.m_chunks) {
        if (length == 0) {
            break;
        }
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
    if (m_chunks.empty() || m_chunks.back().RoomAtBack() < size) {
        m_chunks.emplace_back(nullptr, 0, std::max<std::uint64_t>(size, m_length), CDataChunk::Room::AtBack);
    }
}

void CDataBlock::MakeRoomAtFront(std::size_t size) {
    if (m_chunks.empty() || m_chunks.front().RoomAtFront() < size) {
        m_chunks.emplace(m_chunks.begin(), nullptr, 0, std::max<std::uint64_t>(size, m_length),
                         CDataChunk::Room::AtFront);
    }
}

void CDataBlock::Append(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    MakeRoomAtBack(size);
    m_chunks.back().Append(data, size);
    m_length += size;
}

void CDataBlock::Prepend(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    MakeRoomAtFront(size);
    m_chunks.front().Prepend(data, size);
    m_length += size;
    m_start -= static_cast<std::uint32_t>(size);
}

// The room for all of `other` is made first, so running out of memory leaves this block as it was.
void CDataBlock::AppendBlock(const CDataBlock& other) {
    MakeRoomAtBack(static_cast<std::size_t>(other.m_length));
    AppendRange(other, 0, other.m_length);
}

void CDataBlock::PrependBlock(const CDataBlock& other) {
    MakeRoomAtFront(static_cast<std::size_t>(other.m_length));
    for (auto chunk = other.m_chunks.rbegin(); chunk != other.m_chunks.rend(); ++chunk) {
        Prepend(chunk->Data(), chunk->Size());
    }
}

void CDataBlock::KeepFront(std::uint64_t length) {
    std::uint64_t kept = 0;
    std::size_t count = 0;
    while (count < m_chunks.size() && kept < length) {
        const std::uint64_t size = m_chunks[count].Size();
        if (kept + size > length) {
            m_chunks[count].DropBack(static_cast<std::size_t>(kept + size - length));
            kept = length;
        } else {
            kept += size;
        }
        ++count;
    }
    m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(count), m_chunks.end());
    m_length = kept;
}

void CDataBlock::DropFront(std::uint64_t size) {
    size = std::min(size, m_length);
    std::uint64_t left = size;
    std::size_t dropped = 0;
    while (dropped < m_chunks.size() && left >= m_chunks[dropped].Size()) {
        left -= m_chunks[dropped].Size();
        ++dropped;
    }
    m_chunks.erase(m_chunks.begin(), m_chunks.begin() + static_cast<std::ptrdiff_t>(dropped));
    if (left != 0) {
        m_chunks.front().DropFront(static_cast<std::size_t>(left));
    }
    m_length -= size;
    m_start += static_cast<std::uint32_t>(size);
}

std::size_t CDataBlock::CopyOut(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const {
    std::size_t copied = 0;
    for (const CDataChunk& chunk : m_chunks) {
        if (copied == size) {
            break;
        }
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
