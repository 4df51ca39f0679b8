#pragma once

#include <cstddef>
#include <cstdint>

namespace morlin {

// A run of bytes inside one allocation, with room to grow at the end (chunks made by appending) or at
// the front (chunks made by prepending), so a block can grow either way without copying what it holds.
// A chunk of a record's length or less keeps its bytes in itself: a file of scattered records then
// costs no allocation for the bytes of each one.
class CDataChunk {
public:
    enum class Room { AtBack, AtFront };
    static constexpr std::size_t kInlineCapacity = 16;

    // A chunk of `capacity` bytes holding a copy of `size` bytes, placed so that the free room lies on
    // the side named by `room`.
    CDataChunk(const std::uint8_t* data, std::size_t size, std::size_t capacity, Room room);
    virtual ~CDataChunk();
    CDataChunk(CDataChunk&& other) noexcept;
    CDataChunk& operator=(CDataChunk&& other) noexcept;

    const std::uint8_t* Data() const { return Buffer() + m_begin; }
    std::uint8_t* Data() { return Buffer() + m_begin; }
    std::size_t Size() const { return m_end - m_begin; }
    std::size_t RoomAtBack() const { return m_capacity - m_end; }
    std::size_t RoomAtFront() const { return m_begin; }

    // Callers check the room first.
    void Append(const std::uint8_t* data, std::size_t size);
    void Prepend(const std::uint8_t* data, std::size_t size);
    void DropFront(std::size_t size) { m_begin += size; }
    void DropBack(std::size_t size) { m_end -= size; }

private:
    bool IsInline() const { return m_capacity <= kInlineCapacity; }
    std::uint8_t* Buffer() { return IsInline() ? m_storage.bytes : m_storage.heap; }
    const std::uint8_t* Buffer() const { return IsInline() ? m_storage.bytes : m_storage.heap; }
    void Release();
    void TakeFrom(CDataChunk& other);

    union Storage {
        std::uint8_t* heap;
        std::uint8_t bytes[kInlineCapacity];
    } m_storage;
    std::size_t m_capacity;
    std::size_t m_begin;
    std::size_t m_end;
};

}  // namespace morlin
