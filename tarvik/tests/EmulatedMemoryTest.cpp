#include "tarvik/EmulatedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarvik {
namespace {

// ROM 0x0000..0x1FFF and RAM 0x2000..0x2FFF, the defaults of the window, each image holding a
// pattern that differs from the page buffers' patterns, so every byte shows where it came from.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { Build(0x0000, 0x1FFF, 0x2000, 0x2FFF); }

    void Build(uint32_t romStart, uint32_t romEnd, uint32_t ramStart, uint32_t ramEnd) {
        memory.Reset();
        memory.RomStart = romStart;
        memory.RomEnd = romEnd;
        memory.RamStart = ramStart;
        memory.RamEnd = ramEnd;
        memory.AllocateImages();
        for (size_t i = 0; i < memory.RomSize(); ++i) {
            memory.Rom[i] = RomByte(i);
        }
        for (size_t i = 0; i < memory.RamSize(); ++i) {
            memory.Ram[i] = static_cast<uint8_t>(0x80 | (i & 0x3F));
        }
        for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
            for (size_t i = 0; i < EmulatedMemory::kPageSize; ++i) {
                memory.PageData[n][i] = PageByte(n, i);
            }
        }
    }

    static uint8_t RomByte(size_t offset) { return static_cast<uint8_t>(offset * 7 + 1); }
    static uint8_t PageByte(int page, size_t offset) {
        return static_cast<uint8_t>(0x40 * page + (offset & 0x3F));
    }

    void EnablePage(int n, uint32_t address) {
        memory.PageAddress[n] = address;
        memory.PageEnabled[n] = 1;
    }

    std::vector<uint8_t> Read(uint32_t address, uint32_t count) {
        std::vector<uint8_t> bytes(count, 0xEE);
        EXPECT_TRUE(memory.ReadMemory(address, count, bytes.data())) << std::hex << address;
        return bytes;
    }

    EmulatedMemory memory;
};

// Where a request resolves: into ROM or RAM at an offset, or nowhere.
enum class Image { None, Rom, Ram };
struct ResolveCase {
    const char* name;
    uint32_t address;
    uint32_t count;
    Image image;
    size_t offset;
};

class ResolveTest : public MemoryTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, ResolvesIntoTheRightImageOrNowhere) {
    const ResolveCase& c = GetParam();
    const uint8_t* result = memory.ResolveAddress(c.address, c.count);
    switch (c.image) {
        case Image::None:
            EXPECT_EQ(result, nullptr);
            break;
        case Image::Rom:
            EXPECT_EQ(result, memory.Rom.get() + c.offset);
            break;
        case Image::Ram:
            EXPECT_EQ(result, memory.Ram.get() + c.offset);
            break;
    }
    // A request that does not resolve copies nothing, in either direction.
    std::vector<uint8_t> bytes(c.count > 0 && c.count < 0x10000 ? c.count : 1, 0xFF);
    const std::vector<uint8_t> before = bytes;
    EXPECT_EQ(memory.ReadMemory(c.address, c.count, bytes.data()), c.image != Image::None);
    if (c.image == Image::None) {
        EXPECT_EQ(bytes, before);
        std::vector<uint8_t> rom(memory.Rom.get(), memory.Rom.get() + memory.RomSize());
        EXPECT_FALSE(memory.WriteMemory(c.address, c.count, bytes.data()));
        EXPECT_TRUE(std::equal(rom.begin(), rom.end(), memory.Rom.get()));
    }
}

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

TEST_F(MemoryTest, OverlappingRangesResolveIntoRom) {
    Build(0x0000, 0x1FFF, 0x1000, 0x2FFF);
    EXPECT_EQ(memory.ResolveAddress(0x1800, 4), memory.Rom.get() + 0x1800);
    EXPECT_EQ(memory.ResolveAddress(0x2000, 4), memory.Ram.get() + 0x1000);
    // The generators address RAM itself, wherever ROM lies.
    EXPECT_EQ(memory.RamOffset(0x1800, 4), 0x800);
}

TEST_F(MemoryTest, RamOffsetOnlyForRequestsWhollyInRam) {
    EXPECT_EQ(memory.RamOffset(0x2000, 1), 0);
    EXPECT_EQ(memory.RamOffset(0x2FFC, 4), 0xFFC);
    EXPECT_EQ(memory.RamOffset(0x2FFD, 4), -1);
    EXPECT_EQ(memory.RamOffset(0x1FFF, 2), -1);
    EXPECT_EQ(memory.RamOffset(0x0100, 1), -1);  // ROM
    EXPECT_EQ(memory.RamOffset(0x2000, 0), -1);
    memory.RamStart = 0;  // with RAM at 0, a wrapping request must not land at its start
    memory.RamEnd = 0xFFF;
    memory.AllocateImages();
    EXPECT_EQ(memory.RamOffset(0xFFFFFFFE, 4), -1);
}

TEST_F(MemoryTest, RangeWithoutImage) {
    struct {
        uint32_t start;
        uint32_t end;
    } const ranges[] = {{0x0100, 0x0100}, {0x0000, 0x0000}, {0x2000, 0x1000}};
    for (const auto& range : ranges) {
        Build(range.start, range.end, range.start, range.end);
        SCOPED_TRACE(range.start);
        EXPECT_EQ(memory.Rom, nullptr);
        EXPECT_EQ(memory.Ram, nullptr);
        EXPECT_EQ(memory.RomSize(), 0u);
        EXPECT_EQ(memory.RamSize(), 0u);
        uint8_t byte = 0xFF;
        EXPECT_FALSE(memory.ReadMemory(range.start, 1, &byte));
        EXPECT_FALSE(memory.WriteMemory(range.end, 1, &byte));
        EXPECT_EQ(memory.ResolveAddress(range.start, 1), nullptr);
        EXPECT_EQ(memory.RamOffset(range.start, 1), -1);
    }
}

TEST_F(MemoryTest, ImagesAreZeroFilledAndSizedInclusively) {
    EmulatedMemory fresh;
    fresh.RomStart = 0x8000;
    fresh.RomEnd = 0xFFFF;
    fresh.RamStart = 0x2000;
    fresh.RamEnd = 0x2FFF;
    fresh.AllocateImages();
    ASSERT_EQ(fresh.RomSize(), 0x8000u);
    ASSERT_EQ(fresh.RamSize(), 0x1000u);
    std::vector<uint8_t> bytes(0x40, 0xEE);
    ASSERT_TRUE(fresh.ReadMemory(0xFFC0, 0x40, bytes.data()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(0x40, 0));
}

TEST_F(MemoryTest, PlainReadsAndWritesWithoutPages) {
    const std::vector<uint8_t> rom = Read(0x0100, 4);
    EXPECT_EQ(rom, (std::vector<uint8_t>{RomByte(0x100), RomByte(0x101), RomByte(0x102), RomByte(0x103)}));
    const uint8_t value[] = {0x12, 0x34};
    ASSERT_TRUE(memory.WriteMemory(0x2FFE, 2, value));
    EXPECT_EQ(memory.Ram[0xFFE], 0x12);
    EXPECT_EQ(memory.Ram[0xFFF], 0x34);
    ASSERT_TRUE(memory.WriteMemory(0x1FFF, 1, value));  // ROM is an ordinary writable image
    EXPECT_EQ(memory.Rom[0x1FFF], 0x12);
}

TEST_F(MemoryTest, ReadAcrossThePageStartGivesRomThenPage) {
    EnablePage(0, 0x1000);
    const std::vector<uint8_t> bytes = Read(0x0FE0, 64);
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bytes[i], RomByte(0x0FE0 + i)) << i;
        EXPECT_EQ(bytes[32 + i], PageByte(0, i)) << i;
    }
}

TEST_F(MemoryTest, ReadAcrossThePageEndGivesPageThenRom) {
    EnablePage(2, 0x1000);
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
    EXPECT_EQ(memory.PageData[0][5], 0xA5);
    EXPECT_EQ(memory.Rom[0x1005], RomByte(0x1005));
}

TEST_F(MemoryTest, WriteAcrossThePageStartSplitsBetweenRomAndPage) {
    EnablePage(1, 0x1000);
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0xC0 + i);
    }
    ASSERT_TRUE(memory.WriteMemory(0x0FE0, 64, bytes.data()));
    for (size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(memory.Rom[0x0FE0 + i], bytes[i]) << i;
        EXPECT_EQ(memory.PageData[1][i], bytes[32 + i]) << i;
        EXPECT_EQ(memory.Rom[0x1000 + i], RomByte(0x1000 + i)) << i;
    }
    EXPECT_EQ(memory.PageData[1][32], PageByte(1, 32));
}

TEST_F(MemoryTest, DisabledPagesAndRamAreNotShadowed) {
    memory.PageAddress[0] = 0x1000;  // present but not enabled
    EnablePage(1, 0x2000);           // over RAM
    EXPECT_EQ(Read(0x1000, 1)[0], RomByte(0x1000));
    EXPECT_EQ(Read(0x2000, 1)[0], memory.Ram[0]);
}

TEST_F(MemoryTest, LowestNumberedPageWinsWhereRunsStartTogether) {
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
    const std::vector<uint8_t> across = Read(0xFFFFFF40, 0xC0);
    for (size_t i = 0; i < 0x40; ++i) {
        EXPECT_EQ(across[i], RomByte(0x1F40 + i)) << i;
    }
    for (size_t i = 0x40; i < 0xC0; ++i) {
        EXPECT_EQ(across[i], PageByte(0, i - 0x40)) << i;
    }
}

TEST_F(MemoryTest, SetPageCopiesRomAndSetsTheFlags) {
    memory.SetPage(0, 0x0100, 0x03);
    EXPECT_EQ(memory.GetPageAddress(0), 0x0100u);
    EXPECT_EQ(memory.GetPageEnabled(0), 1);
    for (size_t i = 0; i < EmulatedMemory::kPageSize; ++i) {
        ASSERT_EQ(memory.PageData[0][i], RomByte(0x100 + i)) << i;
    }
    // Bit 0 alone moves and enables the page and keeps its contents.
    memory.SetPage(0, 0x0400, 0x01);
    EXPECT_EQ(memory.GetPageAddress(0), 0x0400u);
    EXPECT_EQ(memory.GetPageEnabled(0), 1);
    EXPECT_EQ(memory.PageData[0][0], RomByte(0x100));
    memory.SetPage(0, 0x0400, 0x00);
    EXPECT_EQ(memory.GetPageEnabled(0), 0);
}

TEST_F(MemoryTest, SetPageNearRomEndFillsTheRestWithZero) {
    memory.SetPage(1, 0x1F00, 0x02);  // 256 bytes of ROM remain
    EXPECT_EQ(memory.GetPageEnabled(1), 0);
    for (size_t i = 0; i < 0x100; ++i) {
        ASSERT_EQ(memory.PageData[1][i], RomByte(0x1F00 + i)) << i;
    }
    for (size_t i = 0x100; i < EmulatedMemory::kPageSize; ++i) {
        ASSERT_EQ(memory.PageData[1][i], 0) << i;
    }
}

TEST_F(MemoryTest, SetPageWithoutRomImageGivesAZeroPage) {
    memory.Reset();
    memory.PageData[2].fill(0x5A);
    memory.SetPage(2, 0x0000, 0x03);
    EXPECT_EQ(memory.GetPageEnabled(2), 1);
    for (uint8_t byte : memory.PageData[2]) {
        ASSERT_EQ(byte, 0);
    }
}

TEST_F(MemoryTest, SetPageWithABadIndexChangesNothing) {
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
    memory.SetPage(3, 0x0200, 0x03);
    memory.Reset();
    EXPECT_EQ(memory.Rom, nullptr);
    EXPECT_EQ(memory.Ram, nullptr);
    EXPECT_EQ(memory.RomStart | memory.RomEnd | memory.RamStart | memory.RamEnd, 0u);
    for (int n = 0; n < EmulatedMemory::kPageCount; ++n) {
        EXPECT_EQ(memory.GetPageEnabled(n), 0);
        EXPECT_EQ(memory.GetPageAddress(n), 0u);
        for (uint8_t byte : memory.PageData[n]) {
            ASSERT_EQ(byte, 0);
        }
    }
    uint8_t byte = 0xFF;
    EXPECT_FALSE(memory.ReadMemory(0x0000, 1, &byte));

    memory.RomEnd = 0x1FFF;
    memory.RamStart = 0x2000;
    memory.RamEnd = 0x2FFF;
    memory.AllocateImages();
    EXPECT_EQ(Read(0x2000, 1)[0], 0);
    EXPECT_EQ(Read(0x0200, 64), std::vector<uint8_t>(64, 0));
}

struct HexCase {
    const char* text;
    uint32_t value;
};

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
