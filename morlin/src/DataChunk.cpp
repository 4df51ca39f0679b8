/*
 * Keeps the live bytes of a chunk between two offsets in one buffer, which is either inside the
 * object or on the heap. Capacity alone decides which, so it has to be set before the buffer is
 * touched. Adding bytes shifts one offset and never reallocates.
 */
#include "morlin/src/DataChunk.h"

#include <cstring>

namespace morlin {

// With size 4, capacity 10 and room at the front, the bytes occupy offsets 6 to 9.
CDataChunk::CDataChunk(const std::uint8_t* data, std::size_t size, std::size_t capacity, Room room)
    : m_capacity(capacity < size ? size : capacity),
      m_begin(room == Room::AtBack ? 0 : m_capacity - size),
      m_end(m_begin + size) {
    if (!IsInline()) {
        m_storage.heap = new std::uint8_t[m_capacity];
    }
    if (size != 0) {
        std::memcpy(Buffer() + m_begin, data, size);
    }
}

CDataChunk::~CDataChunk() {
    Release();
}

CDataChunk::CDataChunk(CDataChunk&& other) noexcept {
    TakeFrom(other);
}

CDataChunk& CDataChunk::operator=(CDataChunk&& other) noexcept {
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

void CDataChunk::Release() {
    if (!IsInline()) {
        delete[] m_storage.heap;
    }
    m_capacity = 0;
}

// Takes the bytes of `other`, which is left empty.
void CDataChunk::TakeFrom(CDataChunk& other) {
    m_storage = other.m_storage;
    m_capacity = other.m_capacity;
    m_begin = other.m_begin;
    m_end = other.m_end;
    // Zero capacity counts as inline, so the source's destructor won't free the heap buffer taken
    // here.
    other.m_capacity = 0;
    other.m_begin = 0;
    other.m_end = 0;
}

void CDataChunk::Append(const std::uint8_t* data, std::size_t size) {
    std::memcpy(Buffer() + m_end, data, size);
    m_end += size;
}

void CDataChunk::Prepend(const std::uint8_t* data, std::size_t size) {
    m_begin -= size;
    std::memcpy(Buffer() + m_begin, data, size);
}

}  // namespace morlin
