#include "morlin/src/DataChunk.h"

#include <cstring>

namespace morlin {

CDataChunk::CDataChunk(const std::uint8_t* data, std::size_t size, std::size_t capacity, Room room)
    : m_buffer(new std::uint8_t[capacity < size ? size : capacity]),
      m_capacity(capacity < size ? size : capacity),
      m_begin(room == Room::AtBack ? 0 : m_capacity - size),
      m_end(m_begin + size) {
    if (size != 0) {
        std::memcpy(m_buffer.get() + m_begin, data, size);
    }
}

void CDataChunk::Append(const std::uint8_t* data, std::size_t size) {
    std::memcpy(m_buffer.get() + m_end, data, size);
    m_end += size;
}

void CDataChunk::Prepend(const std::uint8_t* data, std::size_t size) {
    m_begin -= size;
    std::memcpy(m_buffer.get() + m_begin, data, size);
}

}  // namespace morlin
