// The Connection Setup dialog's hooks into libraries loaded by name when a button is pressed: the
// port library's and the transaction library's setup dialogs, the shell's off-line handshake, and the
// connection test through the remote library.
#include <QListWidget>
#include <chrono>
#include <cstdlib>

#include "connect/dialogs/CommunicationTypes.h"
#include "connect/dialogs/ConnectSetupDlg.h"
#include "connect/dialogs/EntryDialogs.h"
#include "connect/dialogs/ModalHooks.h"
#include "connect/dialogs/SetupTexts.h"
#include "connect/src/ConnectApp.h"
#include "connect/src/Database.h"
#include "connect/src/Text.h"
#include "dorvane.h"
#include "platform/DynamicLibrary.h"
#include "ui_ConnectionSetup.h"

namespace connect::dialogs {

namespace {

constexpr const char* kRemoteLibrary = "Ostrand.dll";
constexpr const char* kRemoteMissing = "We could not find Ostrand Library function";
constexpr int kAddressSize = 32;

using PortSetupFunction = void (*)();
using TransactionSetupFunction = int32_t (*)(const char* connection, const char* device);
using DeviceFunction = int32_t (*)(void* user, int32_t argument, const char* name);
using RemoteNewFunction = void* (*)(const char* name, int32_t flags);
using RemoteDevicesFunction = int32_t (*)(void* handle, DeviceFunction callback, void* user);
using RemoteDeleteFunction = void (*)(void* handle);

template <typename Function>
Function EntryPoint(const platform::DynamicLibrary& library, const char* name) {
    return reinterpret_cast<Function>(library.Find(name));
}

// What the device enumeration looks for, and whether it was seen.
struct DeviceSearch {
    std::string device;
    bool matched = false;
};

int32_t CompareDevice(void* user, int32_t /*argument*/, const char* name) {
    auto* search = static_cast<DeviceSearch*>(user);
    const bool same = name != nullptr && EqualNoCase(search->device, name);
    search->matched = search->matched || same;
    return same ? 0 : 1;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string PluginFolder() {
    const char* folder = getenv("CONNECT_PLUGIN_DIR");
    if (folder != nullptr && folder[0] != '\0') {
        return folder;
    }
    const std::string libraryFolder = platform::ModuleDirectory(reinterpret_cast<const void*>(&PluginFolder));
    return libraryFolder.empty() ? libraryFolder : libraryFolder + kPluginSubfolder;
}

void CConnectSetupDlg::OnPortSettings() {
    if (!HasConnection()) {
        return;
    }
    const std::string name = TypeRow(Current().type).portLibrary;
    const auto library = platform::DynamicLibrary::Load(PluginFolder(), name);
    if (!library) {
        ShowMessage(this, QString("%1 not found on this PC").arg(QString::fromStdString(name)));
        return;
    }
    const auto setup = EntryPoint<PortSetupFunction>(*library, "PortDllSetupDialog");
    if (setup == nullptr) {
        ShowMessage(
            this,
            QString("%1 does not support the PortDllSetupDialog() API").arg(QString::fromStdString(name)));
        return;
    }
    setup();
    // The port library keeps its settings as named blocks, which Cancel puts back.
    m_model.SettingsMayHaveChanged();
}

void CConnectSetupDlg::OnEditDeviceSettings() {
    m_offLineTimer.stop();
    const QList<QListWidgetItem*> selected = m_ui->id1092->selectedItems();
    if (!HasConnection() || selected.isEmpty()) {
        return;
    }
    const std::string device = selected.first()->text().toStdString();
    const std::string name = TypeRow(Current().type).transactionLibrary;
    const auto library = platform::DynamicLibrary::Load(PluginFolder(), name);
    if (!library) {
        ShowMessage(this, QString("Unable to load %1").arg(QString::fromStdString(name)));
        return;
    }
    const auto setup = EntryPoint<TransactionSetupFunction>(*library, "TransactionDllSetupDialog");
    if (setup == nullptr) {
        ShowMessage(this, QString("%1 does not support the TransactionDllSetupDialog() API")
                              .arg(QString::fromStdString(name)));
        return;
    }
    // The setup writes to the connection as the database has it, which a rename not yet committed
    // has not changed.
    const std::string connection = m_model.DatabaseName();
    const int64_t start = NowMs();
    const int32_t result = setup(connection.c_str(), device.c_str());
    const int64_t elapsed = NowMs() - start;
    if (result != 0) {
        m_model.DeviceSettingsEdited(device);
    } else if (elapsed < kOnLineAnswerMs) {
        // A setup that declines at once: the shell holds the devices.
        CShellOnLineDlg onLine(this);
        if (RunModal(onLine) == QDialog::Accepted) {
            CConnectApp::Instance().SetConnectionMode(0);
            m_offLineTimer.start();
        }
    }
}

void CConnectSetupDlg::OnOffLineTimer() {
    if (CConnectApp::Instance().ConnectStatus() == 0) {
        OnEditDeviceSettings();
    }
}

void CConnectSetupDlg::OnTestDevice() {
    if (!HasConnection()) {
        return;
    }
    CWaitCursor wait;
    const auto library = platform::DynamicLibrary::Load(PluginFolder(), kRemoteLibrary);
    const auto remoteNew = library ? EntryPoint<RemoteNewFunction>(*library, "OstrandNew") : nullptr;
    if (remoteNew == nullptr) {
        ShowMessage(this, kRemoteMissing);
        return;
    }
    QString message;
    QMessageBox::Icon icon = QMessageBox::Information;
    const QList<QListWidgetItem*> selected = m_ui->id1092->selectedItems();
    const std::string connection = m_model.DatabaseName();
    const std::string address = Current().serverAddress;
    // The remote library reads the address from the database: it gets the one chosen here for the
    // test, and the stored one comes back afterwards whatever happens. The database is not held
    // open while the remote library waits for the instrument, so nobody else waits that long for it.
    char held[kAddressSize] = "";
    {
        CDatabaseSession database(CDatabaseSession::Access::kWrite);
        if (!database.IsOpen()) {
            ShowMessage(this, kUnableToOpenDatabase);
            return;
        }
        repaint();
        if (selected.isEmpty()) {
            return;
        }
        GetServerAddress(connection.c_str(), held, sizeof held);
        SetServerAddress(connection.c_str(), address.c_str());
    }
    const std::string device = selected.first()->text().toStdString();
    const std::string name = connection + "." + device;
    const QString qName = QString::fromStdString(name);
    const QString qAddress = QString::fromStdString(address);
    if (void* handle = remoteNew(name.c_str(), 0)) {
        const auto devices = EntryPoint<RemoteDevicesFunction>(*library, "OstrandSystemGetDaqDevices");
        const auto remove = EntryPoint<RemoteDeleteFunction>(*library, "OstrandDelete");
        if (devices == nullptr || remove == nullptr) {
            if (remove != nullptr) {
                remove(handle);
            }
            message = kRemoteMissing;
            icon = QMessageBox::Warning;
        } else {
            DeviceSearch search{device};
            const int32_t result = devices(handle, CompareDevice, &search);
            message =
                search.matched || result == -1
                    ? QString("Connection to %1 at %2 was successful").arg(qName, qAddress)
                    : QString("Connection to %1 at %2 was successful but %3 is not booted or not in device")
                          .arg(QString::fromStdString(connection), qAddress, QString::fromStdString(device));
            remove(handle);
        }
    } else {
        message = QString("The connection to %1 at %2 failed").arg(qName, qAddress);
        icon = QMessageBox::Warning;
    }
    {
        CDatabaseSession database(CDatabaseSession::Access::kWrite);
        SetServerAddress(connection.c_str(), held);
    }
    // Shown once the database is closed again, so that nobody waits for it while the box is up.
    ShowMessage(this, message, icon);
}

}  // namespace connect::dialogs
