#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmora {

class CChrReader;

// Image offsets are computed wide: a count or offset read from the file can never wrap one around.
using Offset = int64_t;

// Section identifiers of the section directory.
enum SectionId : uint16_t {
    kChipSelectSection = 0x0000,
    kMemoryMapSection = 0x0100,
    kStatusIndicatorSection = 0x0200,
    kParameterSection = 0x0300,
    kLinearizationTableSection = 0x0400,
    kCommunicationSubroutineSection = 0x0500,
    kSemaphoreSection = 0x0600,
    kAnalogConversionModuleSection = 0xA000,
    kCibAssignmentSection = 0xC000,
    kStatusAssignmentScreenSection = 0xD000,
    kParameterAssignmentAreaSection = 0xD100,
    kAnalogBarGraphSection = 0xD200,
    kGeneralSection = 0xF000,
};

// Header fields.
constexpr Offset kCodeNameOffset = 0;
constexpr int32_t kCodeNameWidth = 10;
constexpr Offset kRevisionLevelOffset = 10;
constexpr Offset kUniquenessIdentifierOffset = 11;
constexpr int32_t kUniquenessIdentifierWidth = 16;

// Where a value sits relative to a record or section start, and how its bytes decode: a big-endian
// integer of 1 to 4 bytes, sign-extended when signed, optionally narrowed to a group of bits.
struct Field {
    int32_t offset;
    int32_t size;
    bool isSigned = false;
    uint8_t shift = 0;
    uint32_t mask = 0;  // 0: the whole integer
};

constexpr Field Unsigned(int32_t offset, int32_t size) {
    return Field{offset, size};
}
constexpr Field Signed(int32_t offset, int32_t size) {
    return Field{offset, size, true};
}
constexpr Field Address(int32_t offset) {
    return Field{offset, 3};
}
constexpr Field Byte(int32_t offset) {
    return Field{offset, 1};
}
// Bits first to first + width - 1 of the byte at offset.
constexpr Field Bits(int32_t offset, uint8_t first, uint8_t width) {
    return Field{offset, 1, false, first, (1u << width) - 1};
}
constexpr Field Flag(int32_t offset, uint8_t bit) {
    return Bits(offset, bit, 1);
}

// The two coefficients of a scaled coefficient pair.
struct CoefficientPair {
    double a;
    double b;
};

// Bounds-checked access to the characterization image of one open file. Every read goes through
// Morlin at the time of the call; a read that comes back short is reported, never filled in.
class CChrImage {
public:
    explicit CChrImage(const CChrReader& reader) : m_reader(reader) {}

    // Reads exactly count bytes; false on a short read.
    bool Read(Offset offset, void* destination, int32_t count) const;
    // Reads up to count bytes and returns how many came back.
    int32_t ReadSome(Offset offset, void* destination, int32_t count) const;

    std::optional<uint32_t> Unsigned(Offset offset, int32_t size) const;
    std::optional<int64_t> Value(Offset base, const Field& field) const;

    // The text field of width bytes at offset, trailing blanks removed; empty unless read whole.
    std::string Text(Offset offset, int32_t width) const;
    // The same bytes without blank removal; nullopt unless read whole.
    std::optional<std::string> RawText(Offset offset, int32_t width) const;

    // The 9-byte scaled coefficient pair at offset.
    std::optional<CoefficientPair> Coefficients(Offset offset) const;

    // Image offset of a section through the directory; nullopt when the section is absent.
    std::optional<Offset> FindSection(uint16_t id) const;

private:
    const CChrReader& m_reader;
};

// Image bytes from start on, read in few large calls for a walk over a table, so that the walk does
// not go back to Morlin for every record. It reads on as far as the walk asks, up to maxBytes (at most
// kCapacity: the largest table, 255 records of 61 bytes after a count byte, fits), and holds only what
// the image has. The bytes live in the window itself, which lasts for one query: nothing is kept from
// one call to the next.
class CImageWindow {
public:
    static constexpr int32_t kCapacity = 16 * 1024;

    CImageWindow(const CChrImage& image, Offset start, int32_t maxBytes)
        : m_image(&image), m_start(start), m_maxBytes(maxBytes < kCapacity ? maxBytes : kCapacity) {}
    CImageWindow(const CImageWindow&) = delete;
    CImageWindow& operator=(const CImageWindow&) = delete;

    // True when the count bytes at the image offset are in the window (and so in the image).
    bool Has(Offset offset, int32_t count) const {
        if (offset < m_start || count < 0 || offset - m_start + count > m_maxBytes) {
            return false;
        }
        const int32_t needed = static_cast<int32_t>(offset - m_start) + count;
        return needed <= m_held || ReadOn(needed);
    }
    // The bytes at an image offset for which Has was true; they stay put for the window's life.
    const uint8_t* At(Offset offset) const { return m_bytes + (offset - m_start); }

private:
    // Reads on until needed bytes are held or the image ends; true when they are held.
    bool ReadOn(int32_t needed) const;

    const CChrImage* m_image;
    Offset m_start;
    int32_t m_maxBytes;
    mutable int32_t m_held = 0;
    mutable bool m_imageEnded = false;
    mutable uint8_t m_bytes[kCapacity];
};

}  // namespace kelmora
