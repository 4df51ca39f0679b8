/*
 * Fills the ROM image, the RAM image and the page buffers with patterns computed from the offset,
 * so the bytes a request returns tell which store served it. Build lays out the memory before a
 * fixture test and can be called again for another layout. The tests then place pages with
 * SetPage, go through ReadMemory and WriteMemory, and use the direct, RAM and page accessors to
 * look at one store at a time. A table of requests covers address resolution, a two-thread test
 * covers shared RAM, and a separate table covers ParseHexField.
 */
#include "tarvik/EmulatedMemory.h"
#include "tarvik/NumberText.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

// ROM 0x0000..0x1FFF and RAM 0x2000..0x2FFF, the defaults of the window, each image holding a
// pattern that differs from the page buffers' patterns, so every byte shows where it came from.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { Build(0x0000, 0x1FFF, 0x2000, 0x2FFF); }

    // Reset comes first so that page settings and images of an earlier layout do not carry over
    // into the new one. A failed ASSERT in here leaves Build alone; a test that called it directly
    // carries on with a half-filled memory.
    void Build(uint32_t romStart, uint32_t romEnd, uint32_t ramStart, uint32_t ramEnd) {
        memory.Reset();
        memory.AllocateImages({romStart, romEnd, ramStart, ramEnd});
        std::vector<uint8_t> rom(memory.RomSize());
        for (size_t i = 0; i < rom.size(); ++i) {
            rom[i] = RomByte(i);
        }
        // An empty request is expected to be refused, as the EmptyRequest case shows, so a layout
        // without a ROM image must skip the write or the ASSERT would fail.
        if (!rom.empty()) {
            ASSERT_TRUE(memory.WriteDirect(romStart, static_cast<uint32_t>(rom.size()), rom.data()));
        }
        std::vector<uint8_t> ram(memory.RamSize());
        for (size_t i = 0; i < ram.size(); ++i) {
            ram[i] = RamPattern(i);
        }
        // RAM is filled by offset, not by address. Where the ranges overlap an address resolves
        // into ROM, and the RAM pattern would overwrite ROM's.
        if (!ram.empty()) {
            ASSERT_TRUE(memory.WriteRam(0, ram.size(), ram.data()));
        }
        // The pages get their patterns while still disabled, so the tests start with unshadowed
        // images and can enable a page whose contents are already known.
        for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
            std::array<uint8_t, EmulatedMemory::kPageSize> page;
            for (size_t i = 0; i < page.size(); ++i) {
                page[i] = PageByte(n, i);
            }
            ASSERT_TRUE(memory.WritePage(n, page.data()));
        }
    }

    // The images and pages as they hold the bytes, read past the pages.
    uint8_t RomAt(size_t offset) const {
        // The preset byte gives a failed read a fixed result instead of an indeterminate one; the
        // failure itself is reported by the EXPECT.
        uint8_t byte = 0xEE;
        EXPECT_TRUE(memory.ReadDirect(memory.RomStart() + static_cast<uint32_t>(offset), 1, &byte));
        return byte;
    }
    uint8_t RamAt(size_t offset) const {
        uint8_t byte = 0xEE;
        EXPECT_TRUE(memory.ReadRam(offset, 1, &byte));
        return byte;
    }
    // ReadPage hands over a whole page, so this copies kPageSize bytes to return one. The offset
    // must be below kPageSize, since the array index is not checked.
    uint8_t PageAt(int n, size_t offset) const {
        std::array<uint8_t, EmulatedMemory::kPageSize> page{};
        EXPECT_TRUE(memory.ReadPage(n, page.data()));
        return page[offset];
    }

    // Seven is odd, so 256 consecutive offsets give 256 different bytes, and then the pattern
    // repeats: RomByte(0x100) is 0x701 cut to 0x01, the same as RomByte(0). Two offsets a multiple
    // of 0x100 apart cannot be told from each other.
    static uint8_t RomByte(size_t offset) { return static_cast<uint8_t>(offset * 7 + 1); }
    // Values run from 0x80 to 0xBF and repeat after 64 bytes; offset 0xFFC gives 0x80 | 0x3C =
    // 0xBC.
    static uint8_t RamPattern(size_t offset) { return static_cast<uint8_t>(0x80 | (offset & 0x3F)); }
    // The page number picks the top two bits: page 1 holds 0x40 to 0x7F and page 3 holds 0xC0 to
    // 0xFF. Page 2 gives the same values as RamPattern, so a test that must tell a page from RAM
    // needs another page.
    static uint8_t PageByte(int page, size_t offset) {
        return static_cast<uint8_t>(0x40 * page + (offset & 0x3F));
    }

    // Bit 0 alone enables the page without copying ROM into it, so the pattern written by Build
    // stays visible.
    void EnablePage(int n, uint32_t address) { memory.SetPage(n, address, 0x01); }

    // Reads by address with enabled pages in effect, unlike RomAt and RamAt. The address goes into
    // the failure message, because many tests call this more than once.
    std::vector<uint8_t> Read(uint32_t address, uint32_t count) {
        std::vector<uint8_t> bytes(count, 0xEE);
        EXPECT_TRUE(memory.ReadMemory(address, count, bytes.data())) << std::hex << address;
        return bytes;
    }

    EmulatedMemory memory;
};

// Where a request resolves: into ROM or RAM at an offset, or nowhere.
enum class Image { None, Rom, Ram };
// The offset counts from the start of the image, not from address 0, and is unused when the image
// is None.
struct ResolveCase {
    const char* name;
    uint32_t address;
    uint32_t count;
    Image image;
    size_t offset;
};

class ResolveTest : public MemoryTest, public ::testing::WithParamInterface<ResolveCase> {};

// Resolves, ReadDirect and ReadMemory must agree on each case. A count of 0, or of 0x10000 and
// above, gets a one-byte buffer: those cases have to be refused before a byte is copied, so no
// larger buffer is needed.
TEST_P(ResolveTest, ResolvesIntoTheRightImageOrNowhere) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(memory.Resolves(c.address, c.count), c.image != Image::None);
    // The ROM and RAM patterns differ, so the first byte shows the image and the offset.
    std::vector<uint8_t> bytes(c.count > 0 && c.count < 0x10000 ? c.count : 1, 0xFF);
    const std::vector<uint8_t> before = bytes;
    EXPECT_EQ(memory.ReadDirect(c.address, c.count, bytes.data()), c.image != Image::None);
    switch (c.image) {
        case Image::None:
            break;
        case Image::Rom:
            EXPECT_EQ(bytes[0], RomByte(c.offset));
            // The last byte is checked too, so a copy that starts in the right place but stops
            // short is noticed.
            EXPECT_EQ(bytes.back(), RomByte(c.offset + c.count - 1));
            break;
        case Image::Ram:
            EXPECT_EQ(bytes[0], RamPattern(c.offset));
            EXPECT_EQ(bytes.back(), RamPattern(c.offset + c.count - 1));
            break;
    }
    EXPECT_EQ(memory.ReadMemory(c.address, c.count, bytes.data()), c.image != Image::None);
    // A request that does not resolve copies nothing, in either direction.
    if (c.image == Image::None) {
        EXPECT_EQ(bytes, before);
        // A snapshot of all of ROM exposes a write that slipped through. HugeCountWrapsIntoRom is
        // the reason: 0x10 + 0xFFFFFFFF - 1 wraps to 0x0E, which looks like a ROM address. Reading
        // from address 0 relies on the default layout.
        std::vector<uint8_t> rom(memory.RomSize());
        ASSERT_TRUE(memory.ReadDirect(0, static_cast<uint32_t>(rom.size()), rom.data()));
        EXPECT_FALSE(memory.WriteMemory(c.address, c.count, bytes.data()));
        EXPECT_FALSE(memory.WriteDirect(c.address, c.count, bytes.data()));
        std::vector<uint8_t> after(rom.size());
        ASSERT_TRUE(memory.ReadDirect(0, static_cast<uint32_t>(after.size()), after.data()));
        EXPECT_EQ(after, rom);
    }
}

// A request must lie in one image as a whole. 0x1FC0 + 64 - 1 is 0x1FFF, the last ROM byte, and is
// accepted; from 0x1FC1 the last byte would be 0x2000, which is refused although RAM begins there.
// The case names become test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ResolveTest,
    ::testing::Values(ResolveCase{"LastSixtyFourRomBytes", 0x1FC0, 64, Image::Rom, 0x1FC0},
                      ResolveCase{"OneBytePastRomEnd", 0x1FC1, 64, Image::None, 0},
                      ResolveCase{"FirstRomByte", 0x0000, 1, Image::Rom, 0},
                      ResolveCase{"StraddlesAdjacentRomAndRam", 0x1FF0, 32, Image::None, 0},
                      ResolveCase{"FirstRamByte", 0x2000, 1, Image::Ram, 0},
                      ResolveCase{"LastFourRamBytes", 0x2FFC, 4, Image::Ram, 0xFFC},
                      ResolveCase{"PastRamEnd", 0x2FFF, 2, Image::None, 0},
                      ResolveCase{"AboveBothRanges", 0x8000, 1, Image::None, 0},
                      ResolveCase{"EmptyRequest", 0x0100, 0, Image::None, 0},
                      // Without care the last address wraps to 0x0F, inside ROM 0..0x1FFF.
                      ResolveCase{"WrapsPastTopOfAddressSpace", 0xFFFFFFF0, 0x20, Image::None, 0},
                      ResolveCase{"HugeCountWrapsIntoRom", 0x0010, 0xFFFFFFFF, Image::None, 0}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

// Addresses 0x1000 to 0x1FFF belong to both ranges here. At 0x1800 ROM holds 0x01 and RAM holds
// 0x80, so the first byte shows which image won; 0x2000 lies past ROM and maps to RAM offset
// 0x2000 - 0x1000.
TEST_F(MemoryTest, OverlappingRangesResolveIntoRom) {
    Build(0x0000, 0x1FFF, 0x1000, 0x2FFF);
    uint8_t bytes[4] = {};
    ASSERT_TRUE(memory.ReadDirect(0x1800, 4, bytes));
    EXPECT_EQ(bytes[0], RomByte(0x1800));
    ASSERT_TRUE(memory.ReadDirect(0x2000, 4, bytes));
    EXPECT_EQ(bytes[0], RamPattern(0x1000));
    // The generators address RAM itself, wherever ROM lies.
    EXPECT_EQ(memory.RamOffset(0x1800, 4), 0x800);
}

// The result is signed because -1 stands for a refusal and 0 is a valid offset. Four bytes from
// 0x2FFC end at 0x2FFF and fit; from 0x2FFD they would end at 0x3000.
TEST_F(MemoryTest, RamOffsetOnlyForRequestsWhollyInRam) {
    EXPECT_EQ(memory.RamOffset(0x2000, 1), 0);
    EXPECT_EQ(memory.RamOffset(0x2FFC, 4), 0xFFC);
    EXPECT_EQ(memory.RamOffset(0x2FFD, 4), -1);
    EXPECT_EQ(memory.RamOffset(0x1FFF, 2), -1);
    EXPECT_EQ(memory.RamOffset(0x0100, 1), -1);  // ROM
    EXPECT_EQ(memory.RamOffset(0x2000, 0), -1);
    memory.AllocateImages({0, 0, 0, 0xFFF});  // with RAM at 0, a wrapping request must not land at its start
    // The last address, 0xFFFFFFFE + 4 - 1, wraps to 0x00000001, which is inside RAM 0..0xFFF. A
    // check of the end address alone would accept it.
    EXPECT_EQ(memory.RamOffset(0xFFFFFFFE, 4), -1);
}

// A range gives an image when its end lies above its start. Equal ends, which an inclusive count
// would take for one byte, and reversed ends both give size 0, and all access to them is refused.
TEST_F(MemoryTest, RangeWithoutImage) {
    struct {
        uint32_t start;
        uint32_t end;
    } const ranges[] = {{0x0100, 0x0100}, {0x0000, 0x0000}, {0x2000, 0x1000}};
    for (const auto& range : ranges) {
        Build(range.start, range.end, range.start, range.end);
        SCOPED_TRACE(range.start);
        EXPECT_EQ(memory.RomSize(), 0u);
        EXPECT_EQ(memory.RamSize(), 0u);
        uint8_t byte = 0xFF;
        EXPECT_FALSE(memory.ReadMemory(range.start, 1, &byte));
        EXPECT_FALSE(memory.WriteMemory(range.end, 1, &byte));
        EXPECT_FALSE(memory.Resolves(range.start, 1));
        EXPECT_FALSE(memory.ReadRam(0, 1, &byte));
        EXPECT_EQ(memory.RamOffset(range.start, 1), -1);
    }
}

TEST_F(MemoryTest, ImagesAreZeroFilledAndSizedInclusively) {
    // A separate object is used because the fixture's memory already holds patterns. The end
    // address belongs to the range: 0xFFFF - 0x8000 + 1 is 0x8000 bytes.
    EmulatedMemory fresh;
    fresh.AllocateImages({0x8000, 0xFFFF, 0x2000, 0x2FFF});
    ASSERT_EQ(fresh.RomSize(), 0x8000u);
    ASSERT_EQ(fresh.RamSize(), 0x1000u);
    // The 0xEE fill makes sure the zeros come from the image and not from the buffer.
    std::vector<uint8_t> bytes(0x40, 0xEE);
    ASSERT_TRUE(fresh.ReadMemory(0xFFC0, 0x40, bytes.data()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(0x40, 0));
}

TEST_F(MemoryTest, PlainReadsAndWritesWithoutPages) {
    const std::vector<uint8_t> rom = Read(0x0100, 4);
    EXPECT_EQ(rom, (std::vector<uint8_t>{RomByte(0x100), RomByte(0x101), RomByte(0x102), RomByte(0x103)}));
    const uint8_t value[] = {0x12, 0x34};
    // 0x2FFE - 0x2000 is RAM offset 0xFFE, so the two bytes fill RAM up to its last one.
    ASSERT_TRUE(memory.WriteMemory(0x2FFE, 2, value));
    EXPECT_EQ(RamAt(0xFFE), 0x12);
    EXPECT_EQ(RamAt(0xFFF), 0x34);
    ASSERT_TRUE(memory.WriteMemory(0x1FFF, 1, value));  // ROM is an ordinary writable image
    EXPECT_EQ(RomAt(0x1FFF), 0x12);
}

TEST_F(MemoryTest, ReadAcrossThePageStartGivesRomThenPage) {
    EnablePage(0, 0x1000);
    // The request covers 0x0FE0 to 0x101F. The first 32 bytes lie below the page, and byte 32 is
    // page offset 0.
    const std::vector<uint8_t> bytes = Read(0x0FE0, 64);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bytes[i], RomByte(0x0FE0 + i)) << i;
        EXPECT_EQ(bytes[32 + i], PageByte(0, i)) << i;
    }
}

TEST_F(MemoryTest, ReadAcrossThePageEndGivesPageThenRom) {
    EnablePage(2, 0x1000);
    // The page covers 0x1000 to 0x11FF, so 0x11E0 is page offset 0x1E0 with 32 bytes left. The
    // other 32 come from ROM at 0x1200, its own address, not from where the page began.
    const std::vector<uint8_t> bytes = Read(0x11E0, 64);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bytes[i], PageByte(2, 0x1E0 + i)) << i;
        EXPECT_EQ(bytes[32 + i], RomByte(0x1200 + i)) << i;
    }
}

TEST_F(MemoryTest, WriteInsideAPageChangesThePageOnly) {
    EnablePage(0, 0x1000);
    const uint8_t value = 0xA5;
    ASSERT_TRUE(memory.WriteMemory(0x1005, 1, &value));
    EXPECT_EQ(PageAt(0, 5), 0xA5);
    // RomAt reads past the pages, so this sees the ROM byte underneath the page, which has to be
    // untouched.
    EXPECT_EQ(RomAt(0x1005), RomByte(0x1005));
}

TEST_F(MemoryTest, WriteAcrossThePageStartSplitsBetweenRomAndPage) {
    EnablePage(1, 0x1000);
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0xC0 + i);
    }
    ASSERT_TRUE(memory.WriteMemory(0x0FE0, 64, bytes.data()));
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(RomAt(0x0FE0 + i), bytes[i]) << i;
        EXPECT_EQ(PageAt(1, i), bytes[32 + i]) << i;
        // The ROM bytes covered by the page must keep their pattern; a write that went to both
        // stores would pass the two checks above.
        EXPECT_EQ(RomAt(0x1000 + i), RomByte(0x1000 + i)) << i;
    }
    // This is the first page byte after the request's end at 0x101F, and it shows that the page
    // part did not run on.
    EXPECT_EQ(PageAt(1, 32), PageByte(1, 32));
}

TEST_F(MemoryTest, DisabledPagesAndRamAreNotShadowed) {
    memory.SetPage(0, 0x1000, 0x00);  // present but not enabled
    EnablePage(1, 0x2000);            // over RAM
    // ROM holds 0x01 here against 0x00 in page 0, and RAM starts with 0x80 against 0x40 in page 1,
    // so shadowing in either place would change the byte. An enabled page has no effect over RAM.
    EXPECT_EQ(Read(0x1000, 1)[0], RomByte(0x1000));
    EXPECT_EQ(Read(0x2000, 1)[0], RamAt(0));
}

TEST_F(MemoryTest, LowestNumberedPageWinsWhereRunsStartTogether) {
    // The higher number is enabled first, so neither the order of the calls nor the last call can
    // explain why page 1 wins.
    EnablePage(3, 0x1000);
    EnablePage(1, 0x1000);
    const std::vector<uint8_t> bytes = Read(0x1010, 16);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], PageByte(1, 0x10 + i)) << i;
    }
}

TEST_F(MemoryTest, RunOfTheFirstPageReachedCoversTheRestOfTheRequest) {
    // Page 2's run starts first and reaches the last address, so page 0 is never consulted.
    EnablePage(0, 0x1000);
    // Page 2 covers 0x0FF0 to 0x11EF and the request ends at 0x101F. At 0x1000 page 2 gives 0x90,
    // its offset 0x10, where page 0 would give 0x00: the earlier start counts before the lower
    // number.
    EnablePage(2, 0x0FF0);
    const std::vector<uint8_t> bytes = Read(0x0FE0, 64);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], RomByte(0x0FE0 + i)) << i;
    }
    for (size_t i = 16; i < 64; ++i) {
        EXPECT_EQ(bytes[i], PageByte(2, i - 16)) << i;
    }
}

TEST_F(MemoryTest, PagesAtTheTopOfTheAddressSpaceStayInTheirBuffers) {
    Build(0xFFFFE000, 0xFFFFFFFF, 0x2000, 0x2FFF);
    EnablePage(0, 0xFFFFFF80);  // covers 0xFFFFFF80..0xFFFFFFFF only: 128 bytes, never wrapping
    const std::vector<uint8_t> tail = Read(0xFFFFFFC0, 64);
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(tail[i], PageByte(0, 0x40 + i)) << i;
    }
    // The request ends exactly at 0xFFFFFFFF, so address plus count is 0 in 32 bits and must not
    // be taken for a wrap. Its start is ROM offset 0x1F40, and 0x40 bytes on the page begins.
    const std::vector<uint8_t> across = Read(0xFFFFFF40, 0xC0);
    for (size_t i = 0; i < 0x40; ++i) {
        EXPECT_EQ(across[i], RomByte(0x1F40 + i)) << i;
    }
    for (size_t i = 0x40; i < 0xC0; ++i) {
        EXPECT_EQ(across[i], PageByte(0, i - 0x40)) << i;
    }
}

TEST_F(MemoryTest, SetPageCopiesRomAndSetsTheFlags) {
    // Bit 1 copies ROM from the given address into the page and bit 0 enables it; 0x03 does both.
    memory.SetPage(0, 0x0100, 0x03);
    EXPECT_EQ(memory.GetPageAddress(0), 0x0100u);
    EXPECT_EQ(memory.GetPageEnabled(0), 1);
    for (size_t i = 0; i < EmulatedMemory::kPageSize; ++i) {
        ASSERT_EQ(PageAt(0, i), RomByte(0x100 + i)) << i;
    }
    // Bit 0 alone moves and enables the page and keeps its contents.
    memory.SetPage(0, 0x0400, 0x01);
    EXPECT_EQ(memory.GetPageAddress(0), 0x0400u);
    EXPECT_EQ(memory.GetPageEnabled(0), 1);
    EXPECT_EQ(PageAt(0, 0), RomByte(0x100));
    memory.SetPage(0, 0x0400, 0x00);
    EXPECT_EQ(memory.GetPageEnabled(0), 0);
}

TEST_F(MemoryTest, SetPageNearRomEndFillsTheRestWithZero) {
    // The page would span 0x1F00 to 0x20FF. RAM begins at 0x2000, yet its bytes must not appear in
    // the second half, which is filled with zeros. Without bit 0 the copy leaves the page
    // disabled.
    memory.SetPage(1, 0x1F00, 0x02);  // 256 bytes of ROM remain
    EXPECT_EQ(memory.GetPageEnabled(1), 0);
    for (size_t i = 0; i < 0x100; ++i) {
        ASSERT_EQ(PageAt(1, i), RomByte(0x1F00 + i)) << i;
    }
    for (size_t i = 0x100; i < EmulatedMemory::kPageSize; ++i) {
        ASSERT_EQ(PageAt(1, i), 0) << i;
    }
}

TEST_F(MemoryTest, SetPageWithoutRomImageGivesAZeroPage) {
    memory.Reset();
    // The page is filled after Reset, so the zeros found later must come from SetPage and not from
    // Reset.
    const std::vector<uint8_t> filled(EmulatedMemory::kPageSize, 0x5A);
    ASSERT_TRUE(memory.WritePage(2, filled.data()));
    memory.SetPage(2, 0x0000, 0x03);
    EXPECT_EQ(memory.GetPageEnabled(2), 1);
    std::vector<uint8_t> page(EmulatedMemory::kPageSize, 0xEE);
    ASSERT_TRUE(memory.ReadPage(2, page.data()));
    EXPECT_EQ(page, std::vector<uint8_t>(EmulatedMemory::kPageSize, 0));
}

TEST_F(MemoryTest, SetPageWithABadIndexChangesNothing) {
    // One index below and one above the valid range are tried. The valid pages must still be as
    // Build left them, disabled and at address 0.
    memory.SetPage(-1, 0x0100, 0x03);
    memory.SetPage(EmulatedMemory::kPageCount, 0x0100, 0x03);
    for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
        EXPECT_EQ(memory.GetPageEnabled(n), 0);
        EXPECT_EQ(memory.GetPageAddress(n), 0u);
    }
}

TEST_F(MemoryTest, ResetClearsEverythingAndTheNextImagesReadZero) {
    const uint8_t value = 0x77;
    ASSERT_TRUE(memory.WriteMemory(0x2000, 1, &value));
    // Page 3 is moved, enabled and loaded from ROM, so its address, its flag and its contents all
    // have something for Reset to clear.
    memory.SetPage(3, 0x0200, 0x03);
    memory.Reset();
    EXPECT_EQ(memory.RomSize() + memory.RamSize(), 0u);
    // The OR is 0 exactly when all four bounds are 0.
    EXPECT_EQ(memory.RomStart() | memory.RomEnd() | memory.RamStart() | memory.RamEnd(), 0u);
    for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
        EXPECT_EQ(memory.GetPageEnabled(n), 0);
        EXPECT_EQ(memory.GetPageAddress(n), 0u);
        std::vector<uint8_t> page(EmulatedMemory::kPageSize, 0xEE);
        ASSERT_TRUE(memory.ReadPage(n, page.data()));
        EXPECT_EQ(page, std::vector<uint8_t>(EmulatedMemory::kPageSize, 0)) << n;
    }
    uint8_t byte = 0xFF;
    EXPECT_FALSE(memory.ReadMemory(0x0000, 1, &byte));

    // The same layout is allocated again, so an old byte that survived, such as 0x77 at 0x2000 or
    // the ROM pattern at 0x0200, would be read back here.
    memory.AllocateImages({0, 0x1FFF, 0x2000, 0x2FFF});
    EXPECT_EQ(Read(0x2000, 1)[0], 0);
    EXPECT_EQ(Read(0x0200, 64), std::vector<uint8_t>(64, 0));
}

// The generator thread writes RAM while the session thread reads it: every read sees a whole value
// as one write left it, never half of one and half of another.
TEST_F(MemoryTest, ConcurrentRamWritesAndReadsSeeWholeValues) {
    // The RAM pattern has four different bytes at this place, and a read before the first write
    // would count as torn. Four equal bytes prevent that.
    const uint8_t start[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(memory.WriteMemory(0x2100, 4, start));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < 20000; ++i) {
            // The value repeats after 256 steps, which does no harm: the reader compares the four
            // bytes with one another and not with a counter.
            const uint8_t value = static_cast<uint8_t>(i);
            const uint8_t word[4] = {value, value, value, value};
            memory.WriteMemory(0x2100, 4, word);
        }
        done = true;
    });
    int torn = 0;
    while (!done.load()) {
        uint8_t word[4] = {};
        ASSERT_TRUE(memory.ReadMemory(0x2100, 4, word));
        torn += (word[0] != word[1] || word[1] != word[2] || word[2] != word[3]) ? 1 : 0;
        // Second way into the same RAM, by offset instead of by address: 0x2100 gives offset
        // 0x100. It has to exclude the writer just as ReadMemory does.
        int64_t offset = memory.RamOffset(0x2100, 4);
        ASSERT_TRUE(memory.ReadRam(static_cast<size_t>(offset), 4, word));
        torn += (word[0] != word[3]) ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

struct HexCase {
    const char* text;
    uint32_t value;
};

// There is no error result: the value is that of the leading hex digits, and 0 if there are none.
// Blanks and one 0x prefix are skipped first, and "12zz" stops at the z with 0x12. A sign counts
// as no digit, so "-1" gives 0 where strtoul would give a huge number.
TEST(ParseHexField, FollowsTheRangeFieldRule) {
    const HexCase cases[] = {
        {"", 0},
        {"0x", 0},
        {"0", 0},
        {"1FFF", 0x1FFF},
        {"0x00001FFF", 0x1FFF},
        {"0X2000", 0x2000},
        {"002fff", 0x2FFF},
        {"12zz", 0x12},
        {"zz", 0},
        {"x12", 0},
        {"-1", 0},
        {"0x-1", 0},
        {"  8000", 0x8000},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"123456789", 0x23456789},  // over-long: the low 32 bits
        {"0x123456789ABC", 0x56789ABC},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(ParseHexField(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace tarvik
