#include "kelmora/src/ChrImage.h"

#include <algorithm>
#include <cmath>

#include "kelmora/src/BigEndian.h"
#include "kelmora/src/ChrReader.h"
#include "kelmora/src/ChrText.h"

namespace kelmora {

namespace {

constexpr Offset kDirectoryCountOffset = 27;
constexpr Offset kDirectoryOffset = 28;
constexpr int32_t kDirectoryEntrySize = 4;
constexpr int32_t kMaxDirectoryEntries = 255;  // the count is one byte
constexpr int32_t kCoefficientPairSize = 9;

// A coefficient is its magnitude times 2^-32, 2^-24, 2^-16 or 2^-8 for fraction codes 0 to 3, and
// the plain magnitude for codes 4 to 7.
double Coefficient(uint32_t magnitude, unsigned fractionCode, bool negative) {
    static constexpr int kExponent[8] = {-32, -24, -16, -8, 0, 0, 0, 0};
    const double value = std::ldexp(static_cast<double>(magnitude), kExponent[fractionCode & 7]);
    return negative ? -value : value;
}

}  // namespace

bool CChrImage::Read(Offset offset, void* destination, int32_t count) const {
    return count > 0 && ReadSome(offset, destination, count) == count;
}

int32_t CChrImage::ReadSome(Offset offset, void* destination, int32_t count) const {
    return m_reader.Read(offset, static_cast<uint8_t*>(destination), count);
}

std::optional<uint32_t> CChrImage::Unsigned(Offset offset, int32_t size) const {
    uint8_t bytes[4];
    if (size < 1 || size > 4 || !Read(offset, bytes, size)) {
        return std::nullopt;
    }
    return BigEndian(bytes, size);
}

std::optional<int64_t> CChrImage::Value(Offset base, const Field& field) const {
    const std::optional<uint32_t> raw = Unsigned(base + field.offset, field.size);
    if (!raw) {
        return std::nullopt;
    }
    if (field.mask != 0) {
        return (*raw >> field.shift) & field.mask;
    }
    if (field.isSigned) {
        const int bits = 8 * field.size;
        const int64_t signBit = int64_t{1} << (bits - 1);
        return (static_cast<int64_t>(*raw) ^ signBit) - signBit;
    }
    return *raw;
}

std::string CChrImage::Text(Offset offset, int32_t width) const {
    const std::optional<std::string> raw = RawText(offset, width);
    return raw ? FieldText(*raw) : std::string();
}

std::optional<std::string> CChrImage::RawText(Offset offset, int32_t width) const {
    std::string bytes(static_cast<size_t>(width), '\0');
    if (!Read(offset, bytes.data(), width)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<CoefficientPair> CChrImage::Coefficients(Offset offset) const {
    uint8_t bytes[kCoefficientPairSize];
    if (!Read(offset, bytes, kCoefficientPairSize)) {
        return std::nullopt;
    }
    const uint8_t format = bytes[0];
    return CoefficientPair{Coefficient(BigEndian(bytes + 1, 4), (format >> 4) & 7, (format & 0x80) != 0),
                           Coefficient(BigEndian(bytes + 5, 4), format & 7, (format & 0x08) != 0)};
}

bool CImageWindow::ReadOn(int32_t needed) const {
    // Reads grow by doubling, so a walk that stops early reads little and a long one few times.
    constexpr int32_t kFirstRead = 512;
    while (needed > m_held && !m_imageEnded) {
        const int32_t wanted = std::min(m_maxBytes, std::max({needed, 2 * m_held, kFirstRead}));
        const int32_t got = m_image->ReadSome(m_start + m_held, m_bytes + m_held, wanted - m_held);
        m_imageEnded = got < wanted - m_held;
        m_held += got;
    }
    return needed <= m_held;
}

std::optional<Offset> CChrImage::FindSection(uint16_t id) const {
    const std::optional<uint32_t> count = Unsigned(kDirectoryCountOffset, 1);
    if (!count) {
        return std::nullopt;
    }
    // The entries are read in one go. The image is one run of bytes from offset 0, so the entries it
    // holds whole are a leading part of the directory; one it ends inside is passed over like all after
    // it, never taken for a short entry.
    uint8_t entries[kMaxDirectoryEntries * kDirectoryEntrySize];
    const int32_t got = ReadSome(kDirectoryOffset, entries, kDirectoryEntrySize * static_cast<int32_t>(*count));
    const int32_t whole = got / kDirectoryEntrySize;
    for (int32_t i = 0; i < whole; ++i) {
        const uint8_t* entry = entries + kDirectoryEntrySize * i;
        if (BigEndian(entry, 2) == id) {
            const Offset offset = BigEndian(entry + 2, 2);
            // Offset 0 is the header: such an entry names no section.
            if (offset == 0) {
                return std::nullopt;
            }
            return offset;
        }
    }
    return std::nullopt;
}

}  // namespace kelmora
