#include "kelmora/src/MemoryMap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "kelmora/src/BigEndian.h"
#include "kelmora/src/ChrImage.h"

namespace kelmora {

namespace {

constexpr int32_t kWindowSlotsOffset = 1;
constexpr int32_t kWindowSlotCount = 8;
constexpr uint32_t kUnusedWindowSlot = 0xFFFFFF;
constexpr int32_t kWindowTableOffsetField = 1;
constexpr int32_t kExtraBlockTableOffsetField = 4;
constexpr int32_t kMapsOffset = 25;
constexpr int32_t kPageCount = 256;
constexpr int32_t kMaxPageMaps = 4;
constexpr uint32_t kPageSize = 256;
constexpr uint32_t kMapSpan = 0x10000;
constexpr int32_t kExtentEntrySize = 7;
constexpr int32_t kExtentListSize = 256;
constexpr int32_t kTableEntrySize = 7;
constexpr uint32_t kFixedWindowSizeMode0 = 2048;
constexpr uint32_t kFixedWindowSize = 1024;
constexpr uint8_t kAccessBits = 0x7F;
constexpr uint8_t kType1Bits = 0x60;
constexpr uint8_t kNoBlockInLaterMaps = 0x80;
constexpr uint8_t kExtentListMode = 0;
constexpr uint8_t kTableMode = 7;
constexpr uint8_t kFirstInvalidMode = 8;

bool IsType1(uint8_t attribute) {
    return (attribute & kType1Bits) != 0;
}

// A block of types 0 or 1 from its attribute byte: type 1 when bit 5 or 6 is set, and then only those
// two bits mean anything.
MemoryBlock AttributeBlock(uint8_t attribute, uint32_t start, uint32_t size) {
    MemoryBlock block;
    block.start = start;
    block.size = size;
    if (IsType1(attribute)) {
        block.type = 1;
        block.read = (attribute & 0x40) != 0;
        block.write = (attribute & 0x20) != 0;
    } else {
        block.type = 0;
        block.write = (attribute & 0x01) != 0;
        block.read = (attribute & 0x02) != 0;
        block.autodownload = (attribute & 0x04) != 0;
        block.writeProtect = (attribute & 0x08) != 0;
        block.abCompare = (attribute & 0x10) != 0;
        block.rom1Emulation = (attribute & 0x80) != 0;
    }
    return block;
}

// The memory-map section as one walk needs it: its mode and the bytes of its page maps or extent
// list, read 256 bytes at a time. Map and list bytes beyond the end of the image count as 0.
struct MapSection {
    Offset start = 0;
    uint8_t mode = 0;
    int32_t pageMaps = 0;  // 0: the extent list
    std::array<uint8_t, kMaxPageMaps * kPageCount> bytes;  // filled by ReadMapSection
};

std::optional<MapSection> ReadMapSection(const CChrImage& image) {
    const std::optional<Offset> start = image.FindSection(kMemoryMapSection);
    if (!start) {
        return std::nullopt;
    }
    const std::optional<uint32_t> mode = image.Unsigned(*start, 1);
    if (!mode || *mode >= kFirstInvalidMode) {
        return std::nullopt;
    }
    MapSection map;
    map.start = *start;
    map.mode = static_cast<uint8_t>(*mode);
    if (map.mode != kExtentListMode && map.mode != kTableMode) {
        map.pageMaps = map.mode <= 4 ? map.mode : map.mode - 4;
    }
    // The maps lie back to back, so one read brings them all; what the image does not hold stays 0.
    const int32_t maps = map.pageMaps == 0 ? 1 : map.pageMaps;
    const int32_t got = image.ReadSome(map.start + kMapsOffset, map.bytes.data(), kPageCount * maps);
    std::fill(map.bytes.begin() + got, map.bytes.begin() + kPageCount * maps, uint8_t{0});
    return map;
}

// Calls visit(attribute, start, size) for every extent-list block in list order, until visit returns
// false.
template <class Visit>
void ForEachExtent(const MapSection& map, Visit&& visit) {
    for (int32_t entry = 0; entry + kExtentEntrySize <= kExtentListSize; entry += kExtentEntrySize) {
        const uint8_t attribute = map.bytes[entry];
        if (attribute == 0 ||
            !visit(attribute, BigEndian(&map.bytes[entry + 1], 3), BigEndian(&map.bytes[entry + 4], 3))) {
            return;
        }
    }
}

// A table of 7-byte entries (count byte first) at the section start plus the 24-bit offset held at
// offsetField (map mode 7 only).
std::optional<Offset> TableAt(const CChrImage& image, const MapSection& map, int32_t offsetField) {
    const std::optional<uint32_t> tableOffset = image.Unsigned(map.start + offsetField, 3);
    if (!tableOffset) {
        return std::nullopt;
    }
    return map.start + *tableOffset;
}

int64_t TableCount(const CChrImage& image, const MapSection& map, int32_t offsetField) {
    const std::optional<Offset> table = TableAt(image, map, offsetField);
    const std::optional<uint32_t> count = table ? image.Unsigned(*table, 1) : std::nullopt;
    return count.value_or(0);
}

// Entry k of a window table (type 2: bits 1 and 0 are read and write access) or of the extra-block
// table (type 3: no flags). An entry that cannot be read is a block whose values are unknown.
MemoryBlock TableEntry(const CChrImage& image, const MapSection& map, int32_t offsetField, int32_t type,
                       int64_t k) {
    MemoryBlock block;
    block.type = type;
    uint8_t entry[kTableEntrySize];
    const std::optional<Offset> table = TableAt(image, map, offsetField);
    if (!table || !image.Read(*table + 1 + Offset{kTableEntrySize} * k, entry, kTableEntrySize)) {
        block.known = false;
        return block;
    }
    block.start = BigEndian(&entry[1], 3);
    block.size = BigEndian(&entry[4], 3);
    if (type == 2) {
        block.write = (entry[0] & 0x01) != 0;
        block.read = (entry[0] & 0x02) != 0;
    }
    return block;
}

// The window slots in use (map modes 0 to 6); none when the 24 slot bytes cannot all be read.
struct FixedWindows {
    int64_t count = 0;
    uint32_t starts[kWindowSlotCount] = {};
};

FixedWindows ReadFixedWindows(const CChrImage& image, const MapSection& map) {
    FixedWindows windows;
    uint8_t slots[3 * kWindowSlotCount];
    if (!image.Read(map.start + kWindowSlotsOffset, slots, sizeof slots)) {
        return windows;
    }
    // Unused slots are left out of the numbering, so window block k is the k-th slot in use.
    for (int32_t k = 0; k < kWindowSlotCount; ++k) {
        const uint32_t start = BigEndian(&slots[3 * k], 3);
        if (start != kUnusedWindowSlot) {
            windows.starts[windows.count++] = start;
        }
    }
    return windows;
}

struct AttributeCounts {
    int64_t type0 = 0;
    int64_t type1 = 0;
};

// Whether page p of map m starts a block: it starts a run (the map's first page, or one whose
// attribute differs from the page before) and the run's attribute makes it a block.
bool StartsBlock(const uint8_t* pages, int32_t m, int32_t p) {
    const uint8_t attribute = pages[p];
    return (p == 0 || pages[p - 1] != attribute) && (attribute & kAccessBits) != 0 &&
           (m == 0 || (attribute & kNoBlockInLaterMaps) == 0);
}

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x80 * kEveryByte;
constexpr uint64_t kLowBits = 0x7F * kEveryByte;
constexpr int32_t kWordPages = 8;

// Bit 7 of each byte set where that byte of x is not 0 (no sum carries out of its byte).
uint64_t NonZeroBytes(uint64_t x) {
    return (((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// StartsBlock for the eight pages p to p + 7 of map m at once, and which of them are of type 1: bit 7
// of byte i of each word stands for page p + i. The maps hold 256 pages, a whole number of words.
struct PageWord {
    uint64_t starts;
    uint64_t type1;
};

PageWord PageWordAt(const uint8_t* pages, int32_t m, int32_t p) {
    uint64_t word;
    std::memcpy(&word, pages + p, kWordPages);
    uint64_t previous;
    if (p > 0) {
        std::memcpy(&previous, pages + p - 1, kWordPages);
    } else {
        // The map's first page starts a run whatever it holds: the page before it is made to differ.
        const uint64_t notFirst = ~word & 0xFF;
        previous = std::endian::native == std::endian::little ? (word << 8) | notFirst
                                                              : (word >> 8) | (notFirst << 56);
    }
    const uint64_t blockAttribute = NonZeroBytes(word & (kAccessBits * kEveryByte)) &
                                    (m == 0 ? kHighBits : ~word & (kNoBlockInLaterMaps * kEveryByte));
    return PageWord{NonZeroBytes(word ^ previous) & blockAttribute,
                    NonZeroBytes(word & (kType1Bits * kEveryByte))};
}

// How many bytes of a word made of bit-7 flags have the flag set.
int32_t CountFlags(uint64_t flags) {
    return static_cast<int32_t>((((flags >> 7) * kEveryByte) >> 56) & 0xFF);
}

// The blocks of one page map by type, counted from the pages alone: no run is walked.
AttributeCounts CountPageMapBlocks(const uint8_t* pages, int32_t m) {
    AttributeCounts counts;
    for (int32_t p = 0; p < kPageCount; p += kWordPages) {
        const PageWord w = PageWordAt(pages, m, p);
        counts.type0 += CountFlags(w.starts & ~w.type1);
        counts.type1 += CountFlags(w.starts & w.type1);
    }
    return counts;
}

AttributeCounts CountAttributeBlocks(const MapSection& map) {
    AttributeCounts counts;
    if (map.pageMaps == 0) {
        ForEachExtent(map, [&](uint8_t attribute, uint32_t, uint32_t) {
            ++(IsType1(attribute) ? counts.type1 : counts.type0);
            return true;
        });
        return counts;
    }
    for (int32_t m = 0; m < map.pageMaps; ++m) {
        const AttributeCounts inMap = CountPageMapBlocks(&map.bytes[kPageCount * m], m);
        counts.type0 += inMap.type0;
        counts.type1 += inMap.type1;
    }
    return counts;
}

// The index-th block of one attribute type, found eight pages at a time: a word of pages that holds
// fewer blocks of the type than are still to go is stepped over by its count, and only the word that
// holds the block is looked at page by page.
std::optional<MemoryBlock> AttributeBlockOfType(const MapSection& map, int32_t type, int64_t index) {
    if (index < 0) {
        return std::nullopt;
    }
    if (map.pageMaps == 0) {
        std::optional<MemoryBlock> found;
        int64_t seen = 0;
        ForEachExtent(map, [&](uint8_t attribute, uint32_t start, uint32_t size) {
            if ((IsType1(attribute) ? 1 : 0) == type && seen++ == index) {
                found = AttributeBlock(attribute, start, size);
                return false;
            }
            return true;
        });
        return found;
    }
    for (int32_t m = 0; m < map.pageMaps; ++m) {
        const uint8_t* pages = &map.bytes[kPageCount * m];
        for (int32_t first = 0; first < kPageCount; first += kWordPages) {
            const PageWord w = PageWordAt(pages, m, first);
            const int32_t inWord = CountFlags(w.starts & (type == 0 ? ~w.type1 : w.type1));
            if (index >= inWord) {
                index -= inWord;
                continue;
            }
            for (int32_t p = first; p < first + kWordPages; ++p) {
                if (!StartsBlock(pages, m, p) || (IsType1(pages[p]) ? 1 : 0) != type || index-- > 0) {
                    continue;
                }
                int32_t q = p + 1;
                while (q < kPageCount && pages[q] == pages[p]) {
                    ++q;
                }
                return AttributeBlock(pages[p], m * kMapSpan + static_cast<uint32_t>(p) * kPageSize,
                                      static_cast<uint32_t>(q - p) * kPageSize);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

int64_t CountMemoryBlocks(const CChrImage& image) {
    const std::optional<MapSection> map = ReadMapSection(image);
    if (!map) {
        return 0;
    }
    const AttributeCounts counts = CountAttributeBlocks(*map);
    const int64_t others = map->mode == kTableMode ? TableCount(image, *map, kWindowTableOffsetField) +
                                                         TableCount(image, *map, kExtraBlockTableOffsetField)
                                                   : ReadFixedWindows(image, *map).count;
    return counts.type0 + counts.type1 + others;
}

std::optional<MemoryBlock> FindMemoryBlock(const CChrImage& image, int64_t number) {
    const std::optional<MapSection> map = ReadMapSection(image);
    if (!map || number < 0) {
        return std::nullopt;
    }
    // Most blocks are of type 0: finding one proves it lies within their count.
    if (std::optional<MemoryBlock> block = AttributeBlockOfType(*map, 0, number)) {
        return block;
    }
    const AttributeCounts counts = CountAttributeBlocks(*map);
    number -= counts.type0;
    if (number < counts.type1) {
        return AttributeBlockOfType(*map, 1, number);
    }
    number -= counts.type1;
    if (map->mode == kTableMode) {
        const int64_t windows = TableCount(image, *map, kWindowTableOffsetField);
        if (number < windows) {
            return TableEntry(image, *map, kWindowTableOffsetField, 2, number);
        }
        number -= windows;
        if (number < TableCount(image, *map, kExtraBlockTableOffsetField)) {
            return TableEntry(image, *map, kExtraBlockTableOffsetField, 3, number);
        }
        return std::nullopt;
    }
    const FixedWindows windows = ReadFixedWindows(image, *map);
    if (number >= windows.count) {
        return std::nullopt;
    }
    MemoryBlock block;
    block.type = 2;
    block.start = windows.starts[number];
    block.size = map->mode == kExtentListMode ? kFixedWindowSizeMode0 : kFixedWindowSize;
    return block;
}

}  // namespace kelmora
