// The label-name filter at the masks the suite uses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "quenlow.h"
#include "tests/support/ExportTable.h"

namespace {

// Sets the mode for the whole process and leaves it so; a test that depends on the mode must set
// it first. The length check catches a returned length that does not match the terminated text.
std::string Filtered(int32_t mask, const char* name) {
    SetFilterMode(mask);
    char buf[QUENLOW_NAME_SIZE];
    const int32_t length = FilterName(name, buf);
    EXPECT_EQ(static_cast<size_t>(length), std::string(buf).size()) << name;
    return buf;
}

struct Case {
    int32_t mask;
    const char* name;
    const char* expected;
};

// At mask 1 the kept device brings its dot even when empty, so "Bench" gives "Bench." and an empty
// name ".". At mask 0 the empty product does the same in front. Mask 2 drops no part and so acts
// like 0.
const Case kCases[] = {
    {1, "Engine.Bench.F4", "Bench.F4"},
    {1, "Bench.F4", "Bench.F4"},
    {1, "Dummy.Bench.F4", "Bench.F4"},
    {1, "Dummy.VYX.", "VYX."},
    {1, "VYX.", "VYX."},
    {1, "Bench", "Bench."},
    {1, "Engine.Hssi.VASKO CPU32.X", "Hssi.VASKO CPU32.X"},
    {1, "", "."},
    {8, "Engine.Bench.F4", "Engine.F4"},
    {8, "Dummy.Bench.F4", "Dummy.F4"},
    {8, "Bench.F4", ".F4"},
    {-11, "Engine.Bench.F4", "Bench"},
    {-11, "Dummy.Bench.F4", "Bench"},
    {-11, "Bench", "Bench"},
    {0, "Bench.F4", ".Bench.F4"},
    {1 | 4 | 8, "Engine.Bench.F4", ""},
    {2, "Engine.Bench.f4", "Engine.Bench.f4"},
};

TEST(Quenlow, MasksKeepTheirParts) {
    for (const Case& c : kCases) {
        EXPECT_EQ(Filtered(c.mask, c.name), c.expected) << "mask " << c.mask << ", " << c.name;
    }
}

// What connection resolution relies on: a text at mask 1 behind any product filters to itself, and
// equal texts at a mask mean equal kept parts.
TEST(Quenlow, ShownFormReadsBackAsTheSameConnection) {
    // One name for each shape: three parts, two parts, an empty device, no dot, a device with a
    // dot of its own, and nothing.
    for (const char* name : {"P.Bench.F4", "Bench.F4", "VYX.", "Bench", "P.Hssi.A.B", ""}) {
        const std::string shown = Filtered(1, name);
        // The product in front is needed: "Hssi.A.B" filtered as it stands would take "Hssi" for
        // the product and give "A.B".
        EXPECT_EQ(Filtered(1, ("Dummy." + shown).c_str()), shown) << name;
        EXPECT_EQ(Filtered(-11, ("Dummy." + shown).c_str()), Filtered(-11, name)) << name;
    }
    // The first two pairs differ in a part that mask 1 keeps, the device and then the connection.
    // The last two differ only in parts their masks drop.
    EXPECT_NE(Filtered(1, "A.Bench.F4"), Filtered(1, "A.Bench.F5"));
    EXPECT_NE(Filtered(1, "A.Bench.F4"), Filtered(1, "A.Lab.F4"));
    EXPECT_EQ(Filtered(8, "A.Bench.F4"), Filtered(8, "A.Lab.F4"));
    EXPECT_EQ(Filtered(-11, "A.Bench.F4"), Filtered(-11, "B.Bench.F5"));
}

TEST(Quenlow, ModeIsReturnedAndLongNamesAreCut) {
    // Sets a known mode first, since other tests in the process may have left any.
    SetFilterMode(8);
    EXPECT_EQ(SetFilterMode(1), 8);
    const std::string longName = "P.C." + std::string(400, 'd');
    // Without the product 402 characters remain; the buffer takes 259 and the terminator, which is
    // "C." and 257 letters.
    EXPECT_EQ(Filtered(1, longName.c_str()), "C." + std::string(257, 'd'));
    char buf[QUENLOW_NAME_SIZE];
    // The mode is still 1 from the call above, so an empty connection and an empty device are
    // joined into ".", of length 1.
    EXPECT_EQ(FilterName(nullptr, buf), 1);
    EXPECT_STREQ(buf, ".");
    EXPECT_EQ(FilterName("x", nullptr), 0);
}

// Checks the numbers against the table file and the names against the library's own symbols, so an
// export missing from either one shows.
TEST(QuenlowExports, TableAndSymbolsHoldExactlyTheExports) {
    const std::map<std::string, int> exports = {{"SetFilterMode", 101}, {"FilterName", 103}};
    std::set<std::string> duplicates;
    EXPECT_EQ(test_support::ReadExportTable(QUENLOW_EXPORTS_DEF, &duplicates), exports);
    EXPECT_TRUE(duplicates.empty());
    bool ok = false;
    EXPECT_EQ(test_support::DefinedDynamicSymbols(QUENLOW_NM, QUENLOW_LIBRARY, &ok),
              test_support::Names(exports));
    EXPECT_TRUE(ok);
}

}  // namespace
