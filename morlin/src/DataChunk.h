#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morlin {

// A run of bytes inside one allocation, with room to grow at the end (chunks made by appending) or at
// the front (chunks made by prepending), so a block can grow either way without copying what it holds.
class CDataChunk {
public:
    enum class Room { AtBack, AtFront };

    // A chunk of `capacity` bytes holding a copy of `size` bytes, placed so that the free room lies on
    // the side named by `room`.
    CDataChunk(const std::uint8_t* data, std::size_t size, std::size_t capacity, Room room);
    virtual ~CDataChunk() = default;
    CDataChunk(CDataChunk&&) noexcept = default;
    CDataChunk& operator=(CDataChunk&&) noexcept = default;

    const std::uint8_t* Data() const { return m_buffer.get() + m_begin; }
    std::size_t Size() const { return m_end - m_begin; }
    std::size_t RoomAtBack() const { return m_capacity - m_end; }
    std::size_t RoomAtFront() const { return m_begin; }

    // Callers check the room first.
    void Append(const std::uint8_t* data, std::size_t size);
    void Prepend(const std::uint8_t* data, std::size_t size);
    void DropFront(std::size_t size) { m_begin += size; }
    void DropBack(std::size_t size) { m_end -= size; }

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_begin;
    std::size_t m_end;
};

}  // namespace morlin
