#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvik {

// The four range fields: inclusive target addresses.
struct MemoryRanges {
    uint32_t romStart = 0;
    uint32_t romEnd = 0;
    uint32_t ramStart = 0;
    uint32_t ramEnd = 0;
};

// The emulated controller's memory: a ROM range and a RAM range of target addresses, each backed by
// a zero-filled image, and four 512-byte overlay pages that can shadow ROM.
//
// Every access goes through the operations below, each of which holds the memory's lock for the
// length of one copy: the session thread's responder and the Class 2 generator thread may read and
// write at the same time, and a multi-byte value is always copied whole. Nothing hands out a pointer
// into an image.
//
// - Reset, AllocateImages: the window thread, at Start, while no session runs.
// - ReadMemory, WriteMemory: copies through the overlay pages (ALDL modes 2 and 0x11, KW2000 0x23,
//   0x3D).
// - ReadDirect, WriteDirect: copies that bypass the pages (Class 2 0x23, 0x35, 0x36, KW2000 0x38).
// - RamOffset with ReadRam, WriteRam: RAM by offset (signal generators, dynamically defined messages).
// - SetPage, GetPageAddress, GetPageEnabled: KW2000 services 0x15 and 0x16.
class EmulatedMemory {
public:
    static constexpr int kPageCount = 4;
    static constexpr uint32_t kPageSize = 512;
    // The largest image a range may have: a save holds a copy of the images and writes about three
    // times their size as S-records, so a range of the whole 32-bit space would cost gigabytes.
    static constexpr uint64_t kMaxImageSize = uint64_t{1} << 28;  // 256 MiB

    // The bytes a range's image takes: End - Start + 1, or 0 when the end is not above the start.
    static uint64_t RangeSize(uint32_t start, uint32_t end);

    EmulatedMemory() = default;
    EmulatedMemory(const EmulatedMemory&) = delete;
    EmulatedMemory& operator=(const EmulatedMemory&) = delete;

    // Releases the images and sets every range, page flag, page address and page byte to zero.
    void Reset();
    // Takes the ranges and creates the images of those whose end lies above their start
    // (End - Start + 1 zero bytes); a range whose end is not above its start, or whose image would
    // be larger than kMaxImageSize, has no image, and no address resolves into it. Pages are left as
    // they are.
    void AllocateImages(const MemoryRanges& ranges);

    MemoryRanges Ranges() const;
    uint32_t RomStart() const { return Ranges().romStart; }
    uint32_t RomEnd() const { return Ranges().romEnd; }
    uint32_t RamStart() const { return Ranges().ramStart; }
    uint32_t RamEnd() const { return Ranges().ramEnd; }
    size_t RomSize() const;  // 0 without an image
    size_t RamSize() const;

    // Whether address .. address + count - 1 lies wholly inside one image (ROM tried first). An
    // empty request (count 0) and one whose last address would pass 0xFFFFFFFF resolve nothing.
    bool Resolves(uint32_t address, uint32_t count) const;
    // Offset of address .. address + count - 1 in the RAM image, or -1.
    int64_t RamOffset(uint32_t address, uint32_t count) const;

    // Copies through the overlay pages; false (nothing copied) when the range does not resolve,
    // which includes count 0.
    bool ReadMemory(uint32_t address, uint32_t count, uint8_t* destination) const;
    bool WriteMemory(uint32_t address, uint32_t count, const uint8_t* source);
    // The same without the pages: straight between the message and the image that resolves.
    bool ReadDirect(uint32_t address, uint32_t count, uint8_t* destination) const;
    bool WriteDirect(uint32_t address, uint32_t count, const uint8_t* source);
    // RAM by offset (from RamOffset); false when offset .. offset + count - 1 is not in the image.
    bool ReadRam(size_t offset, size_t count, uint8_t* destination) const;
    bool WriteRam(size_t offset, size_t count, const uint8_t* source);

    // Hands the RAM image and then the ROM image (first address, bytes, count) to take, both under
    // one hold of the lock: what take sees is the memory of one moment, also while a tool or the
    // generators write. An image that does not exist is left out; false as soon as take is.
    bool ReadImages(
        const std::function<bool(uint32_t address, const uint8_t* bytes, size_t count)>& take) const;

    // KW2000 service 0x15: bit 1 of flags copies 512 bytes of ROM into the page (zero beyond the ROM
    // image), bit 0 enables the page. The caller checks index and range beforehand; an index outside
    // 0..3 changes nothing.
    void SetPage(int index, uint32_t address, uint8_t flags);
    // Page n's address and flag; 0 for an index outside 0..3.
    uint32_t GetPageAddress(int index) const;
    uint8_t GetPageEnabled(int index) const;
    // The whole buffer of page n, whatever its flag (dumps and tests); false for a bad index.
    bool ReadPage(int index, uint8_t* destination) const;
    bool WritePage(int index, const uint8_t* source);

private:
    // The images come zero-filled from calloc: a large range costs memory only where the tool
    // writes, not all of it at Start.
    struct ImageDeleter {
        void operator()(uint8_t* image) const { std::free(image); }
    };
    using Image = std::unique_ptr<uint8_t[], ImageDeleter>;
    template <bool kWrite, typename Self, typename Message>
    static bool Copy(Self& self, uint32_t address, uint32_t count, Message message, bool throughPages);
    // The image byte that holds the request (null when none), and whether it is ROM.
    uint8_t* ResolveLocked(uint32_t address, uint32_t count, bool* inRom) const;

    mutable std::mutex m_mutex;
    MemoryRanges m_ranges;
    std::array<uint8_t, kPageCount> m_pageEnabled{};
    std::array<uint32_t, kPageCount> m_pageAddress{};
    Image m_rom;
    Image m_ram;
    std::array<std::array<uint8_t, kPageSize>, kPageCount> m_pageData{};
};

}  // namespace tarvik
