#include "kelmora/src/MemoryMap.h"

#include <array>
#include <optional>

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

uint32_t BigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// A block of types 0 or 1 from its attribute byte: type 1 when bit 5 or 6 is set, and then only those
// two bits mean anything.
MemoryBlock AttributeBlock(uint8_t attribute, uint32_t start, uint32_t size) {
    MemoryBlock block;
    block.start = start;
    block.size = size;
    if (attribute & kType1Bits) {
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

// Map and list bytes beyond the end of the image count as 0.
std::array<uint8_t, 256> ReadPadded(const CChrImage& image, Offset offset) {
    std::array<uint8_t, 256> bytes{};
    image.ReadSome(offset, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

void AddPageMapRuns(const CChrImage& image, Offset section, int32_t maps, std::vector<MemoryBlock>* blocks) {
    for (int32_t m = 0; m < maps; ++m) {
        const std::array<uint8_t, 256> map = ReadPadded(image, section + kMapsOffset + kPageCount * m);
        int32_t p = 0;
        while (p < kPageCount) {
            const uint8_t attribute = map[p];
            int32_t q = p + 1;
            while (q < kPageCount && map[q] == attribute) {
                ++q;
            }
            const bool isBlock =
                (attribute & kAccessBits) != 0 && (m == 0 || (attribute & kNoBlockInLaterMaps) == 0);
            if (isBlock) {
                const uint32_t start = m * kMapSpan + static_cast<uint32_t>(p) * kPageSize;
                blocks->push_back(AttributeBlock(attribute, start, static_cast<uint32_t>(q - p) * kPageSize));
            }
            p = q;
        }
    }
}

void AddExtentList(const CChrImage& image, Offset section, std::vector<MemoryBlock>* blocks) {
    const std::array<uint8_t, 256> list = ReadPadded(image, section + kMapsOffset);
    for (int32_t entry = 0; entry + kExtentEntrySize <= kExtentListSize; entry += kExtentEntrySize) {
        const uint8_t attribute = list[entry];
        if (attribute == 0) {
            break;
        }
        blocks->push_back(
            AttributeBlock(attribute, BigEndian(&list[entry + 1], 3), BigEndian(&list[entry + 4], 3)));
    }
}

void AddFixedWindows(const CChrImage& image, Offset section, uint8_t mode, std::vector<MemoryBlock>* blocks) {
    uint8_t slots[3 * kWindowSlotCount];
    if (!image.Read(section + kWindowSlotsOffset, slots, sizeof slots)) {
        return;
    }
    // Unused slots are left out of the numbering, so window block k is the k-th slot in use.
    for (int32_t k = 0; k < kWindowSlotCount; ++k) {
        const uint32_t start = BigEndian(&slots[3 * k], 3);
        if (start == kUnusedWindowSlot) {
            continue;
        }
        MemoryBlock block;
        block.type = 2;
        block.start = start;
        block.size = mode == kExtentListMode ? kFixedWindowSizeMode0 : kFixedWindowSize;
        blocks->push_back(block);
    }
}

// A table of 7-byte entries (count byte first) at the section start plus the 24-bit offset held at
// offsetField. Window entries carry read and write access in bits 1 and 0; extra-block entries none.
void AddTable(const CChrImage& image, Offset section, int32_t offsetField, int32_t type,
              std::vector<MemoryBlock>* blocks) {
    const std::optional<uint32_t> tableOffset = image.Unsigned(section + offsetField, 3);
    if (!tableOffset) {
        return;
    }
    const Offset table = section + *tableOffset;
    const std::optional<uint32_t> count = image.Unsigned(table, 1);
    if (!count) {
        return;
    }
    for (uint32_t k = 0; k < *count; ++k) {
        MemoryBlock block;
        block.type = type;
        uint8_t entry[kTableEntrySize];
        if (image.Read(table + 1 + Offset{kTableEntrySize} * k, entry, kTableEntrySize)) {
            block.start = BigEndian(&entry[1], 3);
            block.size = BigEndian(&entry[4], 3);
            if (type == 2) {
                block.write = (entry[0] & 0x01) != 0;
                block.read = (entry[0] & 0x02) != 0;
            }
        } else {
            block.known = false;
        }
        blocks->push_back(block);
    }
}

}  // namespace

std::vector<MemoryBlock> DeriveMemoryBlocks(const CChrImage& image) {
    std::vector<MemoryBlock> blocks;
    const std::optional<Offset> section = image.FindSection(kMemoryMapSection);
    if (!section) {
        return blocks;
    }
    const std::optional<uint32_t> modeByte = image.Unsigned(*section, 1);
    if (!modeByte || *modeByte >= kFirstInvalidMode) {
        return blocks;
    }
    const uint8_t mode = static_cast<uint8_t>(*modeByte);

    std::vector<MemoryBlock> attributeBlocks;
    if (mode == kExtentListMode || mode == kTableMode) {
        AddExtentList(image, *section, &attributeBlocks);
    } else {
        AddPageMapRuns(image, *section, mode <= 4 ? mode : mode - 4, &attributeBlocks);
    }
    // Types 0 and 1 come from the same walk; the numbering puts every type-0 block first.
    for (int32_t type = 0; type <= 1; ++type) {
        for (const MemoryBlock& block : attributeBlocks) {
            if (block.type == type) {
                blocks.push_back(block);
            }
        }
    }
    if (mode == kTableMode) {
        AddTable(image, *section, kWindowTableOffsetField, 2, &blocks);
        AddTable(image, *section, kExtraBlockTableOffsetField, 3, &blocks);
    } else {
        AddFixedWindows(image, *section, mode, &blocks);
    }
    return blocks;
}

}  // namespace kelmora
