// Connection Setup's working model on its own, without a window: its rules for names, addresses,
// device IDs and states, and what commit and rollback leave in a database of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connect/dialogs/SetupModel.h"
#include "connect/tests/ConnectFixture.h"
#include "dorvane.h"

namespace {

using connect::dialogs::CSetupModel;
using connect::dialogs::DeviceState;
using connect::dialogs::RecordState;
using Lines = std::vector<std::string>;
using Name = CSetupModel::NameResult;
using Address = CSetupModel::AddressResult;
using Device = CSetupModel::DeviceResult;

// The flag marks a device as selected. One selected and two unselected devices give the tests
// something to select, remove and leave alone.
const connect_test::Connection kBench{
    "Bench", "UAX.DLL", "UAXPORT.DLL", "10.0.0.1", {{"F4", true}, {"F5", false}, {"E1", false}}};
const connect_test::Connection kEngine{"Engine", "KWX.DLL", "KWXPORT.DLL", "10.0.0.2", {{"10", true}}};

// The model writes some edits at once and others only on commit. Stored() therefore reads the
// database past the model, so that a test can see which has happened.
class SetupModelTest : public connect_test::ConnectFixture {
protected:
    // The model opened on the database, showing connection 0.
    void Open(CSetupModel& model) {
        ASSERT_TRUE(model.Open());
        // An empty database gives a model without records, and then there is nothing to select.
        if (!model.Records().empty()) {
            ASSERT_TRUE(model.Select(0));
        }
    }

    // The database's connections and their pools: "Bench: F4* F5=five E1" (* selected, =settings).
    static Lines Stored() {
        Lines lines;
        EXPECT_NE(DbOpen(DORVANE_READ), 0);
        for (int32_t i = 0; i < GetConnectionCount(); ++i) {
            char name[260] = "";
            GetConnectionName(i, name, sizeof name);
            std::string line = std::string(name) + ":";
            // The selected IDs are gathered first, because the pool loop below yields plain IDs
            // without the mark. The line follows the order of the pool, so a device that was put
            // back shows up at the end.
            Lines selected;
            for (int32_t k = 0; k < GetSelectedDeviceCount(name); ++k) {
                char device[260] = "";
                GetSelectedDevice(name, k, device, sizeof device);
                selected.emplace_back(device);
            }
            for (int32_t k = 0; k < GetDeviceCount(name); ++k) {
                char device[260] = "";
                GetDevice(name, k, device, sizeof device);
                // Settings are read by length into a buffer of the stored size, not as terminated
                // text.
                std::string settings(static_cast<size_t>(GetDeviceSettingsSize(name, device)), '\0');
                ReadDeviceSettings(name, device, settings.data(), static_cast<int32_t>(settings.size()));
                line += std::string(" ") + device;
                // An unselected F5 with settings becomes " F5=five", and a selected E1 without any
                // becomes " E1*".
                line += std::find(selected.begin(), selected.end(), device) != selected.end() ? "*" : "";
                line += settings.empty() ? "" : "=" + settings;
            }
            lines.push_back(line);
        }
        DbClose();
        return lines;
    }

    // Opens and closes the database itself and checks both, so a failed preparation shows up here
    // and not as a wrong result later.
    static void WriteSettings(const char* connection, const char* device, const std::string& text) {
        ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
        ASSERT_EQ(WriteDeviceSettings(connection, device, text.data(), static_cast<int32_t>(text.size())), 1);
        ASSERT_EQ(DbClose(), 1);
    }
};

TEST_F(SetupModelTest, NamesAreTrimmedAndUniqueWithoutRegardToCase) {
    AddConnections({kBench, kEngine});
    CSetupModel model;
    Open(model);
    // The cases share one model and run in order. A record's own name does not count as used: the
    // exact name after trimming is kUnchanged, while "BENCH" for "Bench" is a real rename.
    const struct {
        const char* what;
        std::function<Name(CSetupModel&)> operation;
        Name result;
    } cases[] = {
        {"add blank", [](CSetupModel& m) { return m.AddConnection("  \t"); }, Name::kEmpty},
        {"add used", [](CSetupModel& m) { return m.AddConnection(" engine "); }, Name::kUsed},
        {"replicate used", [](CSetupModel& m) { return m.Replicate("BENCH"); }, Name::kUsed},
        {"rename to itself", [](CSetupModel& m) { return m.Rename(" Bench "); }, Name::kUnchanged},
        {"rename to another", [](CSetupModel& m) { return m.Rename("ENGINE"); }, Name::kUsed},
        {"rename in case only", [](CSetupModel& m) { return m.Rename("BENCH"); }, Name::kDone},
        {"add", [](CSetupModel& m) { return m.AddConnection("  Rig  "); }, Name::kDone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.operation(model), c.result) << c.what;
    }
    // Two loaded records plus Rig: the refused additions and the refused replica left no record
    // behind.
    ASSERT_EQ(model.Records().size(), 3u);
    EXPECT_EQ(model.Records()[0].name, "BENCH");
    EXPECT_EQ(model.Records()[2].name, "Rig");
    // A new connection becomes the current one, here the third.
    EXPECT_EQ(model.CurrentIndex(), 2);
    EXPECT_TRUE(model.UnsavedNew());
}

// How records and devices move between their states.
TEST_F(SetupModelTest, StatesMoveOnlyAsTheOperationsSay) {
    AddConnections({kBench});
    CSetupModel model;
    Open(model);
    // Returns a copy of the entry, so a state has to be asked for again after each operation.
    // Removed entries are passed over, so an ID that was added again gives its live entry.
    const auto device = [&](const std::string& id) {
        for (const auto& entry : model.Current().devices) {
            if (entry.id == id && entry.state != DeviceState::kDeleted) {
                return entry;
            }
        }
        return model.Current().devices.front();  // a removed one: its entry stays first of that ID
    };
    EXPECT_EQ(model.Current().state, RecordState::kUnchanged);
    EXPECT_EQ(device("F5").state, DeviceState::kUnchanged);
    model.SelectDevices({"F5"});
    // F5 is already in the database, so selecting it makes it a changed entry, unlike the new E9
    // below.
    EXPECT_EQ(device("F5").state, DeviceState::kChanged);
    EXPECT_TRUE(device("F5").selected);
    ASSERT_EQ(model.AddDevice("E9"), Device::kDone);
    model.SelectDevices({"E9"});
    EXPECT_EQ(device("E9").state, DeviceState::kNew) << "a new entry stays new";
    model.DeviceSettingsEdited("E9");
    EXPECT_EQ(device("E9").state, DeviceState::kNew);
    model.DeviceSettingsEdited("E1");
    EXPECT_EQ(device("E1").state, DeviceState::kChanged);

    // The result names only the IDs that were really removed, so "nope" is left out. E1 was in the
    // database and keeps an entry marked as deleted, while E9 was new and disappears.
    EXPECT_EQ(model.RemoveDevices({"E1", "E9", "nope"}), (Lines{"E1", "E9"}));
    ASSERT_EQ(model.AddDevice("e1"), Device::kDone) << "the removed ID, in another case";
    // The model now has a deleted E1 and a new e1. The edit must not turn the deleted one back
    // into a changed one, or its removal would be forgotten.
    model.DeviceSettingsEdited("E1");
    for (const auto& entry : model.Current().devices) {
        if (entry.id == "E1") {
            EXPECT_EQ(entry.state, DeviceState::kDeleted) << "a removed entry stays removed";
        }
        EXPECT_NE(entry.id, "E9") << "a new entry removed again is gone";
    }
    EXPECT_EQ(model.Rename("Rig"), Name::kDone);
    EXPECT_EQ(model.Current().state, RecordState::kRenamed);
    // Until the commit the database still knows the connection by its old name, and its devices
    // have to be looked up under that.
    EXPECT_EQ(model.DatabaseName(), "Bench");
    ASSERT_EQ(model.AddConnection("Fresh"), Name::kDone);
    EXPECT_EQ(model.Rename("Fresher"), Name::kDone);
    EXPECT_EQ(model.Current().state, RecordState::kNew) << "a new record stays new when renamed";
    // A record that was never stored has no old name to keep, so the database name follows the
    // rename.
    EXPECT_EQ(model.DatabaseName(), "Fresher");
}

TEST_F(SetupModelTest, AddressRules) {
    AddConnections({kBench});
    CSetupModel model;
    Open(model);
    ASSERT_EQ(model.ListedAddresses(), Lines{"10.0.0.1"}) << "a connection's address is listed as new";
    // The cases share one model, and each relies on the address list left by those before it. The
    // last address and the PC's own cannot be removed.
    const struct {
        const char* what;
        std::function<Address(CSetupModel&)> operation;
        Address result;
    } cases[] = {
        {"remove the last one", [](CSetupModel& m) { return m.RemoveAddress("10.0.0.1"); },
         Address::kIgnored},
        {"add blank", [](CSetupModel& m) { return m.AddAddress(" "); }, Address::kEmpty},
        {"add the PC", [](CSetupModel& m) { return m.AddAddress("127.0.0.1"); }, Address::kDone},
        {"add listed", [](CSetupModel& m) { return m.AddAddress(" 127.0.0.1 "); }, Address::kListed},
        {"remove the PC", [](CSetupModel& m) { return m.RemoveAddress("127.0.0.1"); }, Address::kIgnored},
        {"add", [](CSetupModel& m) { return m.AddAddress("10.0.0.10"); }, Address::kDone},
        {"edit to a listed one", [](CSetupModel& m) { return m.EditAddress("10.0.0.10", "10.0.0.1"); },
         Address::kDone},
        {"edit one not listed", [](CSetupModel& m) { return m.EditAddress("10.9.9.9", "10.0.0.3"); },
         Address::kIgnored},
        {"remove", [](CSetupModel& m) { return m.RemoveAddress("10.0.0.1"); }, Address::kDone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.operation(model), c.result) << c.what;
    }
    EXPECT_EQ(model.ListedAddresses(), (Lines{"127.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(model.Current().serverAddress, "127.0.0.1") << "the first listed address after a removal";
    ASSERT_EQ(model.Commit(false), CSetupModel::CommitResult::kDone);
    ASSERT_NE(DbOpen(DORVANE_READ), 0);
    Lines stored;
    for (int32_t i = 0; i < GetAddressCount(); ++i) {
        char address[260] = "";
        GetAddress(i, address, sizeof address);
        stored.emplace_back(address);
    }
    DbClose();
    // The commit stores the addresses in the order of the list.
    EXPECT_EQ(stored, (Lines{"127.0.0.1", "10.0.0.1"}));
}

TEST_F(SetupModelTest, DeviceIdsAreWrittenAtOnceOnlyToAConnectionInTheDatabase) {
    AddConnections({kBench});
    CSetupModel model;
    Open(model);
    EXPECT_EQ(model.AddDevice("f4"), Device::kDefined) << "letter case ignored";
    EXPECT_EQ(model.AddDevice(""), Device::kEmpty);
    EXPECT_EQ(model.AddDevice("E7"), Device::kDone);
    // E7 is stored without a commit; the refused IDs are not.
    EXPECT_EQ(Stored(), Lines{"Bench: F4* F5 E1 E7"});
    ASSERT_EQ(model.AddConnection("Rig"), Name::kDone);
    ASSERT_TRUE(model.ChangeType(1));
    EXPECT_EQ(model.AddDevice("E8"), Device::kDone);
    EXPECT_EQ(Stored(), Lines{"Bench: F4* F5 E1 E7"}) << "Rig is not in the database yet";
    // Rig is still the current connection here, yet without the database even its device is
    // refused.
    BreakDatabase();
    EXPECT_EQ(model.AddDevice("E9"), Device::kNoDatabase);
}

// What commit and rollback leave in the database, each case from the same database and a fresh model.
TEST_F(SetupModelTest, CommitAndRollback) {
    // Each case gives the edits, whether they end in commit or rollback, and the lines Stored()
    // must then return. The order of connections and devices counts too.
    const struct {
        const char* what;
        std::function<void(CSetupModel&)> edit;
        bool commit;
        Lines stored;
    } cases[] = {
        {"nothing changed: OK writes nothing new",
         [](CSetupModel&) {},
         true,
         {"Bench: F4* F5=five E1", "Engine: 10*"}},
        {"cancel after ID changes and a rename",
         [](CSetupModel& m) {
             // Adding E7 and removing F5 reach the database at once, so cancel has to undo stored
             // changes. E8 is added after the rename, while the database still has the connection
             // as Bench.
             m.AddDevice("E7");
             m.RemoveDevices({"F5"});
             m.Rename("Rig");
             m.AddDevice("E8");
         },
         false,
         {"Bench: F4* E1 F5=five", "Engine: 10*"}},  // F5 back, as the last one
        {"rename, and a new connection takes the old name",
         [](CSetupModel& m) {
             // The new Bench can be stored only after the old one has given up the name. The
             // renamed connection ends up behind Engine, and the new one brings four selected
             // devices of its own.
             m.Rename("Rig");
             m.AddConnection("Bench");
         },
         true,
         {"Engine: 10*", "Rig: F4* F5=five E1", "Bench: Port A* Port B* Port C* Port D*"}},
        {"two connections swap names",
         [](CSetupModel& m) {
             // Spare is only a step inside the model and must not reach the database. At commit
             // each target name is still held by the other connection, so plain renames one after
             // the other would collide. The devices show who is who: 10 ends up under Bench.
             m.Rename("Spare");
             m.Select(1);
             m.Rename("Bench");
             m.Select(0);
             m.Rename("Engine");
         },
         true,
         {"Engine: F4* F5=five E1", "Bench: 10*"}},
        {"removing a replica leaves its source",
         [](CSetupModel& m) {
             // A replica becomes the current record, so the removal hits Copy and not Bench.
             m.Replicate("Copy");
             m.RemoveCurrent();
         },
         true,
         {"Bench: F4* F5=five E1", "Engine: 10*"}},
        {"replicate copies the stored settings",
         [](CSetupModel& m) {
             // Selecting E1 adds to the selection, so F4 stays selected. The choice is not stored
             // yet when the replica is made, so the copy takes it from the model, while the text
             // "five" comes from the database.
             m.SelectDevices({"E1"});
             m.Replicate("Copy");
         },
         true,
         {"Bench: F4* F5=five E1*", "Engine: 10*", "Copy: F4* F5=five E1*"}},
        {"a removed connection goes", [](CSetupModel& m) { m.RemoveCurrent(); }, true, {"Engine: 10*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
        // Earlier cases leave connections such as Rig or Copy behind, so every name the cases use
        // is cleared. The result is not checked, because some of the names do not exist.
        for (const char* name : {"Bench", "Engine", "Rig", "Spare", "Copy"}) {
            DeleteConnection(name);
        }
        ASSERT_EQ(DbClose(), 1);
        AddConnections({kBench, kEngine});
        // Comes after the connections are added, because the text belongs to a device of Bench.
        WriteSettings("Bench", "F5", "five");
        CSetupModel model;
        Open(model);
        c.edit(model);
        if (c.commit) {
            EXPECT_EQ(model.Commit(false), CSetupModel::CommitResult::kDone);
            // After a commit the model counts as unchanged, so nothing is left to save.
            EXPECT_FALSE(model.Changed());
        } else {
            model.Rollback();
        }
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(SetupModelTest, CommitWithoutTheDatabaseKeepsEverything) {
    AddConnections({kBench});
    CSetupModel model;
    Open(model);
    model.Rename("Rig");
    // Broken only after the model was opened and edited, so the commit fails with a rename
    // waiting.
    BreakDatabase();
    EXPECT_EQ(model.Commit(true), CSetupModel::CommitResult::kNoDatabase);
    EXPECT_TRUE(model.Changed());
    // The rename is still marked as waiting, so the failed commit has not passed it off as saved.
    EXPECT_EQ(model.Current().state, RecordState::kRenamed);
}

}  // namespace
