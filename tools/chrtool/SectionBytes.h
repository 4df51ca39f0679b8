#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chrtool {

// The bytes of one section (or of the header) as they are laid out: big-endian integers, 24-bit
// addresses and space-padded text fields, written at offsets relative to the section start. Writing
// beyond the current end grows the section with zero bytes.
class CSectionBytes {
public:
    explicit CSectionBytes(size_t size = 0) : m_bytes(size, 0) {}

    void Put8(size_t offset, uint8_t value);
    void Put16(size_t offset, uint16_t value);
    void Put24(size_t offset, uint32_t value);
    void Put32(size_t offset, uint32_t value);
    // The text, then spaces up to the width.
    void PutText(size_t offset, const std::string& text, size_t width);
    void PutBytes(size_t offset, const std::vector<uint8_t>& bytes);
    void Append(const std::vector<uint8_t>& bytes) { PutBytes(m_bytes.size(), bytes); }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Reserve(size_t end);
    std::vector<uint8_t> m_bytes;
};

}  // namespace chrtool
