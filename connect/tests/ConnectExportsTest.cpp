// The library's outward face: the export table, exactly those names in its symbol table, the records'
// layout and a header that C callers can use.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/ExportTable.h"

extern "C" int ConnectHeaderCheck(void);

namespace {

const std::map<std::string, int> kExports = {
    {"SetInstrumentConnections", 100},
    {"GetInstrumentConnections", 101},
    {"GetInstrumentConnectionByName", 102},
    {"GetInstrumentDefaultConnection", 103},
    {"ShowPrivateConnection", 104},
    {"ModifyPrivateConnection", 105},
    {"ResolveConnections", 106},
    {"ConnectSetupConnections", 107},
    {"GetInstrumentDeviceList", 108},
    {"SAGetInstrumentConnections", 109},
    {"SetConnectionMode", 110},
    {"GetConnectionMode", 111},
    {"IsConnected", 112},
    {"SetConnectStatus", 113},
};

TEST(ConnectExports, TableNamesEveryExportWithItsOrdinal) {
    std::set<std::string> duplicates;
    EXPECT_EQ(test_support::ReadExportTable(CONNECT_EXPORTS_DEF, &duplicates), kExports);
    EXPECT_TRUE(duplicates.empty());
}

TEST(ConnectExports, LibraryDefinesExactlyTheExports) {
    bool ok = false;
    EXPECT_EQ(test_support::DefinedDynamicSymbols(CONNECT_NM, CONNECT_LIBRARY, &ok),
              test_support::Names(kExports));
    EXPECT_TRUE(ok);
}

// The check compiles the header as C (with its layout assertions) and counts the exports it declares.
TEST(ConnectExports, HeaderDeclaresEveryExportForC) {
    EXPECT_EQ(ConnectHeaderCheck(), static_cast<int>(kExports.size()));
}

}  // namespace
