// The buttons of Connection Setup that load libraries by name: port and transaction setups (test
// libraries, and the suite's samples end to end), the shell's off-line handshake, and Test Device
// against the loopback instrument.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "connect/dialogs/ConnectSetupDlg.h"
#include "connect/dialogs/EntryDialogs.h"
#include "connect/src/ConnectApp.h"
#include "connect/tests/DialogFixture.h"
#include "connect/tests/DorvaneCallLog.h"
#include "dorvane.h"
#include "suite/ostrand/standin/InstrumentStandIn.h"

namespace {

using connect::CConnectApp;
using connect::dialogs::CConnectSetupDlg;
using connect::dialogs::CShellOnLineDlg;
using connect_test::Click;
using connect_test::Find;
using connect_test::StoredDevice;
using test_support::ScopedEnvironment;
using Lines = std::vector<std::string>;

// Connections in list order: each stands for one kind of library the plugin folder has or lacks.
enum HookRow { kEngineRow, kClassRow, kBenchRow, kFastRow };

// Each test gets a plugin folder of symlinks, and the link's target decides the outcome. KWX has
// the entry points, CLX loads without them, UAX is a sample and HSX has no file at all. The
// connections are added in the order of HookRow, because Open uses the enum value as the list row.
class SetupHooksTest : public connect_test::DialogFixture {
protected:
    SetupHooksTest()
        : m_plugins("CONNECT_PLUGIN_DIR", m_dir.File("plugins")),
          m_pluginLog("CONNECT_TEST_PLUGIN_LOG", m_dir.File("plugin.log")) {
        // The folder has to exist before the first Link, since create_symlink makes no parent
        // directories and throws when it fails.
        std::filesystem::create_directory(m_dir.File("plugins"));
        Link(TEST_TRANSACTION_LIBRARY, "libKWX.so");  // setups for tests
        // One library serves under both names because it exports the device setup and the port
        // setup. The lower-case name differs from the KWXPORT.DLL of the connection on purpose.
        Link(TEST_TRANSACTION_LIBRARY, "libkwxport.so");
        Link(NO_ENTRY_LIBRARY, "libCLX.so");  // loads, but lacks the entry points
        Link(NO_ENTRY_LIBRARY, "libCLXPORT.so");
        Link(SAMPLE_TRANSACTION_LIBRARY, "libUAX.so");  // the suite's samples
        Link(SAMPLE_PORT_LIBRARY, "libUAXPORT.so");
        // Nothing for HSSI.
        AddConnections({{"Engine", "KWX.DLL", "KWXPORT.DLL", "10.1.1.1", {{"10", true}, {"18", false}}},
                        {"Class", "CLX.DLL", "CLXPORT.DLL", "10.1.1.2", {{"10", true}}},
                        {"Bench", "UAX.DLL", "UAXPORT.DLL", "10.1.1.3", {{"F4", true}}},
                        {"Fast", "HSX.DLL", "HSXPORT.DLL", "10.1.1.4", {{"VASKO CPU32X", true}}}});
        // The application object is shared by the tests of the program, so mode and status are set
        // afresh for each. Mode 7 is the value the tests look for when nobody has asked the shell
        // to go off-line, and status 1 stands for a shell that is on-line.
        CConnectApp::Instance().SetConnectionMode(7);
        CConnectApp::Instance().SetConnectStatus(1);
    }

    void Link(const char* target, const char* name) {
        std::filesystem::create_symlink(target, m_dir.File("plugins/") + name);
    }
    // Linked on request only, so that a test can also run Test Device with the library absent.
    void LinkRemoteLibrary() { Link(OSTRAND_LIBRARY, "libostrand.so"); }

    void Open(CConnectSetupDlg& dialog, HookRow row) {
        ASSERT_TRUE(dialog.Initialise());
        Find<QListWidget>(dialog, 1082)->setCurrentRow(row);
        ASSERT_EQ(dialog.CurrentIndex(), row);
    }

    // The library appends to its log, so the lines add up over a test: a second setup call shows
    // as a second line.
    Lines PluginCalls() const {
        Lines lines;
        std::istringstream log(test_support::ReadText(m_dir.File("plugin.log")));
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The shell-on-line dialog, answered with one of its buttons.
    connect_test::Step ShellOnLine(int button) {
        return [button](QDialog& dialog) {
            // An EXPECT, so that the button is still clicked and the dialog closes even when it is
            // of the wrong type.
            EXPECT_NE(dynamic_cast<CShellOnLineDlg*>(&dialog), nullptr) << dialog.windowTitle().toStdString();
            Click(dialog, button);
        };
    }

    // Held as members so that both variables stay set through the test body, when the dialogs look
    // for libraries and the test library opens its log.
    ScopedEnvironment m_plugins;
    ScopedEnvironment m_pluginLog;
};

TEST_F(SetupHooksTest, PortSettingsCallsThePortLibraryOfTheType) {
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    Click(dialog, 1043);
    EXPECT_EQ(PluginCalls(), Lines{"port"});  // found as libkwxport.so: the case of the name does not count
    Find<QListWidget>(dialog, 1082)->setCurrentRow(kClassRow);
    Click(dialog, 1043);
    Find<QListWidget>(dialog, 1082)->setCurrentRow(kFastRow);
    Click(dialog, 1043);
    // The call that worked adds no text, so the two belong to Class and Fast, in the order of the
    // clicks. A library without the entry point and a library without a file get different
    // messages.
    EXPECT_EQ(MessageTexts(), (Lines{"CLXPORT.DLL does not support the PortDllSetupDialog() API",
                                     "HSXPORT.DLL not found on this PC"}));
}

// Device settings go through the transaction library of the type, not the port library, and a
// missing file is worded differently here than for port settings.
TEST_F(SetupHooksTest, EditDeviceSettingsNamesWhatIsMissing) {
    CConnectSetupDlg dialog;
    Open(dialog, kClassRow);
    Click(dialog, 1093);
    Find<QListWidget>(dialog, 1082)->setCurrentRow(kFastRow);
    Click(dialog, 1093);
    EXPECT_EQ(MessageTexts(), (Lines{"CLX.DLL does not support the TransactionDllSetupDialog() API",
                                     "Unable to load HSX.DLL"}));
}

TEST_F(SetupHooksTest, ASetupThatDeclinesAtOnceAsksTheShellOffLineAndRetriesOnceItIs) {
    // Result 0 makes the setup decline. The delay variable is left unset, which the library reads
    // as 0 ms, so it declines at once.
    ScopedEnvironment result("CONNECT_TEST_SETUP_RESULT", "0");
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    // The answer is queued before the click, because the modal dialog comes up while the click is
    // still being handled.
    Then(ShellOnLine(1));
    Click(dialog, 1093);
    // Button 1 takes the mode from the fixture's 7 to 0 and starts the timer that waits for the
    // shell's status to follow.
    EXPECT_EQ(CConnectApp::Instance().ConnectionMode(), 0);
    EXPECT_TRUE(dialog.IsOffLineTimerActive());
    dialog.OnOffLineTimer();  // the shell is still on-line
    // Still one line: a tick while the status is 1 does not call the setup again.
    EXPECT_EQ(PluginCalls(), Lines{"setup Engine 10"});
    // No step left over means that the queued answer was used, so the dialog did appear.
    EXPECT_EQ(PendingSteps(), 0u);

    // Status 0 is what the waiting tick looks for; it then repeats the setup for the same
    // connection and device.
    CConnectApp::Instance().SetConnectStatus(0);
    Then(ShellOnLine(2));  // it declines again; this time the user lets it be
    dialog.OnOffLineTimer();
    EXPECT_EQ(PluginCalls(), (Lines{"setup Engine 10", "setup Engine 10"}));
    // Button 2 asks for no further wait, so the timer does not start over after the second
    // refusal.
    EXPECT_FALSE(dialog.IsOffLineTimerActive());
    EXPECT_TRUE(MessageTexts().empty());
}

// Removing the selected device while the timer waits leaves the retry nothing to work on: the tick
// must end the wait without calling the library.
TEST_F(SetupHooksTest, WithNoSelectedDeviceTheRetryOnlyStopsTheTimer) {
    ScopedEnvironment result("CONNECT_TEST_SETUP_RESULT", "0");
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    Then(ShellOnLine(1));
    Click(dialog, 1093);
    Click(dialog, 1091);  // << Remove All
    CConnectApp::Instance().SetConnectStatus(0);
    dialog.OnOffLineTimer();
    EXPECT_FALSE(dialog.IsOffLineTimerActive());
    EXPECT_EQ(PluginCalls(), Lines{"setup Engine 10"});
}

TEST_F(SetupHooksTest, ASetupThatDeclinesAfterAWhileShowsNothing) {
    ScopedEnvironment result("CONNECT_TEST_SETUP_RESULT", "0");
    // The same result 0 is treated differently by the time it took. The 250 ms must stay longer
    // than what the dialog still counts as declining at once.
    ScopedEnvironment delay("CONNECT_TEST_SETUP_DELAY_MS", "250");
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    Click(dialog, 1093);  // a dialog would fail the test: none is queued
    EXPECT_EQ(PluginCalls(), Lines{"setup Engine 10"});
    EXPECT_FALSE(dialog.IsOffLineTimerActive());
    // The fixture's 7 is untouched, so the shell was not asked to go off-line.
    EXPECT_EQ(CConnectApp::Instance().ConnectionMode(), 7);
}

TEST_F(SetupHooksTest, CancelPutsBackTheSettingsASetupChanged) {
    // Stored before the dialog opens, so this is the text that Cancel has to bring back.
    WriteDeviceSettingsText("Engine", "10", "original");
    ScopedEnvironment result("CONNECT_TEST_SETUP_RESULT", "1");
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    Click(dialog, 1093);
    // The library writes "edited" to the database itself, before the dialog is confirmed. Cancel
    // therefore has to undo a stored change, not just drop one held in memory.
    EXPECT_EQ(StoredConnections().at("Engine").devices.front(), (StoredDevice{"10", true, "edited"}));
    Click(dialog, 2);
    EXPECT_EQ(StoredConnections().at("Engine").devices.front(), (StoredDevice{"10", true, "original"}));
}

// A removed ID added again is a new entry; a settings edit of it leaves the removed one as removed, so
// that Cancel puts the device back as it was before the dialog.
TEST_F(SetupHooksTest, ASettingsEditOfAnIdRemovedAndAddedAgainLeavesTheRemovedEntryAlone) {
    // Device 18 is not selected in the fixture, so it starts in the pool list, where it can be
    // removed.
    WriteDeviceSettingsText("Engine", "18", "original");
    ScopedEnvironment result("CONNECT_TEST_SETUP_RESULT", "1");
    CConnectSetupDlg dialog;
    Open(dialog, kEngineRow);
    auto* pool = Find<QListWidget>(dialog, 1087);
    pool->setCurrentRow(0);
    ASSERT_EQ(pool->currentItem()->text(), "18");
    Click(dialog, 1088);
    Then(Enter("18"));
    Click(dialog, 1044);
    pool->setCurrentRow(0);
    Click(dialog, 1089);  // Copy >>
    auto* chosen = Find<QListWidget>(dialog, 1092);
    // The list also holds 10, so 18 is looked up by its text. One match shows that the removed
    // entry is not listed beside the new one.
    const auto items = chosen->findItems("18", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    chosen->setCurrentItem(items.first());
    Click(dialog, 1093);
    Click(dialog, 2);
    // Device 18 comes back unselected and with its first settings, although the library wrote
    // "edited" for the new entry of that ID.
    EXPECT_EQ(StoredConnections().at("Engine").devices,
              (std::vector<StoredDevice>{{"10", true, ""}, {"18", false, "original"}}));
}

// The samples' own modal dialogs, worked as a person would once they are up.
void WhenModalIsUp(std::function<void(QDialog&)> work) {
    // The zero timer fires once an event loop runs, which is the one of the modal dialog. This
    // must therefore be called before the click that opens the dialog.
    QTimer::singleShot(0, [work] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        work(*dialog);
    });
}

TEST_F(SetupHooksTest, TheSampleLibrariesStoreTheirSettingsAndCancelTakesThemBack) {
    CConnectSetupDlg dialog;
    Open(dialog, kBenchRow);
    WhenModalIsUp([](QDialog& port) {
        port.findChild<QSpinBox*>("baud")->setValue(9600);
        port.accept();
    });
    Click(dialog, 1043);
    WhenModalIsUp([](QDialog& device) {
        // The title shows that the library was given both the device and the connection.
        EXPECT_EQ(device.windowTitle().toStdString(), "Device F4 of Bench");
        device.findChild<QSpinBox*>("timeout")->setValue(250);
        device.findChild<QCheckBox*>("log")->setChecked(true);
        device.accept();
    });
    Click(dialog, 1093);
    // Port settings are stored apart from the connections, under a name of their own. Only the
    // baud rate was set here, so the Line entry comes from the sample itself.
    EXPECT_EQ(StoredSettings(),
              (std::map<std::string, std::string>{{"UAXPORT Port", "Baud=9600\nLine=Com1\n"}}));
    EXPECT_EQ(StoredConnections().at("Bench").devices.front().settings, "Log=1\nTimeout=250\n");
    Click(dialog, 2);
    // The port entry is gone altogether, as there was none before the dialog opened.
    EXPECT_TRUE(StoredSettings().empty());
    EXPECT_EQ(StoredConnections().at("Bench").devices.front().settings, "");
}

struct TestDeviceCase {
    const char* name;
    std::vector<std::string> devices;  // what the instrument reports
    bool lists;                        // false: it answers that it does not list its devices
    bool listening;
    const char* message;
    // Only a failed connection is a warning; a device that is missing from the instrument's list
    // is still reported as information.
    QMessageBox::Icon icon;
};

// Adds the parameter through WithParamInterface, because the fixture already brings in the test
// base class that TestWithParam would add again.
class TestDeviceTest : public SetupHooksTest, public ::testing::WithParamInterface<TestDeviceCase> {};

TEST_P(TestDeviceTest, ReportsWhatTheInstrumentSaidAndPutsTheStoredAddressBack) {
    const TestDeviceCase& c = GetParam();
    LinkRemoteLibrary();
    ASSERT_NE(DbOpen(DORVANE_WRITE), 0);
    // Added before the dialog opens, so that the address box lists it.
    AddAddress("127.0.0.1");
    DbClose();
    auto instrument = std::make_unique<ostrand::CInstrumentStandIn>(c.devices);
    ASSERT_TRUE(instrument->IsListening());
    instrument->SetListsDevices(c.lists);
    ScopedEnvironment port("OSTRAND_PORT", std::to_string(instrument->Port()));
    if (!c.listening) {
        instrument.reset();
    }
    CConnectSetupDlg dialog;
    Open(dialog, kBenchRow);
    QComboBox* addresses = Find<QComboBox>(dialog, 1084);
    const int local = addresses->findText("127.0.0.1");
    addresses->setCurrentIndex(local);
    // Qt emits activated for a user's choice only, not for setCurrentIndex, so the test emits it.
    emit addresses->activated(local);  // the test goes to this address, not the stored one
    // Drops the calls made while preparing and opening the dialog, so that only those of the
    // button are counted.
    connect_test::DorvaneCalls().clear();
    Click(dialog, 1094);
    // The database is not held while the remote library waits for the instrument: its own open of
    // it (to read the address) is an outermost one.
    int depth = 0;
    int deepest = 0;
    // Open, close, open, close gives depths 1, 0, 1, 0 and a deepest of 1, while an open inside
    // another would give 2. Other calls count 0.
    for (const std::string& call : connect_test::DorvaneCalls()) {
        depth += call == "DbOpen" ? 1 : call == "DbClose" ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(deepest, 1) << testing::PrintToString(connect_test::DorvaneCalls());
    // Fatal, because the checks below index the first message.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, c.message);
    EXPECT_EQ(Messages()[0].icon, c.icon);
    EXPECT_EQ(StoredConnections().at("Bench").serverAddress, "10.1.1.3");
    if (instrument) {
        EXPECT_EQ(instrument->Requests(), 1);
    }
}

// The first case reports "f4" to show that letter case does not matter. In the third the
// instrument cannot say which devices it has, so reaching it is enough for success.
INSTANTIATE_TEST_SUITE_P(
    Answers, TestDeviceTest,
    ::testing::Values(
        TestDeviceCase{"DeviceReported",
                       {"F5", "f4"},
                       true,
                       true,
                       "Connection to Bench.F4 at 127.0.0.1 was successful",
                       QMessageBox::Information},
        TestDeviceCase{
            "DeviceNotReported",
            {"F5"},
            true,
            true,
            "Connection to Bench at 127.0.0.1 was successful but F4 is not booted or not in device",
            QMessageBox::Information},
        TestDeviceCase{"NoDeviceList",
                       {},
                       false,
                       true,
                       "Connection to Bench.F4 at 127.0.0.1 was successful",
                       QMessageBox::Information},
        TestDeviceCase{"NoInstrument",
                       {"F4"},
                       true,
                       false,
                       "The connection to Bench.F4 at 127.0.0.1 failed",
                       QMessageBox::Warning}),
    [](const ::testing::TestParamInfo<TestDeviceCase>& info) { return std::string(info.param.name); });

// LinkRemoteLibrary is not called, so the plugin folder has no libostrand.so and the test ends in
// a single message.
TEST_F(SetupHooksTest, TestDeviceWithoutTheRemoteLibrary) {
    CConnectSetupDlg dialog;
    Open(dialog, kBenchRow);
    Click(dialog, 1094);
    EXPECT_EQ(MessageTexts(), Lines{"We could not find Ostrand Library function"});
}

}  // namespace
