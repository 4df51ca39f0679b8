// The exports that read connections, on a database and a project of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "connect.h"
#include "connect/tests/ConnectFixture.h"

namespace {

using connect_test::ConnectFixture;
using connect_test::Connection;
using connect_test::FilledRecords;
using connect_test::Product;

using Lines = std::vector<std::string>;

// The fields run name, transaction library, port library, server address, then devices with their
// selected flag. The two VYX connections spell the library differently on purpose: the project
// list takes both as whole connections, while the read by name accepts just the exact "VYX.DLL".
const Connection kVyxA{"VyxA", "VYX.DLL", "ZUREZEZEZA.DLL", "10.0.0.1", {{"Port A", true}, {"Port B", true}}};
const Connection kVyxB{"VyxB", "vyx.dll", "ZUREZEZEZA.DLL", "10.0.0.2", {}};
// F5 is in the pool but not selected, so it must not come out of a list, while F4 and F6 must.
const Connection kUart{
    "Bench", "UAX.DLL", "UAXPORT.DLL", "10.0.0.3", {{"F4", true}, {"F5", false}, {"F6", true}}};
// Its one device is not selected. With an empty selection the device check lets any device of a
// product through, but the list of all connections has nothing to name.
const Connection kOpen{"Open", "KWX.DLL", "KWXPORT.DLL", "10.0.0.4", {{"10", false}}};

class ConnectionStoreTest : public ConnectFixture {
protected:
    // What one call of a list export left behind: its return value, the two outputs and the whole
    // record array, including records it did not fill.
    struct Result {
        int32_t result;
        uint16_t count;
        int32_t flag;
        std::vector<ConnectionRecord> records;
        // Reads as many names as the export reported, so a result of 0 gives an empty list
        // whatever the records hold.
        Lines Names() const {
            Lines names;
            for (int i = 0; i < result; ++i) {
                names.push_back(records[static_cast<size_t>(i)].name);
            }
            return names;
        }
    };

    Result Project() { return Call(GetInstrumentConnections); }
    Result All() { return Call(SAGetInstrumentConnections); }

    // The count, the flag and the records start with junk, so an output the export forgets to
    // write cannot pass for a correct 0 or an empty text. The count must agree with the return
    // value on success and on failure alike, so that is checked here once for both exports.
    static Result Call(int32_t (*list)(uint16_t*, ConnectionRecord*, int32_t*)) {
        Result r{0, 0xBEEF, 0x5A5A, FilledRecords('#')};
        r.result = list(&r.count, r.records.data(), &r.flag);
        EXPECT_EQ(r.count, r.result);
        return r;
    }
};

// A whole-connection record is named by the connection and a trailing dot, without a device. The
// first product supplies its three texts; the second and third add no record and do not overwrite
// them.
TEST_F(ConnectionStoreTest, OneVyxConnectionOfSeveralProductsIsOneRecordAndTheOthersAreLogged) {
    AddConnections({kVyxA});
    WriteProject(
        {{"VyxA.Port A", "Engine", "ECU", "C1"}, {"VyxA.Port B", "", "", ""}, {"vyxa.Port C", "", "", ""}});
    const Result r = Project();
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.flag, 0);
    const ConnectionRecord& record = r.records[0];
    EXPECT_STREQ(record.name, "VyxA.");
    EXPECT_STREQ(record.serverAddress, "10.0.0.1");
    EXPECT_STREQ(record.transactionLibrary, "VYX.DLL");
    EXPECT_STREQ(record.portLibrary, "ZUREZEZEZA.DLL");
    EXPECT_STREQ(record.productTextA, "Engine");
    EXPECT_STREQ(record.productTextB, "ECU");
    EXPECT_STREQ(record.productTextC, "C1");
    // Product numbers in the log count from 1, and the text after "connection" puts the device
    // before the connection. Port B is a selected device of VyxA, so its line does not come from
    // the device check.
    EXPECT_EQ(LogLines(), (Lines{"Shell: Product 2 contains non-existant connection Port B.VyxA",
                                 "Shell: Product 3 contains non-existant connection Port C.vyxa"}));
}

// The flag is not simply "something was found": a lone whole connection leaves it at 0, while one
// per-device record or two whole connections set it to 1.
TEST_F(ConnectionStoreTest, FlagRules) {
    AddConnections({kVyxA, kVyxB, kUart});
    struct Case {
        const char* name;
        std::vector<Product> products;
        Lines names;
        int32_t flag;
    };
    // For example, VyxA.Port A with VyxB.x gives the records "VyxA." and "VyxB." and flag 1, but
    // VyxB.anything alone gives one record and flag 0. That VyxB has no device called "anything"
    // does not matter.
    const Case cases[] = {
        {"one per-device record", {{"Bench.F4"}}, {"Bench.F4"}, 1},
        {"two whole connections", {{"VyxA.Port A"}, {"VyxB.x"}}, {"VyxA.", "VyxB."}, 1},
        {"one whole connection", {{"VyxB.anything"}}, {"VyxB."}, 0},
        {"nothing usable", {{"Nowhere.F4"}}, {}, 0},
    };
    for (const Case& c : cases) {
        WriteProject(c.products);
        const Result r = Project();
        EXPECT_EQ(r.Names(), c.names) << c.name;
        EXPECT_EQ(r.flag, c.flag) << c.name;
    }
}

// Nine products give four records and two log lines; the three without a usable dot vanish
// silently.
TEST_F(ConnectionStoreTest, DeviceCheckAndSkippedProducts) {
    AddConnections({kUart, kOpen, kVyxB});
    WriteProject({
        {"Bench.f6", "six"},   // selected, letter case ignored
        {"Bench.F5"},          // in the pool, not selected
        {"Open.FF"},           // no device selected: any device goes
        {"X"},                 // one character: skipped without a word
        {"NoDot"},             // no dot: skipped without a word
        {""},                  // nothing
        {"VyxB.Port Z"},       // whole connection without selected devices
        {"BENCH.F4", "four"},  // connection matched without regard to case
        {"Bench.F9"},
    });
    const Result r = Project();
    // A record keeps the product's own spelling, so "Bench.f6" and "BENCH.F4" come out as typed,
    // although the database has Bench, F6 and F4. VyxB shows that "vyx.dll" in small letters still
    // makes a whole connection in this list.
    EXPECT_EQ(r.Names(), (Lines{"Bench.f6", "Open.FF", "VyxB.", "BENCH.F4"}));
    EXPECT_STREQ(r.records[3].serverAddress, "10.0.0.3") << "read under the database's own name";
    EXPECT_STREQ(r.records[3].productTextA, "four");
    // The numbers are positions in the project, not among the usable products: Bench.F9 is
    // reported as 9 because the silently skipped entries are counted too.
    EXPECT_EQ(LogLines(), (Lines{"Shell: Product 2 contains non-existant device F5.Bench",
                                 "Shell: Product 9 contains non-existant device F9.Bench"}));
}

// Open has no selected device, so the made-up devices D0 to D19 all pass the check and the limit
// of sixteen alone decides how many records there are.
TEST_F(ConnectionStoreTest, RecordsAreClearedAndAtMostSixteenAreFilled) {
    AddConnections({kOpen});
    std::vector<Product> products;
    for (int i = 0; i < 20; ++i) {
        products.push_back({"Open.D" + std::to_string(i), "A" + std::to_string(i)});
    }
    WriteProject(products);
    Result r = Project();
    ASSERT_EQ(r.result, 16);
    EXPECT_STREQ(r.records[15].name, "Open.D15");
    EXPECT_STREQ(r.records[15].productTextA, "A15");

    // The second call gets a new array filled with '#'. An empty name in record 1 therefore means
    // that the export cleared it, not that an earlier call happened to leave it empty.
    WriteProject({{"Open.D0"}});
    r = Project();
    ASSERT_EQ(r.result, 1);
    EXPECT_STREQ(r.records[1].name, "") << "the first four fields of every record are cleared";
    EXPECT_STREQ(r.records[15].portLibrary, "");
    EXPECT_EQ(r.records[15].productTextA[0], '#') << "the product fields are not";
    // The four products beyond the sixteenth were dropped without a log line.
    EXPECT_TRUE(LogLines().empty());
}

// Every export that finds no database says so and why, so that a broken file never looks empty.
TEST_F(ConnectionStoreTest, DatabaseThatCannotBeOpened) {
    // Each case breaks the database in its own way and names the reason expected in brackets at
    // the end of every log line.
    const struct {
        const char* kind;
        std::function<void()> breakIt;
        const char* why;
    } cases[] = {
        {"no folder", [this] { BreakDatabase(); }, "unable to open database file"},
        {"not a database",
         [this] {
             // The path is moved to a new file first and the file is then filled with 4096
             // letters, which lack the header SQLite looks for. It can be opened as a file, yet it
             // is refused as a database.
             setenv("DORVANE_DATABASE", m_dir.File("broken.db").c_str(), 1);
             std::ofstream(m_dir.File("broken.db")) << std::string(4096, 'x');
         },
         "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The log is removed so that the comparison below sees the four lines of this round and
        // none of the round before.
        std::filesystem::remove(m_dir.File("errors.log"));
        WriteProject({{"Open.D0"}});
        // The project is written before the database is broken, so the calls have a product to
        // look up and their empty results come from the database.
        c.breakIt();
        Result r = Project();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.flag, 0);
        EXPECT_STREQ(r.records[0].name, "");
        r = All();
        EXPECT_EQ(r.result, 0);
        // The list of all connections reports flag 1 even when it fails, while the project list
        // reports 0. A caller cannot tell failure from the flag.
        EXPECT_EQ(r.flag, 1);
        std::vector<DeviceListRecord> devices(2);
        EXPECT_EQ(GetInstrumentDeviceList(devices.data()), 0);
        ConnectionRecord record{};
        EXPECT_EQ(GetInstrumentConnectionByName("Open.D0", &record), 0);
        const std::string why = std::string(" (") + c.why + ")";
        // The lines follow the order of the four calls above, so moving a call means moving its
        // line.
        EXPECT_EQ(LogLines(),
                  (Lines{"Connect DLL: GetInstrumentConnections: Unable to open database" + why,
                         "Connect DLL: SAGetInstrumentConnections: Unable to open database" + why,
                         "Connect DLL: GetInstrumentDeviceList: Unable to open database" + why,
                         "Connect DLL: GetInstrumentConnectionByName: Unable to open database" + why}));
    }
}

// Odd has a selected device and is still left out; its library name without a dot sets it apart.
// Open is missing because none of its devices is selected. VyxA is one record and, unlike in the
// project list, its name has no trailing dot.
TEST_F(ConnectionStoreTest, AllConnectionsWithoutTheProject) {
    const Connection noDot{"Odd", "NODOT", "P.DLL", "1.1.1.1", {{"F4", true}}};
    AddConnections({kVyxA, noDot, kUart, kOpen});
    WriteProject({{"Bench.F4", "not copied"}});
    const Result r = All();
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.Names(), (Lines{"VyxA", "Bench.F4", "Bench.F6"}));
    EXPECT_STREQ(r.records[1].serverAddress, "10.0.0.3");
    EXPECT_STREQ(r.records[1].transactionLibrary, "UAX.DLL");
    EXPECT_STREQ(r.records[1].portLibrary, "UAXPORT.DLL");
    EXPECT_EQ(r.records[1].productTextA[0], '#') << "the product fields are left as they were";
}

// Many alone has twenty selected devices, so the limit falls inside one connection: D0 to D15 are
// listed, and Bench after it adds nothing.
TEST_F(ConnectionStoreTest, AllConnectionsStopAtSixteen) {
    Connection many{"Many", "CLX.DLL", "CLXPORT.DLL", "10.0.0.9", {}};
    for (int i = 0; i < 20; ++i) {
        many.devices.push_back({"D" + std::to_string(i), true});
    }
    AddConnections({many, kUart});
    const Result r = All();
    EXPECT_EQ(r.result, 16);
    EXPECT_EQ(r.count, 16);
    EXPECT_STREQ(r.records[15].name, "Many.D15");
}

// The product is found by the whole name, not by the connection: Bench.F4 skips the first product,
// Bench.F5, and takes "four" from bench.f4. When no product fits, the text is emptied, which the
// "#" marker keeps apart from a field that was not written.
TEST_F(ConnectionStoreTest, ConnectionByName) {
    AddConnections({kVyxA, kVyxB, kUart});
    WriteProject({{"Bench.F5", "five"}, {"bench.f4", "four", "B4", "C4"}});
    struct Case {
        const char* name;
        int32_t result;
        const char* server;
        const char* textA;  // "#" for left as it was
    };
    const Case cases[] = {
        {"Bench.F4", 1, "10.0.0.3", "four"},  // the product matched without regard to case
        {"BENCH.F6", 1, "10.0.0.3", ""},      // no product uses it: empty texts
        {"VyxA.Port A", 1, "10.0.0.1", "#"},  // VYX in its exact case: product fields untouched
        {"VyxB.Port A", 1, "10.0.0.2", ""},   // "vyx.dll": here not the whole-connection type
        {"Nowhere.F4", 0, "#", "#"},          // a failed read leaves the fields alone
        {"Bench", 0, "#", "#"},               // no dot: nothing read, the record untouched
    };
    for (const Case& c : cases) {
        std::vector<ConnectionRecord> records = FilledRecords('#');
        ConnectionRecord& record = records[0];
        // Turns both fields into the one-character text "#". Without the terminator in the second
        // place they would be long runs of '#', and comparing an untouched field with "#" would
        // fail.
        record.serverAddress[0] = record.productTextA[0] = '#';
        record.serverAddress[1] = record.productTextA[1] = '\0';
        EXPECT_EQ(GetInstrumentConnectionByName(c.name, &record), c.result) << c.name;
        EXPECT_STREQ(record.serverAddress, c.server) << c.name;
        EXPECT_STREQ(record.productTextA, c.textA) << c.name;
        if (c.result == 1) {
            EXPECT_STREQ(record.name, c.name);
        }
    }
}

// The default connection is built from fixed values and fills the four connection fields; the
// product text set beforehand must survive. The file check comes last so that it covers all three
// calls.
TEST_F(ConnectionStoreTest, NameWithoutADotAndTheDefaultConnectionTouchNoDatabase) {
    ConnectionRecord record{};
    std::strcpy(record.productTextB, "kept");
    EXPECT_EQ(GetInstrumentConnectionByName("NoDot", &record), 0);
    EXPECT_EQ(GetInstrumentDefaultConnection(&record), 1);
    EXPECT_STREQ(record.name, "VYX");
    EXPECT_STREQ(record.serverAddress, "127.0.0.1");
    EXPECT_STREQ(record.transactionLibrary, "VYX.DLL");
    EXPECT_STREQ(record.portLibrary, "ZUREZEZEZA.DLL");
    EXPECT_STREQ(record.productTextB, "kept");
    EXPECT_EQ(SetInstrumentConnections(1), 1);
    EXPECT_FALSE(DatabaseFileExists());
}

// Bench.F5 is not selected and "x" has no dot, so both are dropped. Here the failed device check
// leaves no log line, unlike in the project list.
TEST_F(ConnectionStoreTest, DeviceList) {
    AddConnections({kUart, kOpen});
    WriteProject({{"Bench.F4"}, {"Bench.F5"}, {"Open.99"}, {"Ghost.G1"}, {"x"}, {"bench.f6"}});
    // The export is given no array size, so the caller must supply enough room. Six products give
    // at most six records.
    std::vector<DeviceListRecord> records(6);
    const int32_t result = GetInstrumentDeviceList(records.data());
    Lines found;
    for (int i = 0; i < result; ++i) {
        found.push_back(std::string(records[static_cast<size_t>(i)].connection) + "|" +
                        records[static_cast<size_t>(i)].device);
    }
    // An unknown connection has no selected devices: the check lets it through.
    EXPECT_EQ(found, (Lines{"Bench|F4", "Open|99", "Ghost|G1", "bench|f6"}));
    EXPECT_TRUE(LogLines().empty());
}

// The texts come back with 259 characters, and the terminator takes one more place. The cut
// applies to the whole text: "UAX." uses 4 of the 259, which leaves 255 of the 400 letters.
TEST_F(ConnectionStoreTest, DatabaseTextsLongerThanAFieldAreCut) {
    const std::string longText(400, 'L');
    AddConnections({{"Long", "UAX." + longText, longText, longText, {{"F4", true}}}});
    WriteProject({{"Long.F4", std::string(300, 'a')}});
    const Result r = Project();
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(std::string(r.records[0].serverAddress), std::string(259, 'L'));
    EXPECT_EQ(std::string(r.records[0].portLibrary), std::string(259, 'L'));
    EXPECT_EQ(std::string(r.records[0].transactionLibrary), "UAX." + std::string(255, 'L'));
    EXPECT_EQ(std::string(r.records[0].productTextA), std::string(259, 'a'));
    EXPECT_EQ(r.records[1].name[0], '\0');
}

// The first call has a source list with count 0, the second a null system list. Both report 1 and
// leave the output count at 7, so a result of 1 does not promise that records were copied.
TEST_F(ConnectionStoreTest, ResolveWithoutBothListsReturnsAtOnce) {
    const char* names[] = {"P.Bench.F4"};
    uint16_t inCount = 1;
    uint16_t outCount = 7;
    std::vector<ConnectionRecord> in = FilledRecords('i');
    std::vector<ConnectionRecord> out = FilledRecords('o');
    EXPECT_EQ(ResolveConnections(0, names, 1, names, &outCount, out.data(), &inCount, in.data(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(ResolveConnections(1, names, 1, nullptr, &outCount, out.data(), &inCount, in.data(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(outCount, 7) << "nothing is copied";
    EXPECT_EQ(out[0].name[0], 'o');
}

// The user pointer must point to an int that outlives the call.
void CountCopies(void* user) {
    ++*static_cast<int*>(user);
}

// Whether anything needs mapping is worked out without a window: with nothing to map the records go
// through and nobody is called, display or not; a mapping to be made needs a display.
TEST_F(ConnectionStoreTest, ResolveWithNothingToMapNeedsNoDisplay) {
    const test_support::ScopedEnvironment noX("DISPLAY", nullptr);
    const test_support::ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
    // QT_QPA_PLATFORM goes as well, because a value such as offscreen lets Qt run without any
    // display.
    const test_support::ScopedEnvironment noPlatform("QT_QPA_PLATFORM", nullptr);
    // Both sources end in Bench.F4, which is also the system's name, so neither needs mapping. Two
    // sources may share one system connection.
    const char* sources[] = {"Engine.Bench.F4", "Body.Bench.F4"};
    const char* systems[] = {"Bench.F4"};
    uint16_t inCount = 2;
    uint16_t outCount = 0;
    std::vector<ConnectionRecord> in = FilledRecords('i');
    std::vector<ConnectionRecord> out = FilledRecords('o');
    int copies = 0;
    EXPECT_EQ(ResolveConnections(2, sources, 1, systems, &outCount, out.data(), &inCount, in.data(), nullptr,
                                 nullptr, nullptr, CountCopies, &copies),
              1);
    EXPECT_EQ(outCount, 2);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), 2 * sizeof(ConnectionRecord)), 0);
    EXPECT_EQ(out[2].name[0], 'o') << "only the input count is copied";
    EXPECT_EQ(copies, 0);

    // Rig.F5 matches neither source, so a mapping is needed. The output count is set back to 0
    // first, since the call before left 2 in it.
    const char* other[] = {"Rig.F5"};
    outCount = 0;
    EXPECT_EQ(ResolveConnections(2, sources, 1, other, &outCount, out.data(), &inCount, in.data(), nullptr,
                                 nullptr, nullptr, CountCopies, &copies),
              0)
        << "a mapping to make, and no display to make it on";
    EXPECT_EQ(outCount, 0);
}

}  // namespace
