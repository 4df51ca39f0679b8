// Linearization tables: found by name, their bodies walked by header and descriptors.

#include <gtest/gtest.h>

#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

// FIRST's body is 1 + 4 + 2 x 7 = 19 bytes; EMPTY's (no subtables) 1 byte.
const char* const kTables = R"({"linearizationTables": [
  {"name": "FIRST", "twoByteEntries": true,
   "subtables": [{"spacing": 3, "entries": [1, 2, 3]}, {"spacing": 4, "entries": [10, 20, 30, 40]}]},
  {"name": "second", "subtables": [{"spacing": 16, "entries": [5, 240]}]},
  {"name": "EMPTY"},
  {"name": "WIDE", "twoByteEntries": true, "subtables": [{"spacing": 0, "entries": [258, 65535]}]}
]})";

// The lambda leaves the buffer and its size to Copied and adds just the handle and the index, so
// the tests can compare table names as plain strings.
std::string Name(void* handle, int32_t index) {
    return Copied([&](char* b, int32_t n) { return Chr_GetLinearizationTableName(handle, index, b, n); });
}

TEST(ChrLinearizationTest, NamesAndHeaders) {
    const COpenChr chr(kTables);
    EXPECT_EQ(Chr_GetNumberofLinearizationTables(chr), 4);
    EXPECT_EQ(Name(chr, 0), "FIRST");
    EXPECT_EQ(Name(chr, 1), "second");
    EXPECT_EQ(Chr_GetLinearizationTableNameLength(chr, 1), 6);
    // With four tables the valid numbers are 0 to 3; one past the end and -1 both give empty text.
    EXPECT_EQ(Name(chr, 4), "");
    EXPECT_EQ(Name(chr, -1), "");
    // Names are matched without regard to case, here in both directions, while the names read by
    // number above keep their stored spelling.
    EXPECT_EQ(Chr_IsLinearizationTableEntries2Bytes(chr, "first"), 1);
    EXPECT_EQ(Chr_IsLinearizationTableEntries2Bytes(chr, "SECOND"), 0);
    EXPECT_EQ(Chr_GetLinearizationTableNumberofSubtables(chr, "FIRST"), 2);
    // A table without subtables and an unknown name both answer 0, so this query does not tell
    // them apart.
    EXPECT_EQ(Chr_GetLinearizationTableNumberofSubtables(chr, "EMPTY"), 0);
    EXPECT_EQ(Chr_GetLinearizationTableNumberofSubtables(chr, "NONE"), 0);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableNumberofEntries(chr, "FIRST", 1), 4);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableSpacing(chr, "FIRST", 1), 4);
    // In FIRST's subtable 1 the count and the spacing are both 4; this table, with 2 entries 16
    // apart, tells the two fields apart.
    EXPECT_EQ(Chr_GetLinearizationTableSubtableSpacing(chr, "second", 0), 16);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableNumberofEntries(chr, "FIRST", 2), 0);
    EXPECT_EQ(Chr_GetLinearizationTableSubtableSpacing(chr, "FIRST", -1), 0);
    // WIDE is reached only by stepping over the three bodies before it.
    EXPECT_EQ(Chr_GetLinearizationTableSubtableNumberofEntries(chr, "WIDE", 0), 2);
}

// first and count are in entries, not bytes, and the size of expected doubles as the expected
// return value: WIDE from entry 1 with count 5 gives one entry, 65535.
struct EntriesCase {
    const char* table;
    int32_t subtable;
    int32_t first;
    int32_t count;
    std::vector<uint16_t> expected;  // empty: nothing delivered
};

TEST(ChrLinearizationTest, SubtableEntries) {
    const COpenChr chr(kTables);
    const std::vector<EntriesCase> cases = {
        {"SECOND", 0, 0, 2, {5, 240}},                                // 1-byte entries zero-extended
        {"WIDE", 0, 0, 2, {258, 65535}}, {"WIDE", 0, 1, 5, {65535}},  // clipped to the subtable's end
        {"FIRST", 1, 2, 2, {30, 40}},    {"FIRST", 0, 0, 9, {1, 2, 3}}, {"FIRST", 1, 4, 1, {}},
        {"FIRST", 1, -1, 1, {}},         {"FIRST", 1, 0, 0, {}},        {"FIRST", 2, 0, 1, {}},
        {"EMPTY", 0, 0, 1, {}},          {"NONE", 0, 0, 1, {}},
    };
    for (const EntriesCase& row : cases) {
        // The fill value 0xAAAA occurs in no expected result, and 8 elements exceed the longest
        // result of 3, so an untouched element is left to check behind it.
        std::vector<uint16_t> destination(8, 0xAAAA);
        const int32_t delivered = Chr_GetLinearizationTableSubtableEntries(
            chr, row.table, row.subtable, row.first, destination.data(), row.count);
        // A wrong count has to end the test here, because delivered is used next as an iterator
        // offset and as an index into destination.
        ASSERT_EQ(delivered, static_cast<int32_t>(row.expected.size()))
            << row.table << " " << row.subtable << " " << row.first << " " << row.count;
        EXPECT_EQ(std::vector<uint16_t>(destination.begin(), destination.begin() + delivered), row.expected);
        EXPECT_EQ(destination[static_cast<size_t>(delivered)], 0xAAAA) << "wrote past the delivered entries";
    }
    // A null destination delivers 0 although the subtable holds both requested entries.
    EXPECT_EQ(Chr_GetLinearizationTableSubtableEntries(chr, "WIDE", 0, 0, nullptr, 2), 0);
}

}  // namespace
}  // namespace kelmora_test
