/*
 * Produces the memory map section in one of two ways, chosen by whether the description has a
 * "blocks" key. The explicit way copies modes, windows, maps and tables as given. The block way
 * sorts blocks by type into lists and tries the encodings in a fixed order: mode 0, then page
 * maps, then mode 7, failing if none can hold them. Both ways share the Put helpers, which know
 * the layout: a mode byte, 24 bytes of windows or table offsets, then the extent list or page maps
 * from offset 25.
 */
#include <algorithm>

#include "tools/chrtool/SectionBytes.h"
#include "tools/chrtool/Sections.h"

// The memory map is written either as the description spells it out (map mode, windows, page maps,
// extent list, window and extra-block tables), or from a list of memory blocks as a reader numbers
// them, for which the builder picks an encoding that yields exactly those blocks.
namespace chrtool {

namespace {

// One mode byte plus 8 window starts of 3 bytes: 1 + 24 = 25.
constexpr size_t kMapsOffset = 25;
constexpr size_t kPageMapSize = 256;
// The most 7-byte entries that fit in the 256 bytes of the list: 36 * 7 = 252, while 37 would need
// 259.
constexpr size_t kExtentEntries = 36;
// Fills window slots that are not in use, so a real window at this address cannot be told from an
// empty slot.
constexpr uint32_t kUnusedWindow = 0xFFFFFF;
constexpr int kMaxPageMaps = 4;

// Attribute bits of page maps and extent lists.
constexpr uint8_t kWrite0 = 0x01, kRead0 = 0x02, kAutodownload = 0x04, kWriteProtect = 0x08,
                  kABCompare = 0x10, kWrite1 = 0x20, kRead1 = 0x40, kRom1 = 0x80;

struct STableEntry {
    uint8_t attribute;
    uint32_t start;
    uint32_t size;
};

// One entry of the "blocks" list, with its flags already packed into the attribute bits that its
// type uses.
struct SBlock {
    int type;
    uint32_t start;
    uint32_t size;
    uint8_t attribute;  // as in a page map or extent list for types 0 and 1; the window table's for type 2
    bool accessFlags;   // a type-2 block with read or write set
    std::string path;
};

STableEntry ReadTableEntry(const CDescriptionField& entry) {
    entry.ExpectObject({"attribute", "start", "size"});
    return STableEntry{entry.Child("attribute").Byte(), entry.Child("start").Address(),
                       entry.Child("size").Address()};
}

// Writes a count byte and then 7 bytes per entry, so callers must keep a table to 255 entries.
void PutTable(CSectionBytes* section, size_t at, const std::vector<STableEntry>& entries) {
    section->Put8(at, static_cast<uint8_t>(entries.size()));
    for (size_t k = 0; k < entries.size(); ++k) {
        section->Put8(at + 1 + 7 * k, entries[k].attribute);
        section->Put24(at + 2 + 7 * k, entries[k].start);
        section->Put24(at + 5 + 7 * k, entries[k].size);
    }
}

// Writes all 8 slots whatever the number of windows, since offset 25 must stay the start of what
// follows. Just the start addresses are stored; size and access flags have no place here.
void PutWindows(CSectionBytes* section, const std::vector<uint32_t>& windows) {
    for (size_t k = 0; k < 8; ++k) {
        section->Put24(1 + 3 * k, k < windows.size() ? windows[k] : kUnusedWindow);
    }
}

void PutExtents(CSectionBytes* section, const std::vector<STableEntry>& extents) {
    // Keeps the list at a constant length, so that the mode 7 tables can follow at a known offset.
    // It must come before the entries only by habit of layout; the last byte lies beyond the 252
    // that they can use.
    section->Put8(kMapsOffset + kPageMapSize - 1, 0);  // the list's full 256 bytes
    for (size_t k = 0; k < extents.size(); ++k) {
        section->Put8(kMapsOffset + 7 * k, extents[k].attribute);
        section->Put24(kMapsOffset + 7 * k + 1, extents[k].start);
        section->Put24(kMapsOffset + 7 * k + 4, extents[k].size);
    }
}

// Mode 7: the two tables follow the extent list unless the description places them itself.
void PutMode7Tables(CSectionBytes* section, const std::vector<STableEntry>& windowTable,
                    const std::vector<STableEntry>& extraBlocks, const CDescriptionField* field) {
    const size_t windowAt = kMapsOffset + kPageMapSize;
    // The second table starts after the first one's count byte and entries: with two windows, 281
    // + 1 + 14 = 296.
    const size_t extraAt = windowAt + 1 + 7 * windowTable.size();
    uint32_t windowOffset = static_cast<uint32_t>(windowAt);
    uint32_t extraOffset = static_cast<uint32_t>(extraAt);
    if (field != nullptr) {
        // An offset given in the description replaces just the stored pointer; the tables are
        // still written at the computed positions.
        windowOffset = field->Child("windowTableOffset").Address(windowOffset);
        extraOffset = field->Child("extraBlockTableOffset").Address(extraOffset);
    }
    // In this mode bytes 1 to 6 hold the two table offsets, where other modes keep the first two
    // window starts.
    section->Put24(1, windowOffset);
    section->Put24(4, extraOffset);
    PutTable(section, windowAt, windowTable);
    PutTable(section, extraAt, extraBlocks);
}

std::vector<uint8_t> BuildExplicit(const CDescriptionField& field) {
    field.ExpectObject({"mode", "windows", "pageMaps", "extents", "windowTable", "extraBlocks",
                        "windowTableOffset", "extraBlockTableOffset"});
    const uint8_t mode = field.Child("mode").Byte();
    CSectionBytes section(kMapsOffset);
    section.Put8(0, mode);

    const CDescriptionField windows = field.Child("windows");
    std::vector<uint32_t> windowStarts;
    for (size_t k = 0, n = windows.ExpectArray(8); k < n; ++k) {
        windowStarts.push_back(windows.At(k).Address());
    }
    const CDescriptionField extents = field.Child("extents");
    std::vector<STableEntry> extentEntries;
    for (size_t k = 0, n = extents.ExpectArray(kExtentEntries); k < n; ++k) {
        extentEntries.push_back(ReadTableEntry(extents.At(k)));
    }
    std::vector<STableEntry> tables[2];
    const char* tableKeys[2] = {"windowTable", "extraBlocks"};
    for (int t = 0; t < 2; ++t) {
        const CDescriptionField table = field.Child(tableKeys[t]);
        for (size_t k = 0, n = table.ExpectArray(255); k < n; ++k) {
            tables[t].push_back(ReadTableEntry(table.At(k)));
        }
    }
    const CDescriptionField maps = field.Child("pageMaps");
    // Modes 1 to 4 have as many page maps as their number, modes 5 and 6 have one and two, and the
    // remaining modes have none.
    const size_t mapCount = mode >= 1 && mode <= 4 ? mode : mode == 5 || mode == 6 ? mode - 4 : 0;
    // Handled apart from the limit check below to give a message that names the mode.
    if (mapCount == 0 && maps.ExpectArray(kMaxPageMaps) > 0) {
        maps.Fail("map mode " + std::to_string(mode) + " has no page maps");
    }
    maps.ExpectArray(mapCount);
    // Mode 7 must leave before PutWindows, which would overwrite the table offsets.
    if (mode == 7) {
        PutExtents(&section, extentEntries);
        PutMode7Tables(&section, tables[0], tables[1], &field);
        return section.Bytes();
    }
    PutWindows(&section, windowStarts);
    if (mode == 0) {
        PutExtents(&section, extentEntries);
    }
    for (size_t m = 0; m < mapCount; ++m) {
        const size_t mapAt = kMapsOffset + kPageMapSize * m;
        // Written ahead of the contents so that the map takes its full 256 bytes even when the hex
        // data or the runs stop short.
        section.Put8(mapAt + kPageMapSize - 1, 0);
        const CDescriptionField map = maps.At(m);
        if (map.IsObject()) {
            map.ExpectObject({"hex"});
            const std::vector<uint8_t> bytes = map.Child("hex").HexBytes();
            if (bytes.size() > kPageMapSize) {
                map.Child("hex").Fail("a page map is 256 bytes");
            }
            section.PutBytes(mapAt, bytes);
            continue;
        }
        for (size_t r = 0, n = map.ExpectArray(kPageMapSize); r < n; ++r) {
            const CDescriptionField run = map.At(r);
            run.ExpectObject({"page", "pages", "attribute"});
            const size_t page = static_cast<size_t>(run.Child("page").Integer(0, 255, 0));
            const size_t pages = static_cast<size_t>(run.Child("pages").Integer(1, 256, 1));
            // A run may end exactly at the end of the map: page 250 with 6 pages is accepted, with
            // 7 it is refused.
            if (page + pages > kPageMapSize) {
                run.Fail("runs past the end of the page map");
            }
            const uint8_t attribute = run.Child("attribute").Byte();
            // Runs are applied in list order, so a later one wins where two overlap.
            for (size_t p = page; p < page + pages; ++p) {
                section.Put8(mapAt + p, attribute);
            }
        }
    }
    return section.Bytes();
}

// Page maps hold blocks of whole 256-byte pages in the first 4 maps, each within one 64-KiB map,
// numbered by address within their type; a block of a second or later map cannot have ROM1 emulation,
// and two touching blocks with the same attribute would read as one.
bool PagesFit(const std::vector<SBlock>& blocks, std::vector<uint8_t>* maps, size_t* mapCount) {
    // One slot per page of all four maps. The type is wider than a byte so that -1 can mark a free
    // page next to the attributes 0 to 255.
    std::vector<int16_t> pages(kMaxPageMaps * kPageMapSize, -1);
    uint32_t lastStart[2] = {0, 0};
    bool first[2] = {true, true};
    // Starts at 1 because the count becomes the map mode, and the page-map modes begin at 1 even
    // if no block needs a page.
    size_t count = 1;
    for (const SBlock& block : blocks) {
        if (block.type > 1) {
            continue;
        }
        // An empty size must be refused here, as endPage - 1 below relies on at least one page.
        if (block.start % 256 || block.size % 256 || block.size == 0) {
            return false;
        }
        const uint32_t firstPage = block.start / 256, endPage = (block.start + block.size) / 256;
        // The last page is compared, not the end page, so a block may stop at a map boundary.
        // Start 0 with size 0x10000 has last page 255 and passes; start 0xFF00 with size 0x200
        // spans pages 255 and 256 and fails.
        if (endPage > pages.size() || firstPage / 256 != (endPage - 1) / 256) {
            return false;
        }
        // The mask leaves out the ROM1 bit, so a block with ROM1 as its sole flag is refused too.
        if ((block.attribute & 0x7F) == 0 || (firstPage >= 256 && (block.attribute & kRom1))) {
            return false;
        }
        // A page map stores no numbers, so the order within a type has to follow from the
        // addresses. Equal starts are refused as well.
        if (!first[block.type] && block.start <= lastStart[block.type]) {
            return false;
        }
        first[block.type] = false;
        lastStart[block.type] = block.start;
        // A run is maximal: a neighbour with the same attribute would join it. A type-0 attribute is
        // all flags, but a type-1 block reads only bits 5 and 6, so the low bits can tell it apart.
        const int16_t before = firstPage % 256 != 0 ? pages[firstPage - 1] : -1;
        // Neighbours in another map do not count, since no run crosses a map boundary. Checking
        // against the pages placed so far is enough: each contact is seen when the later of the
        // two blocks is placed.
        const int16_t after = endPage % 256 != 0 ? pages[endPage] : -1;
        uint8_t attribute = block.attribute;
        // A type-1 block has three candidates and at most two neighbours, so one candidate is
        // free. Between neighbours 0x40 and 0x41, a block of 0x40 becomes 0x41, still clashes, and
        // ends as 0x42. Type 0 skips the loop and fails below if it clashes.
        for (uint8_t low = 1; block.type == 1 && low <= 2 && (attribute == before || attribute == after);
             ++low) {
            attribute = static_cast<uint8_t>(block.attribute | low);
        }
        if (attribute == before || attribute == after) {
            return false;
        }
        for (uint32_t p = firstPage; p < endPage; ++p) {
            // Catches overlaps, including those between a type-0 and a type-1 block, which the
            // order check cannot see.
            if (pages[p] >= 0) {
                return false;
            }
            pages[p] = attribute;
        }
        // The highest map in use decides, and empty maps below it are still written: a lone block
        // at 0x20000 starts at page 512 and needs 512 / 256 + 1 = 3 maps.
        count = std::max<size_t>(count, firstPage / 256 + 1);
    }
    // The outputs are set only after all checks have passed; on false they are left as they were.
    maps->assign(count * kPageMapSize, 0);
    for (size_t p = 0; p < maps->size(); ++p) {
        (*maps)[p] = pages[p] < 0 ? 0 : static_cast<uint8_t>(pages[p]);
    }
    *mapCount = count;
    return true;
}

std::vector<uint8_t> BuildFromBlocks(const CDescriptionField& field) {
    field.ExpectObject({"blocks"});
    const CDescriptionField list = field.Child("blocks");
    std::vector<SBlock> blocks;
    int lastType = 0;
    for (size_t n = 0, count = list.ExpectArray(100000); n < count; ++n) {
        const CDescriptionField entry = list.At(n);
        entry.ExpectObject({"type", "start", "size", "read", "write", "autodownload", "writeProtect",
                            "abCompare", "rom1Emulation"});
        SBlock block{static_cast<int>(entry.Child("type").Integer(0, 3, 0)),
                     entry.Child("start").Address(),
                     entry.Child("size").Address(),
                     0,
                     false,
                     entry.Path()};
        // Each type goes to its own list or table, so an order that mixes types could not be kept.
        if (block.type < lastType) {
            entry.Child("type").Fail("blocks are numbered type 0 first, then types 1, 2 and 3");
        }
        lastType = block.type;
        const bool read = entry.Child("read").Flag(), write = entry.Child("write").Flag();
        const bool emulation[4] = {entry.Child("autodownload").Flag(), entry.Child("writeProtect").Flag(),
                                   entry.Child("abCompare").Flag(), entry.Child("rom1Emulation").Flag()};
        const bool anyEmulation = emulation[0] || emulation[1] || emulation[2] || emulation[3];
        if (block.type != 0 && anyEmulation) {
            entry.Fail(
                "only blocks of type 0 have autodownload, write protect, A/B compare or ROM1 emulation");
        }
        if (block.type == 0) {
            block.attribute =
                static_cast<uint8_t>((write ? kWrite0 : 0) | (read ? kRead0 : 0) |
                                     (emulation[0] ? kAutodownload : 0) | (emulation[1] ? kWriteProtect : 0) |
                                     (emulation[2] ? kABCompare : 0) | (emulation[3] ? kRom1 : 0));
            if (block.attribute == 0) {
                entry.Fail("a block of type 0 needs at least one flag (an attribute of 0 ends the map)");
            }
        } else if (block.type == 1) {
            block.attribute = static_cast<uint8_t>((write ? kWrite1 : 0) | (read ? kRead1 : 0));
            if (block.attribute == 0) {
                entry.Fail("a block of type 1 is readable or writable");
            }
        } else if (block.type == 2) {
            // The window table has its own bit meanings, in which 0x02 is read and 0x01 is write
            // for type 2.
            block.attribute = static_cast<uint8_t>((write ? 0x01 : 0) | (read ? 0x02 : 0));
            block.accessFlags = block.attribute != 0;
        } else if (read || write) {
            entry.Fail("blocks of type 3 have no access flags");
        }
        blocks.push_back(block);
    }

    std::vector<STableEntry> lowBlocks, windows, extra;
    // With no type-2 blocks both size conditions stay true, and mode 0 is then tried first.
    bool windows2048 = true, windows1024 = true, windowFlags = false;
    for (const SBlock& block : blocks) {
        const STableEntry entry{block.attribute, block.start, block.size};
        if (block.type <= 1) {
            lowBlocks.push_back(entry);
        } else if (block.type == 2) {
            windows.push_back(entry);
            // A window at the unused marker would vanish from the fixed slots, so it rules them
            // out and leaves mode 7, whose table has an explicit count.
            windows2048 = windows2048 && block.size == 2048 && block.start != kUnusedWindow;
            windows1024 = windows1024 && block.size == 1024 && block.start != kUnusedWindow;
            windowFlags = windowFlags || block.accessFlags;
        } else {
            extra.push_back(entry);
        }
    }
    std::vector<uint32_t> windowStarts;
    for (const STableEntry& window : windows) {
        windowStarts.push_back(window.start);
    }
    // The 8 fixed slots store nothing but start addresses, so access flags, extra blocks or a
    // ninth window call for the tables of mode 7.
    const bool fixedWindows = windows.size() <= 8 && !windowFlags && extra.empty();
    const bool listFits = lowBlocks.size() <= kExtentEntries;
    CSectionBytes section(kMapsOffset);
    // Map mode 0: extent list and 2-KiB windows.
    if (fixedWindows && windows2048 && listFits) {
        section.Put8(0, 0);
        PutWindows(&section, windowStarts);
        PutExtents(&section, lowBlocks);
        return section.Bytes();
    }
    // Map modes 1 to 4: page maps and 1-KiB windows.
    std::vector<uint8_t> maps;
    size_t mapCount = 0;
    // Page maps are tried before mode 7 even for a short list. If PagesFit refuses, the blocks can
    // still go to mode 7.
    if (fixedWindows && windows1024 && PagesFit(blocks, &maps, &mapCount)) {
        // The number of maps, 1 to 4, is itself the mode number.
        section.Put8(0, static_cast<uint8_t>(mapCount));
        PutWindows(&section, windowStarts);
        section.PutBytes(kMapsOffset, maps);
        return section.Bytes();
    }
    // Map mode 7: extent list, window table and extra-block table.
    if (listFits && windows.size() <= 255 && extra.size() <= 255) {
        section.Put8(0, 7);
        PutExtents(&section, lowBlocks);
        PutMode7Tables(&section, windows, extra, nullptr);
        return section.Bytes();
    }
    // No return follows, so Fail must not come back to this point.
    list.Fail(
        "these blocks fit no map mode: more than 36 blocks of types 0 and 1 need page maps (whole "
        "256-byte pages below 0x40000, within one 64-KiB map each, ascending within a type), with "
        "at most 8 windows of 1024 bytes");
}

}  // namespace

std::vector<uint8_t> BuildMemoryMapSection(const CDescriptionField& field, const CBuildContext&) {
    // The two forms do not mix: BuildFromBlocks accepts no other key beside "blocks".
    if (field.Has("blocks")) {
        return BuildFromBlocks(field);
    }
    return BuildExplicit(field);
}

}  // namespace chrtool
