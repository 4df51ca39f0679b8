// The Connection Setup dialog driven by its control IDs, on a database of the test's own; what it did
// is read back from the database and from the log of its database writes.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <functional>

#include "connect/dialogs/CommunicationTypes.h"
#include "connect/dialogs/ConnectSetupDlg.h"
#include "connect/dialogs/EntryDialogs.h"
#include "connect/dialogs/HelpTexts.h"
#include "connect/tests/DialogFixture.h"
#include "connect/tests/DorvaneCallLog.h"
#include "dorvane.h"

namespace {

using connect::dialogs::CConnectSetupDlg;
using connect_test::CallsFor;
using connect_test::Click;
using connect_test::DorvaneCalls;
using connect_test::Enabled;
using connect_test::Find;
using connect_test::StoredDevice;
using Lines = std::vector<std::string>;

// One selected device and two unselected ones, in an order that is not alphabetical, so tests can
// tell stored order from the sorted order of the selected list.
const connect_test::Connection kBench{
    "Bench", "UAX.DLL", "UAXPORT.DLL", "10.0.0.1", {{"F4", true}, {"F5", false}, {"E1", false}}};
const connect_test::Connection kEngine{
    "Engine", "KWX.DLL", "KWXPORT.DLL", "10.0.0.2", {{"10", true}, {"18", false}}};

// Picks an entry as a user would: setCurrentIndex() alone does not emit activated(), so the signal
// is sent by hand.
void Choose(QWidget& dialog, int id, int index) {
    QComboBox* combo = Find<QComboBox>(dialog, id);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Leaves exactly the given texts selected. A text that is not in the list is skipped without a
// failure, so a misspelt one shows up only in what the test checks later.
void SelectItems(QWidget& dialog, int id, const QStringList& texts) {
    QListWidget* list = Find<QListWidget>(dialog, id);
    list->clearSelection();
    for (int row = 0; row < list->count(); ++row) {
        list->item(row)->setSelected(texts.contains(list->item(row)->text()));
    }
}

QStringList Items(QWidget& dialog, int id) {
    QListWidget* list = Find<QListWidget>(dialog, id);
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        texts.push_back(list->item(row)->text());
    }
    return texts;
}

class ConnectSetupDlgTest : public connect_test::DialogFixture {
protected:
    // Opens the dialog; the database's connections are shown from there.
    void Open(CConnectSetupDlg& dialog) {
        // Clearing the log after Initialise() leaves out the calls made by the test's own setup
        // and by opening, so later checks see just what the dialog's buttons caused. A failed
        // ASSERT ends Open and not the test.
        ASSERT_TRUE(dialog.Initialise());
        DorvaneCalls().clear();
    }
    // The database writes of the commit, without the open and close around it.
    static Lines Writes() {
        Lines writes;
        for (const std::string& call : DorvaneCalls()) {
            if (call != "DbOpen" && call != "DbClose") {
                writes.push_back(call);
            }
        }
        return writes;
    }
};

// A new connection is built from nothing: first the controls that need a connection are disabled,
// then a name and a type are given, then OK writes it all. The expected list fixes the order of
// the writes as well as their content.
TEST_F(ConnectSetupDlgTest, EmptyDatabaseGivesTheEmptyStateAndTheFirstCommitAddsTheConnectionTwice) {
    CConnectSetupDlg dialog;
    Open(dialog);
    for (const int id : {1024, 1025, 1023, 1041, 1045, 1093, 1044, 1094, 1183}) {
        EXPECT_FALSE(Enabled(dialog, id)) << id;
    }
    // The answer is queued before the click, because the name dialog opens inside Click and has to
    // be closed before Click returns.
    Then(Enter("  Rig  "));
    Click(dialog, 1021);
    // The blanks around the typed name are trimmed. The space in front belongs to the list, which
    // shows stored names the same way, as " Bench" in other tests.
    EXPECT_EQ(Items(dialog, 1082), QStringList{" Rig"});
    for (const int id : {1024, 1025, 1023, 1041, 1094, 1183}) {
        EXPECT_TRUE(Enabled(dialog, id)) << id;
    }
    EXPECT_FALSE(Enabled(dialog, 1093));  // not before the new connection is committed
    Choose(dialog, 1183, 1);              // UART
    EXPECT_TRUE(Enabled(dialog, 1183));
    // Choosing the type fills in default devices: F4 goes to the selected list and F5 to F7 to the
    // other one. They reach the database with OK, as the calls below show.
    EXPECT_EQ(Items(dialog, 1092), QStringList{"F4"});
    EXPECT_EQ(Items(dialog, 1087), (QStringList{"F5", "F6", "F7"}));
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    EXPECT_EQ(DorvaneCalls().front(), "DbOpen");
    EXPECT_EQ(DorvaneCalls().back(), "DbClose");
    // The whole commit runs inside one open and close of the database.
    EXPECT_EQ(std::count(DorvaneCalls().begin(), DorvaneCalls().end(), "DbOpen"), 1);
    // The number after a device is the length of its settings, 0 for these new ones. The last
    // entry ends in two spaces: one separates the fields and the other is the description given to
    // a new connection, where a stored connection without a description logs just the first.
    const Lines expected = {"AddConnection Rig UAXPORT.DLL UAX.DLL",
                            "AddConnection Rig UAXPORT.DLL UAX.DLL",
                            "SetServerAddress Rig 127.0.0.1",
                            "SetStartup Rig 1",
                            "AddDevice Rig F4 0",
                            "SelectDevice Rig F4",
                            "AddDevice Rig F5 0",
                            "AddDevice Rig F6 0",
                            "AddDevice Rig F7 0",
                            "SetDescription Rig  "};
    EXPECT_EQ(CallsFor("Rig"), expected);
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.count("Rig"), 1u);
    EXPECT_EQ(stored.at("Rig").transactionLibrary, "UAX.DLL");
    EXPECT_EQ(stored.at("Rig").serverAddress, "127.0.0.1");
    EXPECT_EQ(stored.at("Rig").devices,
              (std::vector<StoredDevice>{
                  {"F4", true, ""}, {"F5", false, ""}, {"F6", false, ""}, {"F7", false, ""}}));
}

// Choosing the type of a new connection with the arrow keys keeps the list in hand.
TEST_F(ConnectSetupDlgTest, TheTypeListKeepsTheFocusWhileTheKeyboardChangesIt) {
    // Focus and key events need an active window, hence the wait before anything is typed. A list
    // disabled for a moment while the type changes would lose the focus, and the second Down would
    // go elsewhere.
    CConnectSetupDlg dialog;
    Open(dialog);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Then(Enter("Rig"));
    Click(dialog, 1021);
    QComboBox* types = Find<QComboBox>(dialog, 1183);
    types->setFocus();
    // The new connection starts at type 0, so two presses of Down give 1 and then 2. Each must
    // reach the record at once, and the new record is the last one.
    for (const int expected : {1, 2}) {
        QTest::keyClick(types, Qt::Key_Down);
        EXPECT_EQ(types->currentIndex(), expected);
        EXPECT_EQ(dialog.Records().back().type, expected);
        EXPECT_TRUE(types->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), types);
    }
}

// Bench is the connection shown on opening, so it gets its address, startup and description
// written although nothing was edited. Engine was not shown and gets no write of its own; only its
// address appears, through the address list.
TEST_F(ConnectSetupDlgTest, OkRightAfterOpeningWritesTheShownConnectionOnly) {
    AddConnections({kBench, kEngine});
    CConnectSetupDlg dialog;
    Open(dialog);
    EXPECT_EQ(Find<QComboBox>(dialog, 1084)->currentText().toStdString(), "10.0.0.1");
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The address list took the connections' addresses as new ones.
    EXPECT_EQ(Writes(),
              (Lines{"AddAddress 10.0.0.1", "AddAddress 10.0.0.2", "SetServerAddress Bench 10.0.0.1",
                     "SetStartup Bench 0", "SetDescription Bench "}));
    EXPECT_EQ(StoredAddresses(), (Lines{"10.0.0.1", "10.0.0.2"}));
}

// A rename is committed as a new record plus the removal of the old one. F4 is recreated with its
// four bytes of settings, which is the 4 in its AddDevice call. E1 was deleted under Bench when
// the button was clicked and is deleted again under Rig by the commit, so it must not come back
// with the recreated devices.
TEST_F(ConnectSetupDlgTest, RenameAddsTheNewNameDeletesTheOldAndRecreatesTheDevicesLeft) {
    AddConnections({kBench});
    WriteDeviceSettingsText("Bench", "F4", "four");
    CConnectSetupDlg dialog;
    Open(dialog);
    SelectItems(dialog, 1087, {"E1"});
    Click(dialog, 1088);  // E1 goes from the database at once
    Then(Enter("Rig"));
    Click(dialog, 1025);
    EXPECT_EQ(Items(dialog, 1082), QStringList{" Rig"});
    Click(dialog, 1);

    EXPECT_EQ(
        CallsFor("Rig"),
        (Lines{"AddConnection Rig UAXPORT.DLL UAX.DLL", "AddConnection Rig UAXPORT.DLL UAX.DLL",
               "SetServerAddress Rig 10.0.0.1", "SetStartup Rig 0", "AddDevice Rig F4 4",
               "SelectDevice Rig F4", "AddDevice Rig F5 0", "DeleteDevice Rig E1", "SetDescription Rig "}));
    EXPECT_EQ(CallsFor("Bench"), (Lines{"DeleteDevice Bench E1", "DeleteConnection Bench"}));
    const auto stored = StoredConnections();
    EXPECT_EQ(stored.count("Bench"), 0u);
    ASSERT_EQ(stored.count("Rig"), 1u);
    EXPECT_EQ(stored.at("Rig").devices, (std::vector<StoredDevice>{{"F4", true, "four"}, {"F5", false, ""}}));
}

// The copy becomes the current connection, at index 1 behind Bench. F5 must arrive with its
// settings "five" and F4 still selected. The last check compares both device lists, so it also
// fails if replicating changes the original.
TEST_F(ConnectSetupDlgTest, ReplicateCopiesDevicesWithTheirStoredSettings) {
    AddConnections({kBench});
    WriteDeviceSettingsText("Bench", "F5", "five");
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("Copy"));
    Click(dialog, 1023);
    EXPECT_EQ(dialog.CurrentIndex(), 1);
    // The copy is not in the database yet, so this button stays disabled as it does for a new
    // connection.
    EXPECT_FALSE(Enabled(dialog, 1093));
    Click(dialog, 1);
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.count("Copy"), 1u);
    EXPECT_EQ(stored.at("Copy").transactionLibrary, "UAX.DLL");
    EXPECT_EQ(stored.at("Copy").devices,
              (std::vector<StoredDevice>{{"F4", true, ""}, {"F5", false, "five"}, {"E1", false, ""}}));
    EXPECT_EQ(stored.at("Bench").devices, stored.at("Copy").devices);
}

// Fresh and Copy are both added and removed before OK, so neither is ever stored. The commit still
// sends a delete for each name, which must do no harm, and Bench must keep its three devices
// although Copy was made from it.
TEST_F(ConnectSetupDlgTest, RemovingNewAndReplicatedConnectionsDeletesOnlyTheirOwnNames) {
    AddConnections({kBench});
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("Fresh"));
    Click(dialog, 1021);
    Click(dialog, 1024);  // removes Fresh, shows Bench
    Then(Enter("Copy"));
    Click(dialog, 1023);
    Click(dialog, 1024);
    Click(dialog, 1);
    Lines deletes;
    for (const std::string& call : Writes()) {
        // rfind() with position 0 is true only for a prefix. Adds are collected along with the
        // deletes, so the comparison below also proves that no connection was added.
        if (call.rfind("DeleteConnection", 0) == 0 || call.rfind("AddConnection", 0) == 0) {
            deletes.push_back(call);
        }
    }
    EXPECT_EQ(deletes, (Lines{"DeleteConnection Fresh", "DeleteConnection Copy"}));
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at("Bench").devices.size(), 3u);
}

// A name removed and given to a new connection in the same session is the new connection's.
TEST_F(ConnectSetupDlgTest, ANameRemovedAndAddedAgainKeepsTheNewConnection) {
    AddConnections({kBench});
    CConnectSetupDlg dialog;
    Open(dialog);
    // Removing the only connection leaves the name free for the new one. The removal is still
    // pending at OK, and it must not take the new record with it.
    Click(dialog, 1024);
    Then(Enter("Bench"));
    Click(dialog, 1021);
    Click(dialog, 1);
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.count("Bench"), 1u);
    EXPECT_EQ(stored.at("Bench").transactionLibrary, "VYX.DLL");
    EXPECT_EQ(stored.at("Bench").devices.size(), 4u);  // the VYX ports, none of the old UART IDs
    EXPECT_EQ(stored.at("Bench").devices.front().id, "Port A");
}

// Comparison ignores case for adding and for renaming: "BENCH" meets Bench and "engine" meets
// Engine. The third attempt trims to nothing and ends without a message, which is why three
// attempts give two texts.
TEST_F(ConnectSetupDlgTest, ConnectionNamesAreUniqueWithoutRegardToCase) {
    AddConnections({kBench, kEngine});
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("BENCH"));
    Click(dialog, 1021);
    Then(Enter("engine"));
    Click(dialog, 1025);  // renaming Bench to the other's name
    Then(Enter("   "));
    Click(dialog, 1021);  // empty: nothing happens
    EXPECT_EQ(MessageTexts(), (Lines{"There is a connection already with that name",
                                     "There is a connection already with that name"}));
    EXPECT_EQ(Items(dialog, 1082), (QStringList{" Bench", " Engine"}));
}

TEST_F(ConnectSetupDlgTest, ServerAddressesAddRefusesADuplicateEditTakesOne) {
    AddConnections({kBench, kEngine});
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("10.0.0.1"));
    Click(dialog, 1046);
    EXPECT_EQ(MessageTexts(), Lines{"IP address already exist"});
    Choose(dialog, 1084, 1);  // 10.0.0.2 for Bench
    Then(Enter("10.0.0.1"));
    Click(dialog, 1097);
    EXPECT_EQ(MessageTexts().size(), 1u);
    // 127.0.0.1 is never removed; the last address neither.
    Then(Enter("127.0.0.1"));
    Click(dialog, 1046);
    Click(dialog, 1096);
    EXPECT_EQ(Find<QComboBox>(dialog, 1084)->count(), 3);
    Click(dialog, 1);
    EXPECT_EQ(StoredAddresses(), (Lines{"10.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(StoredConnections().at("Bench").serverAddress, "127.0.0.1");
}

// Device IDs are written to the database as soon as they are added or removed, so Cancel has real
// writes to undo. e0 must go again. F5 was removed and added without settings, so Cancel must
// replace that bare record with the one holding "five".
TEST_F(ConnectSetupDlgTest, CancelUndoesDeviceIdsAddedAndRemovedMeanwhile) {
    AddConnections({kBench});
    WriteDeviceSettingsText("Bench", "F5", "five");
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("e0"));
    Click(dialog, 1044);
    SelectItems(dialog, 1087, {"F5"});
    Click(dialog, 1088);
    Then(Enter("F5"));
    Click(dialog, 1044);  // the removed ID again, without its settings
    Then(Enter("F4"));
    Click(dialog, 1044);  // selected already
    EXPECT_EQ(MessageTexts(), Lines{"Device already defined"});
    {
        const auto meanwhile = StoredConnections().at("Bench").devices;
        // e0 and the new F5 stand at the end because added devices are appended. e0 also keeps the
        // lower case it was typed in.
        EXPECT_EQ(meanwhile, (std::vector<StoredDevice>{
                                 {"F4", true, ""}, {"E1", false, ""}, {"e0", false, ""}, {"F5", false, ""}}));
    }
    Click(dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Devices and settings are back but not their order: F5 was second before and is now last.
    EXPECT_EQ(StoredConnections().at("Bench").devices,
              (std::vector<StoredDevice>{{"F4", true, ""}, {"E1", false, ""}, {"F5", false, "five"}}));
}

// The IDs added and removed at once were written under the name the database knows, which a rename
// meanwhile does not change: that is where Cancel undoes them.
TEST_F(ConnectSetupDlgTest, CancelAfterARenameUndoesTheDeviceIdsUnderTheStoredName) {
    // E7 is added and F5 removed before the rename, E8 added after it. All three changes land
    // under Bench, as the rename itself waits for OK.
    AddConnections({kBench});
    WriteDeviceSettingsText("Bench", "F5", "five");
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("E7"));
    Click(dialog, 1044);
    SelectItems(dialog, 1087, {"F5"});
    Click(dialog, 1088);
    Then(Enter("Rig"));
    Click(dialog, 1025);
    Then(Enter("E8"));
    Click(dialog, 1044);  // after the rename: still written to the connection as the database has it
    EXPECT_EQ(StoredConnections().at("Bench").devices,
              (std::vector<StoredDevice>{
                  {"F4", true, ""}, {"E1", false, ""}, {"E7", false, ""}, {"E8", false, ""}}));
    Click(dialog, 2);
    const auto stored = StoredConnections();
    // The new name was not written before Cancel, so there is nothing under Rig to clean up.
    EXPECT_EQ(stored.count("Rig"), 0u);
    ASSERT_EQ(stored.count("Bench"), 1u);
    EXPECT_EQ(stored.at("Bench").devices,
              (std::vector<StoredDevice>{{"F4", true, ""}, {"E1", false, ""}, {"F5", false, "five"}}));
}

// A new connection that takes a renamed one's old name starts empty: the old record is deleted, not
// spared for it.
TEST_F(ConnectSetupDlgTest, ANewConnectionTakingARenamedOnesOldNameGetsNoneOfItsDevices) {
    // Both names are written by one commit: Rig takes over the devices of the old Bench, and a
    // different Bench is created. If the old record were reused, F4, F5 and E1 would appear beside
    // the four ports. F4's "four" under Rig shows that its settings were saved before the old
    // record went.
    AddConnections({kBench});
    WriteDeviceSettingsText("Bench", "F4", "four");
    CConnectSetupDlg dialog;
    Open(dialog);
    Then(Enter("Rig"));
    Click(dialog, 1025);
    Then(Enter("Bench"));
    Click(dialog, 1021);  // of type VYX
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.count("Bench"), 1u);
    EXPECT_EQ(stored.at("Bench").transactionLibrary, "VYX.DLL");
    EXPECT_EQ(stored.at("Bench").devices,
              (std::vector<StoredDevice>{
                  {"Port A", true, ""}, {"Port B", true, ""}, {"Port C", true, ""}, {"Port D", true, ""}}));
    ASSERT_EQ(stored.count("Rig"), 1u);
    EXPECT_EQ(stored.at("Rig").devices,
              (std::vector<StoredDevice>{{"F4", true, "four"}, {"F5", false, ""}, {"E1", false, ""}}));
}

// Two connections that swap names: each old name is taken by a record written in the same commit,
// and only the one written earlier is spared.
TEST_F(ConnectSetupDlgTest, TwoConnectionsSwappingNamesKeepTheirOwnDevices) {
    AddConnections({kBench, kEngine});
    CConnectSetupDlg dialog;
    Open(dialog);
    // Names must be unique at every moment, so the swap needs a third name and three renames:
    // Bench to Spare, Engine to Bench, Spare to Engine.
    Then(Enter("Spare"));
    Click(dialog, 1025);  // Bench -> Spare
    // The rename button works on the current row. Row 1 is the former Engine and row 0 the
    // connection that began as Bench.
    Find<QListWidget>(dialog, 1082)->setCurrentRow(1);
    Then(Enter("Bench"));
    Click(dialog, 1025);  // Engine -> Bench
    Find<QListWidget>(dialog, 1082)->setCurrentRow(0);
    Then(Enter("Engine"));
    Click(dialog, 1025);  // Spare -> Engine
    Click(dialog, 1);
    const auto stored = StoredConnections();
    ASSERT_EQ(stored.size(), 2u);
    // The transaction library tells the two apart: UAX.DLL came with the original Bench and
    // KWX.DLL with the original Engine, so each must now be found under the other name.
    EXPECT_EQ(stored.at("Engine").transactionLibrary, "UAX.DLL");
    EXPECT_EQ(stored.at("Bench").transactionLibrary, "KWX.DLL");
    EXPECT_EQ(stored.at("Bench").devices, (std::vector<StoredDevice>{{"10", true, ""}, {"18", false, ""}}));
}

// A database that reads but refuses every write: OK says so and stays open with nothing lost.
TEST_F(ConnectSetupDlgTest, OkWhoseWritesAreRefusedSaysSoAndKeepsTheChanges) {
    AddConnections({kBench});
    CConnectSetupDlg dialog;
    Open(dialog);
    dialog.show();
    Then(Enter("Rig"));
    Click(dialog, 1025);
    // Refusal covers just the first OK. It is lifted before the database is checked and before the
    // second OK, which has to succeed.
    connect_test::RefuseWrites(true);
    Click(dialog, 1);
    connect_test::RefuseWrites(false);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(MessageTexts(), Lines{"The changes could not be written to the database"});
    // The dialog must still count itself as changed: the rename exists only in its memory, while
    // the database keeps Bench.
    EXPECT_TRUE(dialog.Changed());
    EXPECT_EQ(StoredConnections().count("Bench"), 1u);
    // Starts the log afresh, so the refused calls are not mixed with those of the second commit.
    DorvaneCalls().clear();
    Click(dialog, 1);  // the same commit again, once the database takes it
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto stored = StoredConnections();
    EXPECT_EQ(stored.count("Bench"), 0u);
    ASSERT_EQ(stored.count("Rig"), 1u);
    EXPECT_EQ(stored.at("Rig").devices.size(), 3u);
}

// Settings blocks are restored as a whole: one that was changed gets its old bytes back and one
// that was added disappears. "Kept" has to be stored before the dialog opens, so that its old
// value is there to be remembered.
TEST_F(ConnectSetupDlgTest, CancelPutsTheSettingsBlocksBack) {
    AddConnections({kBench});
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    WriteSettings("Kept", "old", 3);
    DbClose();
    CConnectSetupDlg dialog;
    Open(dialog);
    // What an outside setup dialog might write meanwhile.
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    WriteSettings("Kept", "new!", 4);
    WriteSettings("Added", "x", 1);
    DbClose();
    Click(dialog, 2);
    EXPECT_EQ(StoredSettings(), (std::map<std::string, std::string>{{"Kept", "old"}}));
}

// E1 and F5 join F4 among the selected, then F4 is taken out. The lists on screen change at once,
// while the database learns of it with OK.
TEST_F(ConnectSetupDlgTest, CopyAndRemoveMoveDevicesBetweenTheListsAndOkStoresTheSelection) {
    AddConnections({kBench});
    CConnectSetupDlg dialog;
    Open(dialog);
    SelectItems(dialog, 1087, {"F5", "E1"});
    Click(dialog, 1089);
    EXPECT_EQ(Items(dialog, 1092), (QStringList{"E1", "F4", "F5"}));  // sorted
    EXPECT_TRUE(Items(dialog, 1087).isEmpty());
    SelectItems(dialog, 1092, {"F4"});
    Click(dialog, 1090);
    EXPECT_EQ(Items(dialog, 1087), QStringList{"F4"});
    Click(dialog, 1);
    // The selected list is sorted on screen, but the stored devices keep their own order F4, F5,
    // E1; only the flags differ.
    EXPECT_EQ(StoredConnections().at("Bench").devices,
              (std::vector<StoredDevice>{{"F4", false, ""}, {"F5", true, ""}, {"E1", true, ""}}));
    Lines selections;
    for (const std::string& call : CallsFor("Bench")) {
        // "elect" without its first letter matches both SelectDevice and UnselectDevice, whose
        // capitals differ.
        if (call.find("elect") != std::string::npos) {
            selections.push_back(call);
        }
    }
    EXPECT_EQ(selections,
              (Lines{"UnselectDevice Bench F4", "SelectDevice Bench F5", "SelectDevice Bench E1"}));
}

// A stored transaction library name and the index the type list must show for it.
struct TypeCase {
    const char* transactionLibrary;
    int type;
};

// Combines the dialog fixture with a parameter, so each case gets its own database.
class ShownTypeTest : public ConnectSetupDlgTest, public ::testing::WithParamInterface<TypeCase> {};

// The type of a stored connection is shown but cannot be changed, hence the disabled list in every
// case. The other two buttons depend on the type: the first needs one other than 0, and the second
// is enabled here only for type 3.
TEST_P(ShownTypeTest, TheStoredTransactionLibraryGivesTheTypeExactly) {
    AddConnections({{"Odd", GetParam().transactionLibrary, "X.DLL", "10.0.0.9", {{"10", true}}}});
    CConnectSetupDlg dialog;
    Open(dialog);
    EXPECT_EQ(Find<QComboBox>(dialog, 1183)->currentIndex(), GetParam().type);
    EXPECT_FALSE(Enabled(dialog, 1183));
    EXPECT_EQ(Enabled(dialog, 1093), GetParam().type != 0);
    EXPECT_EQ(Enabled(dialog, 1044), GetParam().type == 3);
}

// The comparison is exact, case included: "KWX.DLL" gives 3 but "kwx.dll" falls back to 0, as does
// the unknown "XYZ.DLL".
INSTANTIATE_TEST_SUITE_P(Types, ShownTypeTest,
                         ::testing::Values(TypeCase{"XYZ.DLL", 0}, TypeCase{"kwx.dll", 0},
                                           TypeCase{"KWX.DLL", 3}, TypeCase{"QtrAnlog.dll", 6}));

TEST_F(ConnectSetupDlgTest, DatabaseThatDoesNotOpen) {
    BreakDatabase();
    {
        // The inner block destroys the dialog before the messages are compared, so a second
        // message from its destructor would be noticed too.
        CConnectSetupDlg dialog;
        EXPECT_FALSE(dialog.Initialise());
    }
    EXPECT_EQ(MessageTexts(), Lines{"Unable to open Database"});
}

// Here the open itself fails, unlike the case where the database opens and refuses the writes. The
// message differs, but the dialog likewise stays open and keeps its changes.
TEST_F(ConnectSetupDlgTest, OkStaysOpenWhenTheDatabaseDoesNotOpen) {
    AddConnections({kBench});
    CConnectSetupDlg dialog;
    Open(dialog);
    dialog.show();
    BreakDatabase();
    Click(dialog, 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(MessageTexts(), Lines{"Unable to open Database"});
    EXPECT_TRUE(dialog.Changed());
}

// ---- the entry dialogs ----

struct DeviceIdCase {
    // The type is the index in the type list; accepted is what the rule must answer for the ID.
    int type;
    const char* id;
    bool accepted;
};

class DeviceIdRuleTest : public ::testing::TestWithParam<DeviceIdCase> {};

TEST_P(DeviceIdRuleTest, TheTypesRuleDecides) {
    const DeviceIdCase& c = GetParam();
    EXPECT_EQ(connect::dialogs::DeviceIdAccepted(c.type, c.id), c.accepted) << c.type << " " << c.id;
}

// The cases sit on the edges of each rule. Type 1 takes E0 and ff but not DF, and needs two
// digits. Type 4 takes 00 to FE and refuses FF, which type 3 accepts. Type 2 needs ten characters,
// with nine and eleven refused. Type 5 takes a text with a space, and types 0 and 6 refuse the
// "10" tried here.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeviceIdRuleTest,
    ::testing::Values(DeviceIdCase{1, "E0", true}, DeviceIdCase{1, "ff", true}, DeviceIdCase{1, "DF", false},
                      DeviceIdCase{1, "E", false}, DeviceIdCase{1, "E00", false}, DeviceIdCase{4, "FE", true},
                      DeviceIdCase{4, "FF", false}, DeviceIdCase{4, "00", true}, DeviceIdCase{3, "FF", true},
                      DeviceIdCase{3, "1", false}, DeviceIdCase{3, "100", false},
                      DeviceIdCase{2, "1234567890", true}, DeviceIdCase{2, "123456789", false},
                      DeviceIdCase{2, "12345678901", false}, DeviceIdCase{5, "VASKO CPU32", true},
                      DeviceIdCase{0, "10", false}, DeviceIdCase{6, "10", false}));

class EntryDialogTest : public connect_test::DialogFixture {};

// Typing and OK are two separate filters. Of "dxz-F" only d and F are hex digits, so "dF" remains,
// which is valid hex but below E0 and therefore refused by OK. Two backspaces clear it, and "e0"
// is accepted with its case kept.
TEST_F(EntryDialogTest, DeviceIdDialogKeepsOnlyHexDigitsAndClosesOnlyForAnAcceptedId) {
    connect::dialogs::CDeviceIdDlg dialog(nullptr, 1);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Add New UART Device ID");
    dialog.show();
    QLineEdit* edit = Find<QLineEdit>(dialog, 1005);
    QTest::keyClicks(edit, "dxz-F");
    EXPECT_EQ(edit->text().toStdString(), "dF");
    Click(dialog, 1);
    EXPECT_TRUE(dialog.isVisible());  // 0xDF is no UART ID
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "e0");
    Click(dialog, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.DeviceId().toStdString(), "e0");
}

// From "10.a0. 1" the letter and the space are dropped, leaving the six characters "10.0.1", which
// Backspace does not shorten. Of the sixteen digits typed next, nine fit, as the field holds 15
// characters, the length of the longest dotted IPv4 address.
TEST_F(EntryDialogTest, AddressDialogDropsEveryOtherTypedCharacterBackspaceIncluded) {
    connect::dialogs::CAddressDlg dialog(nullptr, "");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Add New IP Address");
    dialog.show();
    QLineEdit* edit = Find<QLineEdit>(dialog, 1024);
    QTest::keyClicks(edit, "10.a0. 1");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text().toStdString(), "10.0.1");
    QTest::keyClicks(edit, "2345678901234567");
    EXPECT_EQ(edit->text().size(), 15);
    // The title follows from the address passed in: an empty one means a new address, any other an
    // edit.
    EXPECT_EQ(connect::dialogs::CAddressDlg(nullptr, "10.1.1.1").windowTitle().toStdString(),
              "Edit IP Address");
}

// The filter is about typed characters: the keys that work the dialog still work it, and its buttons
// have mnemonics, so the keyboard alone can close it.
TEST_F(EntryDialogTest, AddressDialogIsWorkedByTheKeyboard) {
    // Each case types an address, presses one key and names the result expected. Both Return and
    // Enter are tried because Qt reports them as different keys.
    const struct {
        const char* what;
        std::function<void(QDialog&, QLineEdit*)> press;
        int result;
    } cases[] = {
        {"Return", [](QDialog&, QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); },
         QDialog::Accepted},
        {"Enter", [](QDialog&, QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Enter); }, QDialog::Accepted},
        {"Escape", [](QDialog&, QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Escape); },
         QDialog::Rejected},
    };
    for (const auto& c : cases) {
        // Adds the key's name to a failure message, since all the cases share the same lines.
        SCOPED_TRACE(c.what);
        connect::dialogs::CAddressDlg dialog(nullptr, "");
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QLineEdit* edit = Find<QLineEdit>(dialog, 1024);
        edit->setFocus();
        QTest::keyClicks(edit, "10.0.0.7");
        c.press(dialog, edit);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
        // The typed text can be read after Escape as well, so a caller has to look at the result
        // before using the address.
        EXPECT_EQ(dialog.Address().toStdString(), "10.0.0.7");
    }
    connect::dialogs::CAddressDlg dialog(nullptr, "");
    dialog.show();
    dialog.activateWindow();
    // Focus is given to the active window only, so without this wait the Tab check could fail for
    // reasons outside the dialog.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* edit = Find<QLineEdit>(dialog, 1024);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), edit) << "Tab moves on";
    // Qt derives these shortcuts from the '&' in a button's text, so changing a caption can break
    // them.
    EXPECT_EQ(Find<QAbstractButton>(dialog, 1)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(Find<QAbstractButton>(dialog, 2)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
}

// An empty current name stands for a new connection and gives the other title.
TEST_F(EntryDialogTest, NameDialogTitleSaysWhetherTheConnectionIsNew) {
    EXPECT_EQ(connect::dialogs::CNameDlg(nullptr, "").windowTitle().toStdString(), "New Connection");
    EXPECT_EQ(connect::dialogs::CNameDlg(nullptr, "Bench").windowTitle().toStdString(),
              "Change Connection Name");
}

// A message box wraps its text to its own width: a paragraph or an item of a list is one line of
// the text, so no line break of the text ends a line early inside the box.
TEST(HelpTexts, EveryParagraphAndItemIsOneLine) {
    for (const char* help :
         {connect::dialogs::kConnectionSetupHelp, connect::dialogs::kConnectionMismatchHelp}) {
        const QStringList lines = QString::fromUtf8(help).split(QLatin1Char('\n'));
        // Starts at 1 because each line is judged with the one before it. Blank lines and items
        // starting with "- " may follow anything; other text must come after a blank line. Two
        // lines of one paragraph therefore fail at the second, as does an item continued on the
        // next line.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty() || lines[i].startsWith(QLatin1String("- "))) {
                continue;
            }
            EXPECT_TRUE(lines[i - 1].isEmpty()) << "a line break inside: \"" << lines[i - 1].toStdString()
                                                << "\" / \"" << lines[i].toStdString() << "\"";
        }
    }
}

}  // namespace
