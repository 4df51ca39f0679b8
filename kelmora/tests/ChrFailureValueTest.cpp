// Every query with a null or closed handle gives its invalid-handle value, and against a file
// without any section its failure value.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"
#include "kelmora/tests/ChrQueryTable.h"
#include "tests/support/ExportTable.h"

namespace kelmora_test {
namespace {

// The text buffer is shared by the calls, so what one row leaves there would reach the next row
// unless FillText runs in between.
constexpr int32_t kBufferSize = 8;
char g_text[kBufferSize];
constexpr int32_t kEntryCount = 4;
uint16_t g_entries[kEntryCount];

// The same arguments for every call: each number 0, the label "LABEL", the buffers above.
const QueryArguments kArguments{
    .label = "LABEL", .buffer = g_text, .size = kBufferSize, .entries = g_entries, .count = kEntryCount};

double Call(const ChrQuery& row, void* handle) {
    return row.call(handle, kArguments);
}

// A static buffer starts as zeros and a clearing query leaves zeros behind. Filling it with 'x'
// before a call makes a missing clear visible.
void FillText() {
    for (char& c : g_text) {
        c = 'x';
    }
}

// ASSERT_EQ needs a function returning void. A failure leaves only this helper, so the caller goes
// on with its next row. The loop checks all 8 characters, not just the first.
void ExpectTextCleared(const ChrQuery& row) {
    if (row.text == kClearsText) {
        for (char c : g_text) {
            ASSERT_EQ(c, '\0') << row.name << " left the buffer uncleared";
        }
    }
}

TEST(ChrFailureValueTest, TableHoldsEveryExportButTheFrameOnce) {
    // The names are compared as sets in both directions, so a missing row and a surplus row each
    // fail with their own message.
    std::set<std::string> exports =
        test_support::Names(test_support::ReadExportTable(KELMORA_EXPORTS_DEF, nullptr));
    // The frame functions are tested on their own.
    for (const char* frame : {"Chr_Open", "Chr_OpenEx", "Chr_Close", "Chr_IsValidTalvexHandle"}) {
        // erase returns the number of names removed, so 1 also proves that the frame function was
        // exported.
        EXPECT_EQ(exports.erase(frame), 1u) << frame << " is not in the export table";
    }
    std::set<std::string> rows;
    for (const ChrQuery& row : kQueries) {
        EXPECT_TRUE(rows.insert(row.name).second) << row.name << " has two rows";
    }
    for (const std::string& name : exports) {
        EXPECT_EQ(rows.count(name), 1u) << name << " has no row";
    }
    for (const std::string& name : rows) {
        EXPECT_EQ(exports.count(name), 1u) << name << " is not exported";
    }
}

TEST(ChrFailureValueTest, NullHandleGivesInvalidHandleValue) {
    for (const ChrQuery& row : kQueries) {
        FillText();
        EXPECT_EQ(Call(row, nullptr), row.invalid) << row.name;
        ExpectTextCleared(row);
    }
}

TEST(ChrFailureValueTest, ClosedHandleGivesInvalidHandleValue) {
    const CChrFile file(R"({"general": {}, "parameters": [{"label": "LABEL"}]})");
    void* handle = Chr_Open(file.Path().c_str());
    ASSERT_NE(handle, nullptr);
    // The handle is closed before the loop and no other file is opened afterwards, so the old
    // pointer value stands for no open file during the queries.
    ASSERT_EQ(Chr_Close(handle), 1);
    for (const ChrQuery& row : kQueries) {
        FillText();
        EXPECT_EQ(Call(row, handle), row.invalid) << row.name;
        ExpectTextCleared(row);
    }
}

TEST(ChrFailureValueTest, FileWithoutSectionsGivesFailureValue) {
    // The second description does contain LABEL, but its directory count is 0, so a label query
    // must still give its failure value.
    for (const char* json :
         {R"({})", R"({"header": {"directoryCount": 0}, "parameters": [{"label": "LABEL"}]})"}) {
        const COpenChr chr(json);
        for (const ChrQuery& row : kQueries) {
            // NaN marks a row without a value to check here. It compares unequal even to itself,
            // so EXPECT_EQ could not pass with it.
            if (std::isnan(row.absent)) {
                continue;
            }
            FillText();
            EXPECT_EQ(Call(row, chr), row.absent) << row.name << " in " << json;
            ExpectTextCleared(row);
        }
    }
}

}  // namespace
}  // namespace kelmora_test
