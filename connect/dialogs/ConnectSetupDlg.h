#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connect/dialogs/SetupModel.h"

namespace Ui {
class ConnectionSetup;
}

class QListWidget;

namespace connect::dialogs {

// "Connection Setup": shows the working model of the connections (CSetupModel), passes on what the
// user does to it, and commits it on OK and Save or rolls it back on Cancel.
class CConnectSetupDlg : public QDialog {
public:
    explicit CConnectSetupDlg(QWidget* parent = nullptr);
    ~CConnectSetupDlg() override;

    // Reads the database into the model and shows the first connection; false when the dialog must
    // end as cancelled (the database did not open).
    bool Initialise();

    // The working model, for those who look on.
    const CSetupModel& Model() const { return m_model; }
    const std::vector<SetupRecord>& Records() const { return m_model.Records(); }
    int CurrentIndex() const { return m_model.CurrentIndex(); }
    bool Changed() const { return m_model.Changed(); }
    bool UnsavedNew() const { return m_model.UnsavedNew(); }

    // Timer 1040: while the shell is asked to go off-line, each tick looks whether it has.
    bool IsOffLineTimerActive() const { return m_offLineTimer.isActive(); }
    void OnOffLineTimer();
    static constexpr int kOffLineTimerId = 1040;
    static constexpr int kOffLineTimerMs = 1000;
    // A transaction library's setup that declines sooner than this means the shell holds the devices.
    static constexpr int kOnLineAnswerMs = 200;

    void reject() override;
    void done(int result) override;

private:
    // Opening and showing.
    // False when the details could not be read: the dialog has ended as cancelled.
    bool ShowConnection(int index, bool keepTypeList = false);
    void FillFromRecord(const SetupRecord& record);
    void ApplyEnablingRules();
    void EnterEmptyState();
    void EnableConnectionControls(bool enabled);
    void SelectConnectionRow(int row);
    void AppendConnectionRow(const std::string& name);
    void UpdateHorizontalExtent();
    // Fills the address list from the model and selects the address (none when it is empty).
    void ShowAddresses(const std::string& selected);
    bool HasConnection() const { return m_model.HasConnection(); }
    const SetupRecord& Current() const { return m_model.Current(); }
    void StoreDescription();
    // Shows what a name operation refused; true when it was done.
    bool Refused(CSetupModel::NameResult result);

    // Connections.
    void OnAddNewConnection();
    void OnReplicateConnection();
    void OnTypeChanged(int type);
    void OnRenameConnection();
    void OnRemoveConnection();
    void OnConnectionSelected(int row);

    // Server addresses.
    void OnAddressSelected(int index);
    void OnAddAddress();
    void OnRemoveAddress();
    void OnEditAddress();

    // Device IDs.
    void OnAddDevice();
    void OnRemoveDevice();
    void OnCopyDevices();
    void OnRemoveSelected();
    void OnRemoveAllSelected();

    // OK, Save, Cancel.
    void OnOk();
    void OnSave();
    bool CommitWithinDatabase(bool always);

    // The hooks into the port, transaction and remote libraries.
    void OnPortSettings();
    void OnEditDeviceSettings();
    void OnTestDevice();

    std::unique_ptr<Ui::ConnectionSetup> m_ui;
    CSetupModel m_model;
    QTimer m_offLineTimer;
};

// The folder the port, transaction and remote libraries are loaded from: CONNECT_PLUGIN_DIR when set,
// else the private folder below the one this library was loaded from, kPluginSubfolder.
inline constexpr const char* kPluginSubfolder = "tarvik/";
std::string PluginFolder();

}  // namespace connect::dialogs
