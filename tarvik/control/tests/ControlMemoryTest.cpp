/*
 * Checks reads and writes by address over a small ROM and RAM: crossing from one to the other,
 * running past the end, the top of the 32-bit range, an overlay page and no memory at all.
 */
#include "tarvik/control/ControlMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

class ControlMemoryTest : public ::testing::Test {
protected:
    // ROM is 0000-1FFF and RAM 2000-2FFF, with no gap between them.
    void SetUp() override { m_memory.AllocateImages({0x0000, 0x1FFF, 0x2000, 0x2FFF}); }
    EmulatedMemory m_memory;
    std::string m_error;
};

// Bytes 1 and 2 land at 1FFE and 1FFF, 3 and 4 at RAM offsets 0 and 1.
TEST_F(ControlMemoryTest, ReadsAndWritesAcrossTheEndOfRomIntoRam) {
    ASSERT_TRUE(WriteControlMemory(m_memory, 0x1FFE, {1, 2, 3, 4}, &m_error)) << m_error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadControlMemory(m_memory, 0x1FFE, 4, &bytes, &m_error)) << m_error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    uint8_t ram[2] = {};
    ASSERT_TRUE(m_memory.ReadRam(0, 2, ram));
    EXPECT_EQ(ram[0], 3);
    EXPECT_EQ(ram[1], 4);
}

// The first two bytes would fit at 2FFE and 2FFF, but must stay 0 because the third falls on 3000.
TEST_F(ControlMemoryTest, ABytePastRamRefusesTheWholeWrite) {
    EXPECT_FALSE(WriteControlMemory(m_memory, 0x2FFE, {9, 9, 9}, &m_error));
    EXPECT_EQ(m_error,
              "Address 003000 is in neither ROM nor RAM (ROM 000000-001FFF, RAM 002000-002FFF): nothing was "
              "written.");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadControlMemory(m_memory, 0x2FFE, 2, &bytes, &m_error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0}));
}

// The byte after FFFFFFFF is 100000000, which needs more than 32 bits; a wrapped sum would name
// address 0 instead.
TEST_F(ControlMemoryTest, TheTopOfTheAddressSpaceDoesNotWrap) {
    EmulatedMemory top;
    top.AllocateImages({0xFFFFFF00, 0xFFFFFFFF, 0, 0});
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadControlMemory(top, 0xFFFFFFFE, 2, &bytes, &m_error)) << m_error;
    EXPECT_FALSE(ReadControlMemory(top, 0xFFFFFFFF, 2, &bytes, &m_error));
    EXPECT_NE(m_error.find("Address 100000000"), std::string::npos) << m_error;
}

// The second write goes to the page, so a normal read gives 0x22 while ReadDirect still finds 0x11
// in the ROM beneath.
TEST_F(ControlMemoryTest, ReadsThroughAnEnabledOverlayPageAsTheToolDoes) {
    ASSERT_TRUE(WriteControlMemory(m_memory, 0x0400, {0x11}, &m_error));
    m_memory.SetPage(0, 0x0400, 0x03);  // copy ROM into the page and enable it
    ASSERT_TRUE(WriteControlMemory(m_memory, 0x0400, {0x22}, &m_error));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadControlMemory(m_memory, 0x0400, 1, &bytes, &m_error));
    EXPECT_EQ(bytes[0], 0x22);
    uint8_t rom = 0;
    ASSERT_TRUE(m_memory.ReadDirect(0x0400, 1, &rom));
    EXPECT_EQ(rom, 0x11);
}

TEST_F(ControlMemoryTest, NoMemoryAtAll) {
    EmulatedMemory none;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadControlMemory(none, 0, 1, &bytes, &m_error));
    EXPECT_NE(m_error.find("(ROM none, RAM none)"), std::string::npos) << m_error;
}

}  // namespace
}  // namespace tarvik
