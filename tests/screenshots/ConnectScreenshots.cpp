// Shows the connect dialogs over a small database of its own and saves each as a PNG, for a person to
// look at: connect_screenshots OUTPUT_FOLDER (run by tests/screenshots/connect under Xvfb).
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QThread>
#include <string>
#include <vector>

#include "connect/dialogs/ConnectMismatchDlg.h"
#include "connect/dialogs/ConnectSetupDlg.h"
#include "connect/dialogs/EntryDialogs.h"
#include "dorvane.h"

namespace {

// Grabs the widget after ten rounds of event handling with 20 ms pauses, at least 200 ms in all,
// so that pending layout and paint events are dealt with first. The widget is hidden again, which
// lets one dialog be saved several times in different states.
void Save(QWidget& widget, const QString& folder, const QString& name) {
    widget.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    widget.grab().save(folder + "/" + name + ".png");
    widget.hide();
}

// Succeeds only if both opening and closing the database report non-zero; the dialogs are built
// after it has been closed again.
bool FillDatabase() {
    if (DbOpen(0) == 0) {
        return false;
    }
    struct Device {
        const char* id;
        bool selected;
    };
    // The connection is added first because the later calls refer to it by name, and a device is
    // added before it is selected.
    const auto add = [](const char* name, const char* port, const char* transaction, const char* address,
                        const char* description, std::vector<Device> devices) {
        AddConnection(name, port, transaction);
        SetServerAddress(name, address);
        SetDescription(name, description);
        for (const Device& d : devices) {
            AddDevice(name, d.id, nullptr, 0);
            if (d.selected) {
                SelectDevice(name, d.id);
            }
        }
    };
    add("Engine Bench", "UAXPORT.DLL", "UAX.DLL", "192.168.10.21", "Dynamometer cell 2, engine controller",
        {{"F4", true}, {"F5", false}, {"F6", true}, {"F7", false}, {"E0", false}});
    add("Vehicle KW2000", "KWXPORT.DLL", "KWX.DLL", "10.0.0.7", "Test car on the K-line",
        {{"10", true}, {"18", false}});
    add("PC", "ZUREZEZEZA.DLL", "VYX.DLL", "127.0.0.1", " ", {{"Port A", true}, {"Port B", true}});
    add("Transmission bench with a long connection name", "CLXPORT.DLL", "CLX.DLL", "10.0.0.8", " ",
        {{"10", true}});
    AddAddress("127.0.0.1");
    return DbClose() != 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the argument check because QApplication takes the options Qt knows out of argc
    // and argv, and before any widget because widgets need it.
    QApplication application(argc, argv);
    if (argc != 2 || getenv("DORVANE_DATABASE") == nullptr) {
        fprintf(stderr, "usage: DORVANE_DATABASE=FILE connect_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = argv[1];
    if (!FillDatabase()) {
        fprintf(stderr, "connect_screenshots: the database does not open\n");
        return 1;
    }
    {
        // The block destroys this dialog before the next one is built.
        connect::dialogs::CConnectSetupDlg setup;
        if (!setup.Initialise()) {
            return 1;
        }
        Save(setup, folder, "connection-setup");
        // Rows count from 0, so 3 is the fourth entry. The picture names rely on the list showing
        // connections in the order FillDatabase adds them; the list itself is found by its object
        // name.
        setup.findChild<QListWidget*>("id1082")->setCurrentRow(3);
        Save(setup, folder, "connection-setup-long-name");
        setup.findChild<QListWidget*>("id1082")->setCurrentRow(2);
        Save(setup, folder, "connection-setup-vyx");
    }
    {
        // "Old Rig" is not among the connections FillDatabase adds, while all three systems are
        // devices it selected.
        const char* sources[] = {"Engine.Engine Bench.F4", "Engine.Old Rig.F5", "Trans.Old Rig.10"};
        const char* systems[] = {"Engine Bench.F4", "Vehicle KW2000.10", "Engine Bench.F6"};
        // Each 3 is the length of the array after it and must change with it. The arrays are
        // declared before the dialog, so they outlive it.
        const connect::dialogs::ResolveArguments arguments{3,       sources, 3,       systems, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr};
        connect::dialogs::CConnectMismatchDlg mismatch(arguments);
        mismatch.Initialise();
        Save(mismatch, folder, "connection-mismatch");
    }
    // This and the following dialogs are saved as constructed, with no Initialise call.
    connect::dialogs::CNameDlg name(nullptr, "Engine Bench");
    Save(name, folder, "connection-name");
    connect::dialogs::CAddressDlg address(nullptr, "");
    Save(address, folder, "ip-address");
    connect::dialogs::CDeviceIdDlg device(nullptr, 3);
    Save(device, folder, "device-id");
    connect::dialogs::CShellOnLineDlg onLine(nullptr);
    Save(onLine, folder, "shell-on-line");
    return 0;
}
