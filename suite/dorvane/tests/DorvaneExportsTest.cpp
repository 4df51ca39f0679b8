// The database library's outward face: its export table and exactly those names in its symbol table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/ExportTable.h"

// Has C linkage; its result is compared below with the number of exports.
extern "C" int DorvaneHeaderCheck(void);

namespace {

// The expected ordinal of each export, gaps included. The three tests below all measure against
// this map, so adding or removing an operation means changing it here as well.
const std::map<std::string, int> kExports = {
    {"DbOpen", 100},
    {"DbClose", 101},
    {"DbAbort", 102},
    {"DbGetLastError", 103},
    {"GetConnectionCount", 110},
    {"GetConnectionName", 112},
    {"AddConnection", 113},
    {"DeleteConnection", 114},
    {"GetDescriptionLength", 115},
    {"GetDescription", 116},
    {"SetDescription", 117},
    {"GetStartup", 118},
    {"SetStartup", 119},
    {"GetServerAddress", 130},
    {"SetServerAddress", 131},
    {"GetTransactionLibrary", 133},
    {"GetPortLibrary", 136},
    {"GetSelectedDeviceCount", 153},
    {"GetSelectedDevice", 155},
    {"SelectDevice", 156},
    {"UnselectDevice", 157},
    {"GetSettingsCount", 170},
    {"GetSettingsName", 172},
    {"DeleteSettings", 174},
    {"GetSettingsSize", 175},
    {"ReadSettings", 176},
    {"WriteSettings", 177},
    {"GetDeviceCount", 200},
    {"GetDevice", 202},
    {"AddDevice", 203},
    {"DeleteDevice", 204},
    {"GetDeviceSettingsSize", 205},
    {"ReadDeviceSettings", 206},
    {"WriteDeviceSettings", 207},
    {"GetAddressCount", 220},
    {"GetAddress", 222},
    {"AddAddress", 223},
    {"DeleteAddress", 224},
};

TEST(DorvaneExports, TableNamesEveryOperationWithItsOrdinal) {
    // Filled by the reader with repeated names, which the returned map could not show by itself.
    std::set<std::string> duplicates;
    EXPECT_EQ(test_support::ReadExportTable(DORVANE_EXPORTS_DEF, &duplicates), kExports);
    EXPECT_TRUE(duplicates.empty());
}

TEST(DorvaneExports, LibraryDefinesExactlyTheExports) {
    bool ok = false;
    // Compares whole sets of names, so a stray extra symbol fails as surely as a missing one.
    // Ordinals play no part here.
    EXPECT_EQ(test_support::DefinedDynamicSymbols(DORVANE_NM, DORVANE_LIBRARY, &ok),
              test_support::Names(kExports));
    EXPECT_TRUE(ok);
}

TEST(DorvaneExports, HeaderDeclaresEveryExportForC) {
    // Only the number is compared: with the present table the check must return 38.
    EXPECT_EQ(DorvaneHeaderCheck(), static_cast<int>(kExports.size()));
}

}  // namespace
