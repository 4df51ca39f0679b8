#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// A connection as Connection Setup works on it.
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

// The working model of Connection Setup: the connections of the instrumentation database, their
// server addresses and device pools, edited in memory and written as a whole by Commit, or dropped by
// Rollback, which also undoes what was written at once meanwhile (device IDs added and removed, and
// settings written by the setup dialogs of the port and transaction libraries). It knows nothing of
// windows: the dialog shows it and passes on what the user does.
class CSetupModel {
public:
    enum class NameResult { kDone, kEmpty, kUsed, kUnchanged };
    enum class AddressResult { kDone, kEmpty, kListed, kIgnored };
    enum class DeviceResult { kDone, kEmpty, kDefined, kNoDatabase };
    enum class CommitResult { kDone, kNoDatabase, kRefused };

    // Reads the addresses, the connection names and the settings snapshot; false when the database
    // did not open.
    bool Open();

    const std::vector<SetupRecord>& Records() const { return m_records; }
    const std::vector<AddressEntry>& Addresses() const { return m_addresses; }
    // The addresses as listed: every one that is not deleted, in order.
    std::vector<std::string> ListedAddresses() const;
    int CurrentIndex() const { return m_current; }
    bool Changed() const { return m_changed; }
    bool UnsavedNew() const { return m_unsavedNew; }
    bool HasConnection() const { return !m_records.empty() && m_current >= 0; }
    const SetupRecord& Current() const { return m_records[static_cast<size_t>(m_current)]; }
    // The current connection as the database names it, for what is written there at once.
    std::string DatabaseName() const;
    // Whether the record is in the database (under its stored name).
    static bool InDatabase(const SetupRecord& record) { return record.state != RecordState::kNew; }

    // Makes connection index the current one, reading its details when they are not yet; false
    // when they could not be read (the database did not open).
    bool Select(int index);
    // No current connection.
    void SelectNone() { m_current = -1; }

    // Connections. Names are trimmed; a name used by another record (letter case ignored) is refused.
    NameResult AddConnection(const std::string& name);
    NameResult Replicate(const std::string& name);
    // Only for the connection just added: it becomes the default record of the type.
    bool ChangeType(int type);
    NameResult Rename(const std::string& name);
    // Removes the current connection; the first one (or none) is current afterwards.
    bool RemoveCurrent();

    // Server addresses, found whole without regard to case.
    bool IsListed(const std::string& address) const;
    // The address of a connection being shown, listed as new when it is not listed yet.
    void List(const std::string& address);
    AddressResult AddAddress(const std::string& address);
    // "127.0.0.1" and the last address stay.
    AddressResult RemoveAddress(const std::string& address);
    AddressResult EditAddress(const std::string& old, const std::string& address);
    // The current connection's server address (when there is one).
    void SetServerAddress(const std::string& address);

    // Device IDs of the current connection.
    DeviceResult AddDevice(const std::string& id);
    // The IDs that were removed.
    std::vector<std::string> RemoveDevices(const std::vector<std::string>& ids);
    // The IDs that were selected.
    std::vector<std::string> SelectDevices(const std::vector<std::string>& ids);
    void UnselectDevice(const std::string& id);

    // The description as edited: kept in the current record while that is modified (any edit of the
    // text marks it so, through MarkModified).
    void StoreDescription(const std::string& text);
    // Other edits of the current connection: each marks it modified.
    void SetStartup(bool on);
    void SetPcLogger(bool on);
    void MarkModified();

    // The setup hooks' bookkeeping: a device's settings were written by its transaction library's
    // setup (Cancel writes back those read when it was shown); a port library's setup may have
    // written named settings blocks (Cancel puts the snapshot back).
    void DeviceSettingsEdited(const std::string& id);
    void SettingsMayHaveChanged() { m_changed = true; }

    // Writes the model in one transaction: only when something changed, unless always. Refused
    // leaves the database and the model as they were.
    CommitResult Commit(bool always);
    // Undoes what was written at once since the dialog opened or the last commit.
    void Rollback();

private:
    bool ReadDetails(SetupRecord& record);
    bool NameUsed(const std::string& name, int except) const;
    DeviceEntry* FindDevice(const std::string& id);
    AddressEntry* FindAddressEntry(const std::string& address);
    SetupRecord& CurrentRecord() { return m_records[static_cast<size_t>(m_current)]; }
    bool WriteAll();
    bool WriteRecord(SetupRecord& record);
    // settings: per record and device, the settings the database has after the commit.
    void MarkStored(const std::vector<std::vector<Block>>& settings);

    std::vector<SetupRecord> m_records;
    std::vector<SetupRecord> m_removed;  // removed since the last commit, for Rollback
    std::vector<AddressEntry> m_addresses;
    std::vector<SettingsBlock> m_settings;
    std::vector<std::string> m_deletions;
    int m_current = -1;
    bool m_changed = false;
    bool m_unsavedNew = false;
};

}  // namespace connect::dialogs
