// The block store through the library's interface: adds and removes in every arrangement against a
// plain byte map, the handle table, and the block queries with their bad arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "morlin.h"
#include "morlin/tests/MorlinTestSupport.h"

namespace {

using morlin_test::Block;
using morlin_test::BlocksOf;
using morlin_test::Bytes;
using morlin_test::Pattern;

// The length is signed so that a case can hand zero and negative lengths to the library.
struct Operation {
    enum Kind { kAdd, kRemove, kRemoveBlock } kind;
    std::uint32_t address;  // the block index for kRemoveBlock
    std::int32_t length;
};

// Where a block lies, without its bytes. The comparison is what lets EXPECT_EQ work on whole
// vectors of spans.
struct Span {
    std::uint32_t start;
    std::size_t length;
    bool operator==(const Span&) const = default;
};

// GoogleTest finds this function through the argument's namespace and uses it to show spans in
// hexadecimal, like the table, when a comparison fails.
void PrintTo(const Span& span, std::ostream* out) {
    *out << "{0x" << std::hex << span.start << ", 0x" << span.length << "}";
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits or underscores.
struct StoreCase {
    const char* name;
    std::vector<Operation> operations;
    std::vector<Span> expected;
};

// The same operations on a byte map: the result every sequence of adds and removes must give.
class ByteModel {
public:
    // Brings the map to the state the library must reach after the same operation. `data` must
    // hold at least as many bytes as an add stores after clipping; removes do not read it.
    void Apply(const Operation& operation, const Bytes& data) {
        if (operation.kind == Operation::kRemoveBlock) {
            // The index counts the runs of consecutive addresses in the map at this moment. An
            // index beyond them changes nothing, which is also what the library is expected to do.
            const auto blocks = BlocksOf(m_bytes);
            if (operation.address < blocks.size()) {
                const Block& block = blocks[operation.address];
                Remove(block.start, block.bytes.size());
            }
            return;
        }
        // A negative length counts as 0, and the end is cut at the top of the 32-bit address
        // space: 0x10 bytes at 0xFFFFFFF8 end at 0x100000000, so 8 bytes remain.
        const std::uint64_t end = std::min<std::uint64_t>(
            std::uint64_t{operation.address} + std::max(operation.length, 0), 1ull << 32);
        Remove(operation.address, static_cast<std::size_t>(end - operation.address));
        if (operation.kind == Operation::kAdd) {
            // The counter has 64 bits because `end` can be 0x100000000. A 32-bit counter would
            // wrap to 0 before reaching it and the loop would not stop.
            for (std::uint64_t address = operation.address; address < end; ++address) {
                m_bytes[static_cast<std::uint32_t>(address)] = data[address - operation.address];
            }
        }
    }
    const std::map<std::uint32_t, std::uint8_t>& Get() const { return m_bytes; }

private:
    // Erases the half-open range from `address` up to, but not including, `address + length`.
    // Addresses without a byte in that range do no harm.
    void Remove(std::uint32_t address, std::size_t length) {
        if (length == 0) {
            return;
        }
        const std::uint64_t end = std::uint64_t{address} + length;
        // An end of 0x100000000 does not fit a key. Cast to 32 bits it would become 0, and
        // lower_bound would return the start of the map instead of its end.
        const auto last =
            end > 0xFFFFFFFFull ? m_bytes.end() : m_bytes.lower_bound(static_cast<std::uint32_t>(end));
        m_bytes.erase(m_bytes.lower_bound(address), last);
    }
    // An address without an entry holds no byte, so gaps between blocks are simply missing keys.
    std::map<std::uint32_t, std::uint8_t> m_bytes;
};

// Applies the operations to a new set and to the model; each add stores bytes of its own pattern.
std::vector<Block> ApplyOperations(void* handle, ByteModel& model, const std::vector<Operation>& operations) {
    // The seed moves on with every operation, removes included, so an add's pattern depends on its
    // place in the sequence.
    unsigned seed = 1;
    for (const Operation& operation : operations) {
        // Only the pattern's size is clamped; the library still gets the raw length. For an add of
        // -4 bytes the pattern is empty, whereas casting -4 to size_t would ask for a huge one.
        const std::int32_t added = operation.kind == Operation::kAdd ? std::max(operation.length, 0) : 0;
        const Bytes data = Pattern(static_cast<std::size_t>(added), seed++);
        switch (operation.kind) {
            case Operation::kAdd:
                // Success is expected even when the add stores nothing, as with a length of 0 or
                // -4, or when it is clipped at the top of the address space.
                EXPECT_EQ(AddMorlinData(handle, operation.address, data.data(), operation.length), 1);
                break;
            case Operation::kRemove:
                EXPECT_EQ(RemoveMorlinData(handle, operation.address, operation.length), 1);
                break;
            case Operation::kRemoveBlock:
                // The result is left unchecked because some cases pass an index that does not
                // exist; 0xFFFFFFFF arrives here as -1. The comparison with the model shows
                // whether the set stayed as it was.
                RemoveMorlinBlock(handle, static_cast<std::int32_t>(operation.address));
                break;
        }
        model.Apply(operation, data);
    }
    return BlocksOf(handle);
}

// Drops the bytes and keeps the order of the blocks, so the result can be compared with a row's
// expected spans.
std::vector<Span> SpansOf(const std::vector<Block>& blocks) {
    std::vector<Span> spans;
    for (const Block& block : blocks) {
        spans.push_back(Span{block.start, block.bytes.size()});
    }
    return spans;
}

// With these names a row's operation reads as kind, address, length. For RB the second value is a
// block index and the third is not used.
constexpr Operation::Kind A = Operation::kAdd;
constexpr Operation::Kind R = Operation::kRemove;
constexpr Operation::Kind RB = Operation::kRemoveBlock;

// Expected spans are in address order, with touching blocks joined. In OverlapSpansSeveralBlocks
// the last add covers 0x1002 up to 0x1022 and so ties together the blocks at 0x1000, 0x1010 and
// 0x1020; the last of these ends at 0x1024, which gives one block of 0x24 bytes. In
// RemoveMiddleSplits, taking 4 bytes at 0x2006 out of 0x10 leaves 6 before the hole and 6 from
// 0x200A on.
const StoreCase kStoreCases[] = {
    {"AppendTouching", {{A, 0x1000, 0x10}, {A, 0x1010, 0x10}}, {{0x1000, 0x20}}},
    {"PrependTouching", {{A, 0x1010, 0x10}, {A, 0x1000, 0x10}}, {{0x1000, 0x20}}},
    {"FillGapJoinsBoth", {{A, 0x1000, 0x10}, {A, 0x1020, 0x10}, {A, 0x1010, 0x10}}, {{0x1000, 0x30}}},
    {"FillGapSmallFirstLargeLast",
     {{A, 0x1000, 0x2}, {A, 0x1020, 0x100}, {A, 0x1002, 0x1E}},
     {{0x1000, 0x120}}},
    {"SeparateStayApart",
     {{A, 0x3000, 4}, {A, 0x1000, 4}, {A, 0x2000, 4}},
     {{0x1000, 4}, {0x2000, 4}, {0x3000, 4}}},
    {"GapOfOneByteStays", {{A, 0x1000, 4}, {A, 0x1005, 4}}, {{0x1000, 4}, {0x1005, 4}}},
    {"OverwriteMiddle", {{A, 0x1000, 0x20}, {A, 0x1008, 4}}, {{0x1000, 0x20}}},
    {"OverwriteWhole", {{A, 0x1000, 0x20}, {A, 0x1000, 0x20}}, {{0x1000, 0x20}}},
    {"OverlapStartAndEnd", {{A, 0x1000, 0x10}, {A, 0x1008, 0x10}, {A, 0x0FF8, 0x10}}, {{0x0FF8, 0x20}}},
    {"OverlapSpansSeveralBlocks",
     {{A, 0x1000, 4}, {A, 0x1010, 4}, {A, 0x1020, 4}, {A, 0x1002, 0x20}},
     {{0x1000, 0x24}}},
    {"RemoveMiddleSplits", {{A, 0x2000, 0x10}, {R, 0x2006, 4}}, {{0x2000, 6}, {0x200A, 6}}},
    {"RemoveMiddleLongHead", {{A, 0x2000, 0x100}, {R, 0x20F0, 4}}, {{0x2000, 0xF0}, {0x20F4, 0xC}}},
    {"RemoveMiddleLongTail", {{A, 0x2000, 0x100}, {R, 0x2004, 4}}, {{0x2000, 4}, {0x2008, 0xF8}}},
    {"RemoveHead", {{A, 0x2000, 0x10}, {R, 0x1FF0, 0x14}}, {{0x2004, 0xC}}},
    {"RemoveTail", {{A, 0x2000, 0x10}, {R, 0x200C, 0x100}}, {{0x2000, 0xC}}},
    {"RemoveAcrossBlocks",
     {{A, 0x1000, 0x10}, {A, 0x1020, 0x10}, {A, 0x1040, 0x10}, {R, 0x1008, 0x40}},
     {{0x1000, 8}, {0x1048, 8}}},
    {"RemoveEverything", {{A, 0x1000, 0x10}, {A, 0x1020, 0x10}, {R, 0, 0x7FFFFFFF}}, {}},
    {"RemoveOutsideChangesNothing",
     {{A, 0x1000, 0x10}, {R, 0x1010, 0x10}, {R, 0x0FF0, 0x10}},
     {{0x1000, 0x10}}},
    {"RemoveThenRefill", {{A, 0x1000, 0x10}, {R, 0x1004, 4}, {A, 0x1004, 4}}, {{0x1000, 0x10}}},
    {"AddZeroBytesChangesNothing", {{A, 0x1000, 0x10}, {A, 0x2000, 0}, {A, 0x1008, 0}}, {{0x1000, 0x10}}},
    {"AddNegativeLengthChangesNothing", {{A, 0x1000, 0x10}, {A, 0x1004, -4}}, {{0x1000, 0x10}}},
    {"RemoveZeroBytesChangesNothing", {{A, 0x1000, 0x10}, {R, 0x1004, 0}, {R, 0x1004, -1}}, {{0x1000, 0x10}}},
    {"AddAtTopOfAddressSpace", {{A, 0xFFFFFFF0, 0x10}}, {{0xFFFFFFF0, 0x10}}},
    {"AddPastTopIsClipped", {{A, 0xFFFFFFF8, 0x10}}, {{0xFFFFFFF8, 8}}},
    {"RemovePastTop", {{A, 0xFFFFFF00, 0x100}, {R, 0xFFFFFFF0, 0x100}}, {{0xFFFFFF00, 0xF0}}},
    {"AddAtZero", {{A, 0, 4}, {A, 4, 4}}, {{0, 8}}},
    {"RemoveBlockByIndex",
     {{A, 0x1000, 4}, {A, 0x2000, 4}, {A, 0x3000, 4}, {RB, 1, 0}},
     {{0x1000, 4}, {0x3000, 4}}},
    {"RemoveBlockBadIndex", {{A, 0x1000, 4}, {RB, 1, 0}, {RB, 0xFFFFFFFF, 0}}, {{0x1000, 4}}},
    {"ManyAppendsAndPrepends",
     {{A, 0x8000, 0x10},
      {A, 0x8010, 0x30},
      {A, 0x7FF0, 0x10},
      {A, 0x8040, 0x100},
      {A, 0x7000, 0xFF0},
      {A, 0x8140, 1},
      {A, 0x6FFF, 1}},
     {{0x6FFF, 0x1142}}},
};

// Has no state of its own: each row of the table runs as a separate test with a new set.
class StoreCaseTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreCaseTest, BlocksAndBytesFollowTheOperations) {
    void* handle = MorlinNew();
    ASSERT_NE(handle, nullptr);
    ByteModel model;
    const std::vector<Block> blocks = ApplyOperations(handle, model, GetParam().operations);
    // The layout is checked against the spans written by hand, then layout and bytes against the
    // model, so a mistake in the model's layout cannot pass unnoticed here.
    EXPECT_EQ(SpansOf(blocks), GetParam().expected);
    EXPECT_EQ(blocks, BlocksOf(model.Get()));
    EXPECT_EQ(MorlinClose(handle), 1);
}

// Uses the row's name as the suffix of the test's name instead of a running number, so a failure
// points to its row.
INSTANTIATE_TEST_SUITE_P(Morlin, StoreCaseTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random adds and removes over a small range meet every arrangement of neighbours; whatever the order,
// the blocks must be the maximal runs of the bytes stored, each byte the last one written there.
TEST(StoreTest, RandomOperationsMatchByteModel) {
    // The seed is fixed and the engine's output is laid down by the C++ standard, so each run goes
    // through the same operations. Taking remainders instead of using a distribution keeps this
    // true across standard libraries.
    std::mt19937 random(20261218);
    for (int round = 0; round < 20; ++round) {
        void* handle = MorlinNew();
        ByteModel model;
        std::vector<Operation> operations;
        for (int i = 0; i < 300; ++i) {
            // About one operation in four removes. Starts lie in 0x1000 to 0x13FF and lengths in 1
            // to 40, so 300 operations crowd into little more than 1024 bytes and often touch or
            // overlap.
            const auto kind = random() % 4 == 0 ? Operation::kRemove : Operation::kAdd;
            // Values in braces are evaluated from left to right, so the address is drawn before
            // the length in every build.
            operations.push_back(Operation{kind, static_cast<std::uint32_t>(0x1000 + random() % 0x400),
                                           static_cast<std::int32_t>(1 + random() % 40)});
        }
        // Odd rounds also remove a block by index as their last step. Should there be fewer than
        // three blocks, the model and the library both leave the set alone.
        if (round % 2 == 1) {
            operations.push_back(Operation{Operation::kRemoveBlock, 2, 0});
        }
        const std::vector<Block> blocks = ApplyOperations(handle, model, operations);
        ASSERT_EQ(blocks, BlocksOf(model.Get())) << "round " << round;
        MorlinClose(handle);
    }
}

// A block grown at both ends is read back across its pieces, from any offset and for any length.
TEST(StoreTest, BlockDataReadsAcrossGrowthAtBothEnds) {
    void* handle = MorlinNew();
    ByteModel model;
    std::vector<Operation> operations;
    // The adds alternate between the two ends: 40 times 24 bytes upwards from 0x10000 and 40 times
    // 16 bytes downwards from it. Together they form one block of 960 + 640 = 1600 bytes that
    // starts at 0xFD80.
    for (int i = 0; i < 40; ++i) {
        operations.push_back(Operation{Operation::kAdd, static_cast<std::uint32_t>(0x10000 + 24 * i), 24});
        operations.push_back(
            Operation{Operation::kAdd, static_cast<std::uint32_t>(0x10000 - 16 * (i + 1)), 16});
    }
    const std::vector<Block> blocks = ApplyOperations(handle, model, operations);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes& all = blocks[0].bytes;
    // The offsets sit at borders between adds: 16 is where the last prepended piece ends, and 640
    // is address 0x10000, where the two directions of growth meet. Offset 1500 leaves 100 bytes to
    // the end.
    for (std::int32_t offset : {0, 1, 15, 16, 639, 640, 641, 1500}) {
        for (std::int32_t length : {1, 7, 16, 100, 5000}) {
            Bytes part(static_cast<std::size_t>(length));
            // A read is cut at the block's end: from offset 1500, asking for 100 or for 5000 bytes
            // both give 100.
            const std::int32_t expected =
                std::min<std::int32_t>(length, static_cast<std::int32_t>(all.size()) - offset);
            ASSERT_EQ(GetMorlinDataBlockData(handle, 0, offset, part.data(), length), expected) << offset;
            EXPECT_TRUE(std::equal(part.begin(), part.begin() + expected, all.begin() + offset)) << offset;
        }
    }
    MorlinClose(handle);
}

TEST(StoreTest, BlockQueriesRejectBadArguments) {
    void* handle = MorlinNew();
    const Bytes data = Pattern(0x10);
    AddMorlinData(handle, 0x1000, data.data(), 0x10);
    // The buffer is filled with a known value so that a write by a refused call, or one past the
    // returned bytes, can be seen.
    Bytes buffer(0x20, 0xEE);

    EXPECT_EQ(GetMorlinNumberofDataBlocks(handle), 1);
    EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, 0), 0x1000u);
    // A bad index on a valid handle gives 0xFFFFFFFF, because 0 can be the start of a real block.
    // For the length, 0 is distinct enough, as a stored block has at least one byte.
    EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, -1), 0xFFFFFFFFu);
    EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetMorlinDataBlockLength(handle, 0), 0x10);
    EXPECT_EQ(GetMorlinDataBlockLength(handle, -1), 0);
    EXPECT_EQ(GetMorlinDataBlockLength(handle, 1), 0);

    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0x10, buffer.data(), 1), 0) << "offset at the end";
    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, -1, buffer.data(), 1), 0);
    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0, buffer.data(), 0), 0);
    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0, buffer.data(), -5), 0);
    EXPECT_EQ(GetMorlinDataBlockData(handle, 1, 0, buffer.data(), 4), 0);
    EXPECT_EQ(GetMorlinDataBlockData(handle, -1, 0, buffer.data(), 4), 0);
    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0, nullptr, 4), 0);
    // This check has to stay ahead of the next read, which succeeds and changes the buffer.
    EXPECT_EQ(buffer, Bytes(0x20, 0xEE)) << "nothing written on a refusal";

    // The block has 0x10 bytes, so from offset 0xC only 4 are left of the 0x20 asked for.
    EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0xC, buffer.data(), 0x20), 4) << "the rest of the block";
    EXPECT_TRUE(std::equal(data.begin() + 0xC, data.end(), buffer.begin()));
    EXPECT_EQ(buffer[4], 0xEE) << "nothing written past the block's bytes";
    MorlinClose(handle);
}

// Runs every call with three kinds of unknown handle: null, one already closed, and the address of
// a local variable that MorlinNew did not return. None of them may crash or have an effect.
TEST(HandleTest, UnknownHandlesGetZeroEverywhere) {
    void* closed = MorlinNew();
    ASSERT_EQ(MorlinClose(closed), 1);
    int local = 0;
    morlin_test::ScratchDir dir;
    const Bytes data = Pattern(4);
    Bytes buffer(4);
    for (void* handle : {static_cast<void*>(nullptr), closed, static_cast<void*>(&local)}) {
        EXPECT_EQ(IsValidMorlinHandle(handle), 0);
        EXPECT_EQ(MorlinClose(handle), 0);
        EXPECT_EQ(GetMorlinNumberofDataBlocks(handle), 0);
        // An unknown handle gives 0 here, unlike a bad index on a valid handle, which gives
        // 0xFFFFFFFF.
        EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, 0), 0u);
        EXPECT_EQ(GetMorlinDataBlockLength(handle, 0), 0);
        EXPECT_EQ(GetMorlinDataBlockData(handle, 0, 0, buffer.data(), 4), 0);
        EXPECT_EQ(AddMorlinData(handle, 0, data.data(), 4), 0);
        EXPECT_EQ(RemoveMorlinBlock(handle, 0), 0);
        EXPECT_EQ(RemoveMorlinData(handle, 0, 4), 0);
        EXPECT_EQ(MorlinSave(handle, dir.Path("a.s19").c_str()), 0);
        EXPECT_EQ(MorlinSaveEx(handle, dir.Path("a.s19").c_str(), nullptr, 0), 0);
        EXPECT_EQ(MorlinSaveAsBin(handle, dir.Path("a.bin").c_str()), 0);
        EXPECT_EQ(MorlinSaveAsBinEx(handle, dir.Path("a.bin").c_str(), nullptr, 0), 0);
        // A save that opened its file before looking up the handle would leave an empty file
        // behind, which the return value alone would not show.
        EXPECT_FALSE(dir.Exists("a.s19")) << "no file touched for an unknown handle";
        EXPECT_FALSE(dir.Exists("a.bin"));
    }
}

// Data added through one handle must not appear under the other, and closing the first must leave
// the second usable. The second close of the same handle has to report 0.
TEST(HandleTest, HandlesAreIndependentAndCloseOnce) {
    void* first = MorlinNew();
    void* second = MorlinNew();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    const Bytes data = Pattern(8);
    AddMorlinData(first, 0x100, data.data(), 8);
    EXPECT_EQ(GetMorlinNumberofDataBlocks(first), 1);
    EXPECT_EQ(GetMorlinNumberofDataBlocks(second), 0);
    EXPECT_EQ(IsValidMorlinHandle(first), 1);
    EXPECT_EQ(MorlinClose(first), 1);
    EXPECT_EQ(MorlinClose(first), 0);
    EXPECT_EQ(IsValidMorlinHandle(first), 0);
    EXPECT_EQ(IsValidMorlinHandle(second), 1);
    EXPECT_EQ(MorlinClose(second), 1);
}

// A closed handle stays unknown, also once new sets are made in the memory the closed one used.
TEST(HandleTest, ClosedHandleNeverComesBack) {
    void* closed = MorlinNew();
    ASSERT_EQ(MorlinClose(closed), 1);
    // Each new set is closed again within its round, which gives the allocator many chances to
    // hand out the same memory. A handle that was just the set's address could then equal the
    // closed one.
    for (int i = 0; i < 100; ++i) {
        void* fresh = MorlinNew();
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, closed);
        EXPECT_EQ(IsValidMorlinHandle(closed), 0);
        EXPECT_EQ(MorlinClose(fresh), 1);
    }
}

// Walking the blocks by index, forwards, backwards and by jumps, gives the blocks in address order,
// also while blocks are removed along the way.
TEST(StoreTest, IndexedAccessInAnyOrder) {
    void* handle = MorlinNew();
    const Bytes data = Pattern(4);
    // The blocks are added from the highest address down, 4 bytes every 16, so the gaps of 12
    // bytes keep them apart. Index 0 is therefore the block added last, at 0x100000 - 16 * 999 =
    // 0xFC190.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        AddMorlinData(handle, 0x100000 - 16 * i, data.data(), 4);
    }
    // Mixes both ends, single steps forwards and backwards, and long jumps, so an answer that
    // relied on the position of the previous call would be found out.
    for (std::int32_t index : {0, 999, 1, 998, 500, 501, 499, 10, 990}) {
        EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, index),
                  0x100000u - 16 * 999 + 16 * static_cast<unsigned>(index));
    }
    // Goes backwards in steps of 7, from 999 down to 5.
    for (std::int32_t index = 999; index >= 0; index -= 7) {
        ASSERT_EQ(GetMorlinDataBlockStartAddress(handle, index),
                  0x100000u - 16 * 999 + 16 * static_cast<unsigned>(index));
    }
    // Removing the first block moves every later one down by one index, so index 0 must now give
    // the start that index 1 had before.
    ASSERT_EQ(RemoveMorlinBlock(handle, 0), 1);
    EXPECT_EQ(GetMorlinDataBlockStartAddress(handle, 0), 0x100000u - 16 * 998);
    // Half the count is a valid index as long as one block is left: 999 blocks give index 499, and
    // a single block gives 0. Each removal must succeed and lower the count, or the loop would not
    // end.
    while (GetMorlinNumberofDataBlocks(handle) > 0) {
        ASSERT_EQ(RemoveMorlinBlock(handle, GetMorlinNumberofDataBlocks(handle) / 2), 1);
    }
    // With the set empty, even index 0 is out of range and is refused.
    EXPECT_EQ(RemoveMorlinBlock(handle, 0), 0);
    MorlinClose(handle);
}

}  // namespace
