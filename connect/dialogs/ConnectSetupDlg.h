#pragma once
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class ConnectionSetup;
}

class QListWidget;

namespace connect::dialogs {

enum class RecordState { kUnchanged = 0, kNew = 1, kRenamed = 4 };
enum class DeviceState { kUnchanged = 0, kNew = 1, kChanged = 2, kDeleted = 3, kRecreate = 4 };
enum class AddressState { kUnchanged = 0, kNew = 1, kEdited = 2, kDeleted = 3 };

using Block = std::vector<char>;

// One device ID of a connection's pool, selected or not.
struct DeviceEntry {
    std::string id;
    Block settings;  // as read when the connection was shown: what Cancel writes back
    DeviceState state = DeviceState::kNew;
    bool selected = false;
};

// A connection as the dialog works on it.
struct SetupRecord {
    std::string name;
    std::string storedName;  // the name the database knows it by
    int type = 0;
    std::string serverAddress;
    std::vector<DeviceEntry> devices;
    int32_t startup = 1;
    int32_t pcLogger = 0;  // kept in memory only
    std::string description = " ";
    RecordState state = RecordState::kUnchanged;
    bool loaded = false;   // details read (or made here)
    bool modified = true;  // to be written by the next commit
};

struct AddressEntry {
    std::string address;
    std::string stored;  // the text the database has
    AddressState state = AddressState::kUnchanged;
};

struct SettingsBlock {
    std::string name;
    Block data;
};

// "Connection Setup": the connections of the instrumentation database, edited on a working model that
// OK and Save write as a whole and Cancel discards, undoing what was written at once meanwhile (device
// IDs added and removed, settings written by the setup dialogs of the port and transaction libraries).
class CConnectSetupDlg : public QDialog {
public:
    explicit CConnectSetupDlg(QWidget* parent = nullptr);
    ~CConnectSetupDlg() override;

    // Reads the database into the model and shows the first connection; false when the dialog must
    // end as cancelled (the database did not open).
    bool Initialise();

    // The working model, for those who look on.
    const std::vector<SetupRecord>& Records() const { return m_records; }
    const std::vector<AddressEntry>& Addresses() const { return m_addresses; }
    int CurrentIndex() const { return m_current; }
    bool Changed() const { return m_changed; }
    bool UnsavedNew() const { return m_unsavedNew; }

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
    void ReadModel();
    // False when the details could not be read: the dialog has ended as cancelled.
    bool ShowConnection(int index);
    bool ReadDetails(SetupRecord& record);
    void FillFromRecord(const SetupRecord& record);
    void ApplyEnablingRules();
    void EnterEmptyState();
    void EnableConnectionControls(bool enabled);
    void SelectConnectionRow(int row);
    void UpdateHorizontalExtent();
    int FindAddress(const std::string& address) const;
    void SelectAddress(const std::string& address);
    AddressEntry* FindAddressEntry(const std::string& address);
    bool NameUsed(const std::string& name, int except) const;
    bool HasConnection() const { return !m_records.empty() && m_current >= 0; }
    SetupRecord& Current() { return m_records[static_cast<size_t>(m_current)]; }
    DeviceEntry* FindDevice(const std::string& id, bool includeDeleted = false);
    void MarkModified();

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
    void StoreAddress(const std::string& address);

    // Device IDs.
    void OnAddDevice();
    void OnRemoveDevice();
    void OnCopyDevices();
    void OnRemoveSelected();
    void OnRemoveAllSelected();
    void Unselect(const std::string& id);

    // Other edits.
    void OnDescriptionChanged();
    void StoreDescription();

    // OK, Save, Cancel.
    void OnOk();
    void OnSave();
    bool CommitWithinDatabase(bool always);
    void Commit();
    void WriteRecord(SetupRecord& record);
    void Rollback();

    // The hooks into the port, transaction and remote libraries.
    void OnPortSettings();
    void OnEditDeviceSettings();
    void OnTestDevice();

    struct Snapshot;

    std::unique_ptr<Ui::ConnectionSetup> m_ui;
    std::vector<SetupRecord> m_records;
    std::vector<SetupRecord> m_removed;  // removed since the last commit, for Cancel
    std::vector<AddressEntry> m_addresses;
    std::vector<SettingsBlock> m_settings;
    std::vector<std::string> m_deletions;
    int m_current = -1;
    std::string m_currentName;
    bool m_changed = false;
    bool m_unsavedNew = false;
    QTimer m_offLineTimer;
};

// The folder the port, transaction and remote libraries are loaded from: CONNECT_PLUGIN_DIR when set,
// else the private folder below the one this library was loaded from, kPluginSubfolder.
inline constexpr const char* kPluginSubfolder = "tarvik/";
std::string PluginFolder();

}  // namespace connect::dialogs
