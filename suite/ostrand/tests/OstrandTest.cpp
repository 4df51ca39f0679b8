// Ostrand against the loopback instrument stand-in, with the server address in a database of the
// test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvane.h"
#include "ostrand.h"
#include "suite/ostrand/standin/InstrumentStandIn.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace {

using test_support::ScopedEnvironment;

// Gives each test its own database file through DORVANE_DATABASE, so the connections it adds do
// not reach another database.
class OstrandTest : public ::testing::Test {
protected:
    OstrandTest() : m_database("DORVANE_DATABASE", m_dir.File("instruments.db")) {}

    void AddConnection(const std::string& name, const std::string& address) {
        ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
        // The leading :: is needed because this helper has the same name as the exported function
        // and would otherwise hide it.
        ASSERT_EQ(::AddConnection(name.c_str(), "UAXPORT.DLL", "UAX.DLL"), 1);
        ASSERT_EQ(SetServerAddress(name.c_str(), address.c_str()), 1);
        ASSERT_EQ(DbClose(), 1);
    }

    static int32_t Collect(void* user, int32_t index, const char* name) {
        auto* names = static_cast<std::vector<std::string>*>(user);
        // Indexes must run 0, 1, 2 without a gap, so the index equals the number of names gathered
        // so far. This also means the vector has to be empty when a request starts.
        EXPECT_EQ(index, static_cast<int32_t>(names->size()));
        names->push_back(name);
        return 1;  // the list goes on whatever the callback says
    }

    // m_dir must stay declared before m_database: members are built in this order, and the
    // environment value is a path inside the directory.
    test_support::TempDirectory m_dir;
    ScopedEnvironment m_database;
};

TEST_F(OstrandTest, ListsTheInstrumentsDevicesAtTheConnectionsAddress) {
    ostrand::CInstrumentStandIn instrument({"F4", "F5", "Port A"});
    ASSERT_TRUE(instrument.IsListening());
    // Must be set before OstrandNew, which reads the port while it connects.
    ScopedEnvironment port("OSTRAND_PORT", std::to_string(instrument.Port()));
    AddConnection("Bench", "127.0.0.1");

    void* handle = OstrandNew("Bench.F4", 0);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> names;
    EXPECT_EQ(OstrandSystemGetDaqDevices(handle, Collect, &names), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"F4", "F5", "Port A"}));
    // The connection serves more than one request.
    instrument.SetDevices({});
    names.clear();
    EXPECT_EQ(OstrandSystemGetDaqDevices(handle, Collect, &names), 0);
    EXPECT_TRUE(names.empty());
    OstrandDelete(handle);
    EXPECT_EQ(instrument.Requests(), 2);
}

TEST_F(OstrandTest, AnInstrumentThatDoesNotListGivesMinusOne) {
    ostrand::CInstrumentStandIn instrument({"F4"});
    instrument.SetListsDevices(false);
    ScopedEnvironment port("OSTRAND_PORT", std::to_string(instrument.Port()));
    AddConnection("Bench", "127.0.0.1");

    void* handle = OstrandNew("Bench.F4", 0);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> names;
    // "UNSUPPORTED" matches neither "END" nor the "DEVICE " prefix, so -1 comes back before the
    // callback is ever called.
    EXPECT_EQ(OstrandSystemGetDaqDevices(handle, Collect, &names), -1);
    EXPECT_TRUE(names.empty());
    OstrandDelete(handle);
}

TEST_F(OstrandTest, NoHandleWithoutAnAddressOrAnInstrument) {
    uint16_t freePort;
    {
        ostrand::CInstrumentStandIn gone({});
        freePort = gone.Port();
    }
    ScopedEnvironment port("OSTRAND_PORT", std::to_string(freePort));
    AddConnection("Bench", "127.0.0.1");
    AddConnection("Nowhere", "not.an.address");
    EXPECT_EQ(OstrandNew("Bench.F4", 0), nullptr);    // nothing listens there
    EXPECT_EQ(OstrandNew("Nowhere.F4", 0), nullptr);  // no dotted address
    EXPECT_EQ(OstrandNew("Missing.F4", 0), nullptr);  // no such connection
    EXPECT_EQ(OstrandNew(nullptr, 0), nullptr);
    // The null user pointer does no harm here, because a null handle returns -1 before Collect
    // could use it.
    EXPECT_EQ(OstrandSystemGetDaqDevices(nullptr, Collect, nullptr), -1);
    OstrandDelete(nullptr);
}

}  // namespace
