#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace tarvik {

// The emulated controller's memory: a ROM range and a RAM range of target addresses, each backed by
// a zero-filled image, and four 512-byte overlay pages that can shadow ROM. The images are sized from
// the ranges, so the ranges change only between Reset and AllocateImages.
struct EmulatedMemory {
    static constexpr int kPageCount = 4;
    static constexpr uint32_t kPageSize = 512;

    uint32_t RomStart = 0;
    uint32_t RomEnd = 0;  // inclusive
    uint32_t RamStart = 0;
    uint32_t RamEnd = 0;  // inclusive
    std::array<uint8_t, kPageCount> PageEnabled{};
    std::array<uint32_t, kPageCount> PageAddress{};
    // The images come zero-filled from calloc: a large range costs memory only where the tool
    // writes, not all of it at Start.
    struct ImageDeleter {
        void operator()(uint8_t* image) const { std::free(image); }
    };
    using Image = std::unique_ptr<uint8_t[], ImageDeleter>;
    Image Rom;
    Image Ram;
    std::array<std::array<uint8_t, kPageSize>, kPageCount> PageData{};

    // Releases the images and sets every field and page byte to zero.
    void Reset();
    // Creates the images of the ranges whose end lies above their start (End - Start + 1 zero bytes).
    void AllocateImages();

    size_t RomSize() const;  // 0 without an image
    size_t RamSize() const;

    // The image byte that holds `address`, when address .. address + count - 1 lies wholly inside
    // one image (ROM tried first); null otherwise. Overlay pages do not apply. An empty request
    // (count 0) and one whose last address would pass 0xFFFFFFFF resolve nothing.
    uint8_t* ResolveAddress(uint32_t address, uint32_t count);
    // Offset of address .. address + count - 1 in the RAM image, or -1.
    int64_t RamOffset(uint32_t address, uint32_t count) const;

    // Copy through the overlay pages; false (nothing copied) when the range does not resolve, which
    // includes count 0.
    bool ReadMemory(uint32_t address, uint32_t count, uint8_t* destination);
    bool WriteMemory(uint32_t address, uint32_t count, const uint8_t* source);

    // KW2000 service 0x15: bit 1 of flags copies 512 bytes of ROM into the page (zero beyond the ROM
    // image), bit 0 enables the page. The caller checks index and range beforehand; an index outside
    // 0..3 changes nothing.
    void SetPage(int index, uint32_t address, uint8_t flags);
    uint32_t GetPageAddress(int index) const { return PageAddress[index]; }
    uint8_t GetPageEnabled(int index) const { return PageEnabled[index]; }
};

// The range edit fields' rule: optional "0x", hexadecimal digits up to the first other character,
// empty text 0. Leading blanks are skipped; more than eight digits keep the low 32 bits.
uint32_t ParseHexField(const std::string& text);

}  // namespace tarvik
