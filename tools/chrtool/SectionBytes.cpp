/*
 * Fields are collected in a growing buffer in whatever order the caller writes them. The integer
 * writers split their value, high byte first, until Put8 stores it. Put8, PutText and PutBytes
 * call Reserve before touching the buffer, which keeps their indexes inside it.
 */
#include "tools/chrtool/SectionBytes.h"

namespace chrtool {

void CSectionBytes::Reserve(size_t end) {
    if (m_bytes.size() < end) {
        m_bytes.resize(end, 0);
    }
}

void CSectionBytes::Put8(size_t offset, uint8_t value) {
    Reserve(offset + 1);
    m_bytes[offset] = value;
}

void CSectionBytes::Put16(size_t offset, uint16_t value) {
    Put8(offset, static_cast<uint8_t>(value >> 8));
    Put8(offset + 1, static_cast<uint8_t>(value));
}

// The top byte of the value is dropped: 0x12345678 is stored as 34 56 78.
void CSectionBytes::Put24(size_t offset, uint32_t value) {
    Put8(offset, static_cast<uint8_t>(value >> 16));
    Put16(offset + 1, static_cast<uint16_t>(value));
}

void CSectionBytes::Put32(size_t offset, uint32_t value) {
    Put16(offset, static_cast<uint16_t>(value >> 16));
    Put16(offset + 2, static_cast<uint16_t>(value));
}

void CSectionBytes::PutText(size_t offset, const std::string& text, size_t width) {
    Reserve(offset + width);
    // Text longer than the width is cut, so it cannot run into the next field.
    for (size_t i = 0; i < width; ++i) {
        m_bytes[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    }
}

void CSectionBytes::PutBytes(size_t offset, const std::vector<uint8_t>& bytes) {
    Reserve(offset + bytes.size());
    // The iterator is taken after Reserve, because a resize may move the buffer.
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace chrtool
