/*
 * Keeps a working copy of the connections, server addresses and settings blocks, and moves it to
 * and from the database. Open reads the names, and Select reads a connection's details when it is
 * first shown. Most edits change only records, entries and their states, which Commit later turns
 * into database calls. Adding and removing devices also writes to a stored connection at once, so
 * Rollback undoes those writes from the same states and the settings kept in the entries. Every
 * edit that matters must therefore set the record's modified flag and m_changed, which Commit and
 * Rollback go by.
 */
#include "connect/dialogs/SetupModel.h"

#include <algorithm>

#include "connect/dialogs/CommunicationTypes.h"
#include "connect/dialogs/SetupTexts.h"
#include "connect/src/Database.h"
#include "connect/src/Text.h"
#include "dorvane.h"

namespace connect::dialogs {

namespace {

constexpr int kNameBufferSize = 255;  // connection names and addresses read at opening
constexpr int kFieldSize = 32;        // details of a shown connection, device IDs
constexpr int kTextSize = 260;        // addresses of the pool, settings names

using Access = CDatabaseSession::Access;

// Calls one of the database's text readers with a buffer of the given size. A failed read gives an
// empty string, which callers cannot tell from an empty value; strnlen keeps the copy inside the
// buffer even when no terminating zero was written.
std::string Read(int32_t (*read)(const char*, char*, int32_t), const std::string& connection, int32_t size) {
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    const bool done = read(connection.c_str(), buffer.data(), size) != 0;
    return done ? std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) : std::string();
}

// Asks for the size first, then reads that much and cuts the block to the bytes really delivered.
// No settings, a failed size query and a failed read all end as an empty block.
Block ReadDeviceBlock(const std::string& connection, const std::string& id) {
    const int32_t size = GetDeviceSettingsSize(connection.c_str(), id.c_str());
    Block block(static_cast<size_t>(size > 0 ? size : 0));
    if (!block.empty()) {
        const int32_t got = ReadDeviceSettings(connection.c_str(), id.c_str(), block.data(), size);
        block.resize(static_cast<size_t>(got > 0 ? got : 0));
    }
    return block;
}

// Whether the database holds the device in the connection's pool, exactly so named.
bool DatabaseHasDevice(const std::string& connection, const std::string& id) {
    const int32_t count = GetDeviceCount(connection.c_str());
    for (int32_t k = 0; k < count; ++k) {
        char device[kTextSize] = "";
        if (GetDevice(connection.c_str(), k, device, sizeof device) != 0 && id == device) {
            return true;
        }
    }
    return false;
}

// Compares names exactly, unlike NameUsed. WriteAll uses it to tell a deletion that was refused
// from one that had nothing to delete.
bool DatabaseHasConnection(const std::string& connection) {
    const int32_t count = GetConnectionCount();
    for (int32_t i = 0; i < count; ++i) {
        char name[kTextSize] = "";
        if (GetConnectionName(i, name, sizeof name) != 0 && connection == name) {
            return true;
        }
    }
    return false;
}

bool DatabaseHasAddress(const std::string& address) {
    const int32_t count = GetAddressCount();
    for (int32_t i = 0; i < count; ++i) {
        char text[kTextSize] = "";
        if (GetAddress(i, text, sizeof text) != 0 && address == text) {
            return true;
        }
    }
    return false;
}

// An empty block goes to the database as a null pointer with size 0, the same pair that AddDevice
// passes for a device without settings.
const char* Data(const Block& block) {
    return block.empty() ? nullptr : block.data();
}

int32_t Size(const Block& block) {
    return static_cast<int32_t>(block.size());
}

// Strips blanks, tabs and line ends at both ends and keeps those inside. For two blanks, "Lab 1"
// and one blank, first is 2 and the last kept position is 6, so 6 - 2 + 1 = 5 characters remain.
// Text of nothing but blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The starting values of a connection of this type. Its devices are kNew, so the commit adds them,
// and they carry no settings yet. The name is a placeholder that the callers replace.
SetupRecord DefaultRecord(int type) {
    SetupRecord record;
    record.name = kNewConnectionName;
    record.type = type;
    record.serverAddress = kPcAddress;
    for (const DefaultDevice& device : TypeRow(type).defaultDevices) {
        record.devices.push_back({device.id, {}, DeviceState::kNew, device.selected});
    }
    return record;
}

SetupRecord BlankRecord() {
    SetupRecord record = DefaultRecord(0);
    record.devices.clear();
    return record;
}

}  // namespace

// ---- opening and selecting ----

bool CSetupModel::Open() {
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        return false;
    }
    const int32_t count = GetConnectionCount();
    for (int32_t i = 0; i < GetAddressCount(); ++i) {
        char address[kTextSize] = "";
        if (GetAddress(i, address, sizeof address) != 0) {
            // The text is kept twice: address follows later edits, while stored stays what the
            // database has, so that the commit can delete the old one.
            m_addresses.push_back({address, address, AddressState::kUnchanged});
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[kNameBufferSize] = "";
        // A connection whose name cannot be read is left out, so that every record has a name.
        if (GetConnectionName(i, name, sizeof name) == 0) {
            continue;
        }
        // Only the name is filled in here. The other values are blanks, not what the database
        // holds, and must not be written back before ReadDetails has replaced them.
        SetupRecord record = BlankRecord();
        record.name = name;
        record.storedName = name;
        m_records.push_back(record);
        const std::string address = Read(GetServerAddress, record.name, kNameBufferSize);
        if (!address.empty() && !IsListed(address)) {
            // A connection may use an address that the pool lacks. It is listed as new, and
            // m_changed makes the next commit write it even when the user edits nothing.
            List(address);
            m_changed = true;
        }
    }
    for (int32_t i = 0; i < GetSettingsCount(); ++i) {
        char name[kTextSize] = "";
        GetSettingsName(i, name, sizeof name);
        // Rollback writes these copies back and deletes the blocks whose names are not among them,
        // so each name is kept, also when its block is empty.
        SettingsBlock block{name, {}};
        const int32_t size = GetSettingsSize(name);
        if (size > 0) {
            block.data.resize(static_cast<size_t>(size));
            // The read may deliver less than the size announced, or fail with a negative count,
            // which max turns into an empty block.
            block.data.resize(static_cast<size_t>(std::max(ReadSettings(name, block.data.data(), size), 0)));
        }
        m_settings.push_back(std::move(block));
    }
    return true;
}

std::vector<std::string> CSetupModel::ListedAddresses() const {
    std::vector<std::string> listed;
    for (const AddressEntry& entry : m_addresses) {
        if (entry.state != AddressState::kDeleted) {
            listed.push_back(entry.address);
        }
    }
    return listed;
}

// The name to use for calls that go straight to the database. After an uncommitted rename from A
// to B the database still knows the connection as A, and that is what this gives for a stored
// connection.
std::string CSetupModel::DatabaseName() const {
    if (!HasConnection()) {
        return {};
    }
    return InDatabase(Current()) ? Current().storedName : Current().name;
}

bool CSetupModel::Select(int index) {
    if (index < 0 || index >= static_cast<int>(m_records.size())) {
        return false;
    }
    // Set before the details are read, so after a failed read the index already points to the new
    // connection.
    m_current = index;
    SetupRecord& record = CurrentRecord();
    // A record once loaded is not read again; a second read would throw away the edits made to it
    // since.
    return record.loaded || ReadDetails(record);
}

bool CSetupModel::ReadDetails(SetupRecord& record) {
    const CDatabaseSession database;
    if (!database.IsOpen()) {
        return false;
    }
    const std::string c = record.name;
    record.storedName = c;
    record.serverAddress = Read(GetServerAddress, c, kFieldSize);
    record.type = TypeOfTransactionLibrary(Read(GetTransactionLibrary, c, kFieldSize));
    record.startup = GetStartup(c.c_str());
    // Collected first, because the loop over the pool looks each device up in this list. A
    // selected ID that the pool does not hold gets no entry.
    std::vector<std::string> selected;
    const int32_t selectedCount = GetSelectedDeviceCount(c.c_str());
    for (int32_t k = 0; k < selectedCount; ++k) {
        char device[kFieldSize] = "";
        if (GetSelectedDevice(c.c_str(), k, device, sizeof device) != 0) {
            selected.emplace_back(device);
        }
    }
    record.devices.clear();
    for (int32_t k = 0; k < GetDeviceCount(c.c_str()); ++k) {
        char device[kFieldSize] = "";
        GetDevice(c.c_str(), k, device, sizeof device);
        // The settings are read now because an outside setup dialog may overwrite them in the
        // database; this copy is what Rollback puts back.
        DeviceEntry entry{device, ReadDeviceBlock(c, device), DeviceState::kUnchanged, false};
        entry.selected = std::find(selected.begin(), selected.end(), entry.id) != selected.end();
        record.devices.push_back(std::move(entry));
    }
    // One more than the length, for the terminating zero: a description of 10 characters needs 11.
    // With a length of 0 or below the buffer is still one character, so Read has something to work
    // on.
    const int32_t length = GetDescriptionLength(c.c_str()) + 1;
    record.description = Read(GetDescription, c, length > 1 ? length : 1);
    record.loaded = true;
    return true;
}

// Names count as equal whatever their case. Rename leaves out the connection's own row through
// except, so "lab" can become "Lab"; -1 leaves out none.
bool CSetupModel::NameUsed(const std::string& name, int except) const {
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (static_cast<int>(i) != except && EqualNoCase(m_records[i].name, name)) {
            return true;
        }
    }
    return false;
}

// Finds the live entry for an ID. An ID removed and added again has two entries, and the deleted
// one is passed over. The pointer is good only until the device list changes, and a connection
// must be current.
DeviceEntry* CSetupModel::FindDevice(const std::string& id) {
    for (DeviceEntry& entry : CurrentRecord().devices) {
        if (entry.id == id && entry.state != DeviceState::kDeleted) {
            return &entry;
        }
    }
    return nullptr;
}

// Sets both flags: modified makes WriteRecord write this record, m_changed lets Commit and
// Rollback go to work at all. Without a current connection it does nothing, so edits that do not
// belong to one must set m_changed themselves.
void CSetupModel::MarkModified() {
    if (HasConnection()) {
        CurrentRecord().modified = true;
        m_changed = true;
    }
}

// ---- connections ----

CSetupModel::NameResult CSetupModel::AddConnection(const std::string& text) {
    // Nothing goes to the database here. The record is marked loaded because there is nothing to
    // read for it, and kNew makes the commit create the connection.
    const std::string name = Trimmed(text);
    if (name.empty()) {
        return NameResult::kEmpty;
    }
    if (NameUsed(name, -1)) {
        return NameResult::kUsed;
    }
    SetupRecord record = DefaultRecord(0);
    record.name = name;
    record.storedName = name;
    record.state = RecordState::kNew;
    record.loaded = true;
    record.modified = true;
    m_records.push_back(std::move(record));
    m_current = static_cast<int>(m_records.size()) - 1;
    m_unsavedNew = true;
    m_changed = true;
    return NameResult::kDone;
}

CSetupModel::NameResult CSetupModel::Replicate(const std::string& text) {
    if (!HasConnection()) {
        return NameResult::kUnchanged;
    }
    const std::string name = Trimmed(text);
    if (name.empty()) {
        return NameResult::kEmpty;
    }
    if (NameUsed(name, -1)) {
        return NameResult::kUsed;
    }
    SetupRecord copy = CurrentRecord();
    // Taken before storedName is overwritten below. The settings are looked up under this name,
    // since the database does not know of a rename still waiting for the commit.
    const std::string source = copy.storedName;
    copy.name = name;
    copy.storedName = name;
    copy.loaded = true;
    copy.modified = true;
    copy.state = RecordState::kNew;
    {
        // The copy's devices take the settings the source has in the database; a source that is not
        // there yet lends those of its own entries.
        const CDatabaseSession database;
        for (DeviceEntry& entry : copy.devices) {
            entry.state = DeviceState::kNew;
            // When the database cannot be opened, the entry keeps the settings copied from the
            // source's record.
            if (database.IsOpen() && DatabaseHasDevice(source, entry.id)) {
                entry.settings = ReadDeviceBlock(source, entry.id);
            }
        }
    }
    // Devices removed from the source stay behind.
    std::erase_if(copy.devices, [](const DeviceEntry& e) { return e.state == DeviceState::kDeleted; });
    m_records.push_back(std::move(copy));
    m_current = static_cast<int>(m_records.size()) - 1;
    m_unsavedNew = true;
    m_changed = true;
    return NameResult::kDone;
}

bool CSetupModel::ChangeType(int type) {
    // The bounds are checked before DefaultRecord looks up the row of the type.
    if (!HasConnection() || type < 0 || type >= kTypeCount) {
        return false;
    }
    // Changing the type starts the connection over with the defaults of the new type. Only its
    // name is carried across; address, devices, startup and description are replaced.
    SetupRecord record = DefaultRecord(type);
    record.storedName = record.name;
    record.name = CurrentRecord().name;
    record.state = RecordState::kNew;
    record.loaded = true;
    record.modified = true;
    CurrentRecord() = std::move(record);
    m_changed = true;
    return true;
}

CSetupModel::NameResult CSetupModel::Rename(const std::string& text) {
    if (!HasConnection()) {
        return NameResult::kUnchanged;
    }
    const std::string name = Trimmed(text);
    if (name.empty()) {
        return NameResult::kEmpty;
    }
    if (name == CurrentRecord().name) {
        return NameResult::kUnchanged;
    }
    if (NameUsed(name, m_current)) {
        return NameResult::kUsed;
    }
    SetupRecord& record = CurrentRecord();
    record.name = name;
    // A connection that is still new has no old name to delete and stays kNew. For the others
    // storedName is left alone: after renames from A to B to C it is still A, the name that
    // WriteAll has to read from and delete.
    if (record.state != RecordState::kNew) {
        record.state = RecordState::kRenamed;
    }
    MarkModified();
    return NameResult::kDone;
}

bool CSetupModel::RemoveCurrent() {
    if (!HasConnection()) {
        return false;
    }
    // The database is not touched before the commit. The name goes to m_deletions for WriteAll,
    // and the record itself to m_removed, because Rollback needs its entries to undo device
    // changes already written.
    m_deletions.push_back(CurrentRecord().storedName);
    m_removed.push_back(CurrentRecord());
    m_records.erase(m_records.begin() + m_current);
    // The index would otherwise point at the following record, or past the end.
    m_current = -1;
    m_changed = true;
    return true;
}

// ---- server addresses ----

bool CSetupModel::IsListed(const std::string& address) const {
    // Ignores case, and leaves out deleted entries so that a removed address can be added again.
    return std::any_of(m_addresses.begin(), m_addresses.end(), [&](const AddressEntry& e) {
        return e.state != AddressState::kDeleted && EqualNoCase(e.address, address);
    });
}

// Adds the address to the pool without giving it to a connection or setting m_changed; Open sets
// the flag itself.
void CSetupModel::List(const std::string& address) {
    if (!address.empty() && !IsListed(address)) {
        m_addresses.push_back({address, address, AddressState::kNew});
    }
}

// Needs the exact text, unlike IsListed. The pointer is good only until an address is added to the
// list.
AddressEntry* CSetupModel::FindAddressEntry(const std::string& address) {
    for (AddressEntry& entry : m_addresses) {
        if (entry.state != AddressState::kDeleted && entry.address == address) {
            return &entry;
        }
    }
    return nullptr;
}

void CSetupModel::SetServerAddress(const std::string& address) {
    if (HasConnection()) {
        CurrentRecord().serverAddress = address;
        MarkModified();
    }
}

CSetupModel::AddressResult CSetupModel::AddAddress(const std::string& text) {
    const std::string address = Trimmed(text);
    if (address.empty()) {
        return AddressResult::kEmpty;
    }
    if (IsListed(address)) {
        return AddressResult::kListed;
    }
    m_addresses.push_back({address, address, AddressState::kNew});
    SetServerAddress(address);
    // Needed even though SetServerAddress marks the connection: with none current it does nothing,
    // and the new address would not be committed.
    m_changed = true;
    return AddressResult::kDone;
}

CSetupModel::AddressResult CSetupModel::RemoveAddress(const std::string& address) {
    AddressEntry* entry = FindAddressEntry(address);
    // The PC's own address cannot be removed, nor can the last one listed. With at least two
    // listed before, one is left after the deletion, so front() below has an element to give.
    if (address == kPcAddress || entry == nullptr || ListedAddresses().size() < 2) {
        return AddressResult::kIgnored;
    }
    // The entry stays in the list as a note for WriteAll. An address added again gets a second
    // entry behind it, and as WriteAll goes through the list in order, it deletes first and adds
    // afterwards.
    entry->state = AddressState::kDeleted;
    SetServerAddress(ListedAddresses().front());
    m_changed = true;
    return AddressResult::kDone;
}

CSetupModel::AddressResult CSetupModel::EditAddress(const std::string& old, const std::string& text) {
    const std::string address = Trimmed(text);
    AddressEntry* entry = FindAddressEntry(old);
    if (address.empty()) {
        return AddressResult::kEmpty;
    }
    if (entry == nullptr) {
        return AddressResult::kIgnored;
    }
    // stored is left alone: after edits from X to Y to Z the commit deletes X and adds Z, and Y
    // never reaches the database.
    entry->address = address;
    entry->state = AddressState::kEdited;
    SetServerAddress(address);
    m_changed = true;
    return AddressResult::kDone;
}

// ---- device IDs ----

CSetupModel::DeviceResult CSetupModel::AddDevice(const std::string& id) {
    if (!HasConnection() || id.empty()) {
        return DeviceResult::kEmpty;
    }
    // An ID already in the pool or among the selected ones: adding it again would overwrite that
    // device's settings, and Cancel would then delete it.
    for (const DeviceEntry& entry : CurrentRecord().devices) {
        if (entry.state != DeviceState::kDeleted && EqualNoCase(entry.id, id)) {
            return DeviceResult::kDefined;
        }
    }
    const CDatabaseSession database(Access::kWrite);
    // Checked before the entry is added, so a failure leaves the model as it was.
    if (!database.IsOpen()) {
        return DeviceResult::kNoDatabase;
    }
    CurrentRecord().devices.push_back({id, {}, DeviceState::kNew, false});
    // Written at once to the connection as the database has it; one not yet there gets its devices
    // with the commit.
    if (InDatabase(CurrentRecord())) {
        ::AddDevice(CurrentRecord().storedName.c_str(), id.c_str(), nullptr, 0);
    }
    MarkModified();
    return DeviceResult::kDone;
}

std::vector<std::string> CSetupModel::RemoveDevices(const std::vector<std::string>& ids) {
    std::vector<std::string> removed;
    if (!HasConnection() || ids.empty()) {
        return removed;
    }
    const CDatabaseSession database(Access::kWrite);
    for (const std::string& id : ids) {
        // Looked up afresh for each ID, since erasing an entry in an earlier round moves those
        // behind it.
        DeviceEntry* entry = FindDevice(id);
        // IDs skipped here are missing from the result, which names just the devices removed. If
        // the database does not open, it is empty.
        if (entry == nullptr || !database.IsOpen()) {
            continue;
        }
        if (InDatabase(CurrentRecord())) {
            DeleteDevice(CurrentRecord().storedName.c_str(), id.c_str());
        }
        if (entry->state == DeviceState::kNew) {
            // Never in the database before this dialog: nothing to delete on OK or to restore on Cancel.
            std::erase_if(CurrentRecord().devices, [&](const DeviceEntry& e) { return &e == entry; });
        } else {
            // The entry keeps its settings, from which Rollback adds the device again.
            entry->state = DeviceState::kDeleted;
        }
        MarkModified();
        removed.push_back(id);
    }
    return removed;
}

std::vector<std::string> CSetupModel::SelectDevices(const std::vector<std::string>& ids) {
    std::vector<std::string> selected;
    if (!HasConnection()) {
        return selected;
    }
    for (const std::string& id : ids) {
        DeviceEntry* entry = FindDevice(id);
        if (entry == nullptr) {
            continue;
        }
        entry->selected = true;
        // A new entry must stay kNew: the commit adds such a device and selects it by its flag,
        // whereas for kChanged it only sets the selection and would not add the device.
        if (entry->state != DeviceState::kNew) {
            entry->state = DeviceState::kChanged;
        }
        MarkModified();
        selected.push_back(id);
    }
    return selected;
}

void CSetupModel::UnselectDevice(const std::string& id) {
    if (!HasConnection()) {
        return;
    }
    if (DeviceEntry* entry = FindDevice(id)) {
        entry->selected = false;
        if (entry->state != DeviceState::kNew) {
            entry->state = DeviceState::kChanged;
        }
    }
    // The selection is written only by the commit, so Rollback has no selection to undo.
    MarkModified();
}

// ---- other edits and the hooks ----

void CSetupModel::StoreDescription(const std::string& text) {
    // Takes the text only for a record already marked modified and sets no mark itself, so storing
    // the shown text of an untouched record does not turn it into an edit.
    if (HasConnection() && CurrentRecord().modified) {
        CurrentRecord().description = text;
    }
}

void CSetupModel::SetStartup(bool on) {
    if (HasConnection()) {
        CurrentRecord().startup = on ? 1 : 0;
        MarkModified();
    }
}

void CSetupModel::SetPcLogger(bool on) {
    if (HasConnection()) {
        CurrentRecord().pcLogger = on ? 1 : 0;
        MarkModified();
    }
}

void CSetupModel::DeviceSettingsEdited(const std::string& id) {
    if (!HasConnection()) {
        return;
    }
    // Cancel writes back the settings read when the connection was shown. An entry removed meanwhile
    // stays removed (Cancel adds it back), whatever an entry of the same ID added since went through.
    for (DeviceEntry& entry : CurrentRecord().devices) {
        // New entries need no mark: the commit keeps the settings it finds in the database for
        // them, and Rollback deletes the device altogether.
        if (entry.id == id && entry.state != DeviceState::kNew && entry.state != DeviceState::kDeleted) {
            entry.state = DeviceState::kChanged;
        }
    }
    MarkModified();
}

// ---- commit and rollback ----

CSetupModel::CommitResult CSetupModel::Commit(bool always) {
    // The commit between one open and one close of the database, so that it reaches the database as
    // a whole or not at all.
    if (DbOpen(DORVANE_WRITE) == 0) {
        return CommitResult::kNoDatabase;
    }
    // The database has been opened by now, so kNoDatabase is reported even when there is nothing
    // to write.
    if (!always && !m_changed) {
        DbClose();
        return CommitResult::kDone;
    }
    // WriteAll changes device states, settings and modified flags as it goes. This copy puts them
    // back if the database refuses, so that a later Commit or Rollback still knows what to do.
    // Addresses and deletions are not changed before MarkStored and need no copy.
    const std::vector<SetupRecord> records = m_records;
    // A write the database refuses drops the whole commit, so that it is never half done.
    if (!WriteAll()) {
        // The code below relies on DbClose returning 0 after an abort, since only that leads to
        // kRefused and brings the old records back.
        DbAbort();
    }
    // The settings of every device written, as the database now has them: what a later Cancel
    // writes back.
    std::vector<std::vector<Block>> settings;
    for (const SetupRecord& record : m_records) {
        // One list for each record and one block for each device, deleted ones included, because
        // MarkStored finds them by position.
        settings.emplace_back();
        for (const DeviceEntry& entry : record.devices) {
            const bool written = record.loaded && entry.state != DeviceState::kUnchanged &&
                                 entry.state != DeviceState::kDeleted;
            // Read before DbClose, while the database is still open, and under the new name, which
            // the records written already have.
            settings.back().push_back(written ? ReadDeviceBlock(record.name, entry.id) : entry.settings);
        }
    }
    if (DbClose() == 0) {
        m_records = records;
        return CommitResult::kRefused;
    }
    MarkStored(settings);
    return CommitResult::kDone;
}

bool CSetupModel::WriteAll() {
    bool written = true;
    // A deletion counts as done when what it deletes is not there afterwards (never stored, or
    // deleted at once while the dialog was open).
    for (const AddressEntry& entry : m_addresses) {
        switch (entry.state) {
            case AddressState::kNew:
                // The call stands to the left of &&, so it is made even after an earlier refusal;
                // the other way round it would be skipped. The :: picks the database's function,
                // as the plain name would mean the model's own method.
                written = ::AddAddress(entry.address.c_str()) != 0 && written;
                break;
            case AddressState::kEdited:
                // Deleting comes before adding: if the text was edited back to what is stored, the
                // reverse order would leave the address missing.
                written = (DeleteAddress(entry.stored.c_str()) != 0 || !DatabaseHasAddress(entry.stored)) &&
                          written;
                written = ::AddAddress(entry.address.c_str()) != 0 && written;
                break;
            case AddressState::kDeleted:
                written = (DeleteAddress(entry.address.c_str()) != 0 || !DatabaseHasAddress(entry.address)) &&
                          written;
                break;
            case AddressState::kUnchanged:
                break;
        }
    }
    // Renamed connections are re-created from their old records, with the settings these have now
    // (an outside setup dialog may have written them since the connection was shown).
    for (SetupRecord& record : m_records) {
        if (record.modified && record.loaded && record.state == RecordState::kRenamed) {
            for (DeviceEntry& entry : record.devices) {
                // This has to run before the deletions below, after which the old name has no
                // settings left to read. A device not found there keeps the settings of its entry.
                if (entry.state != DeviceState::kDeleted && DatabaseHasDevice(record.storedName, entry.id)) {
                    entry.settings = ReadDeviceBlock(record.storedName, entry.id);
                }
            }
        }
    }
    // Names that go, before any record is written: removed connections, and the old names of renamed
    // ones. A name that a record takes afterwards (added, replicated or renamed to it) is then made
    // afresh for that record, never shared with what was there before.
    std::vector<std::string> gone = m_deletions;
    for (const SetupRecord& record : m_records) {
        if (record.modified && record.loaded && record.state == RecordState::kRenamed) {
            // Suppose B was renamed to A after A had become C, and B's record comes first.
            // Deleting each old name just before writing its record would create the new A and
            // then delete it for the second record. With A and B both gone beforehand, the order
            // of the records does not matter.
            gone.push_back(record.storedName);
        }
    }
    for (const std::string& name : gone) {
        written = (DeleteConnection(name.c_str()) != 0 || !DatabaseHasConnection(name)) && written;
    }
    for (SetupRecord& record : m_records) {
        // Records that were never loaded hold blanks besides their name; writing one would
        // overwrite the stored details.
        if (record.modified && record.loaded) {
            written = WriteRecord(record) && written;
        }
    }
    return written;
}

// Writes one record; false when the database refused any of it.
bool CSetupModel::WriteRecord(SetupRecord& record) {
    const char* c = record.name.c_str();
    const CommunicationType& type = TypeRow(record.type);
    bool written = true;
    // Twice, around where a renamed connection's old name went (before the records, in WriteAll).
    if (record.state == RecordState::kNew || record.state == RecordState::kRenamed) {
        written = ::AddConnection(c, type.portLibrary, type.transactionLibrary) != 0 && written;
        written = ::AddConnection(c, type.portLibrary, type.transactionLibrary) != 0 && written;
    }
    written = ::SetServerAddress(c, record.serverAddress.c_str()) != 0 && written;
    written = ::SetStartup(c, record.startup) != 0 && written;
    for (DeviceEntry& entry : record.devices) {
        // The old connection has been deleted by now, so all its remaining devices must be added
        // under the new name, even those nobody touched. Their settings were brought up to date in
        // WriteAll.
        if (record.state == RecordState::kRenamed && entry.state != DeviceState::kDeleted) {
            entry.state = DeviceState::kRecreate;
        }
        switch (entry.state) {
            case DeviceState::kNew:
            case DeviceState::kRecreate: {
                // A new ID added to a stored connection is in the database already, maybe with
                // settings that its setup dialog wrote since: those are kept.
                const bool present =
                    entry.state == DeviceState::kNew && DatabaseHasDevice(record.name, entry.id);
                // Read before AddDevice is called, which would otherwise be given the entry's
                // older settings for a device already there.
                const Block settings = present ? ReadDeviceBlock(record.name, entry.id) : entry.settings;
                written = ::AddDevice(c, entry.id.c_str(), Data(settings), Size(settings)) != 0 && written;
                if (entry.selected) {
                    written = ::SelectDevice(c, entry.id.c_str()) != 0 && written;
                }
                break;
            }
            case DeviceState::kChanged:
                // Only the selection is written. Settings changed in a setup dialog are in the
                // database already, and the entry's copy is the older one kept for Rollback.
                written = (entry.selected ? ::SelectDevice(c, entry.id.c_str())
                                          : ::UnselectDevice(c, entry.id.c_str())) != 0 &&
                          written;
                break;
            case DeviceState::kDeleted:
                written =
                    (DeleteDevice(c, entry.id.c_str()) != 0 || !DatabaseHasDevice(record.name, entry.id)) &&
                    written;
                break;
            case DeviceState::kUnchanged:
                break;
        }
    }
    written = ::SetDescription(c, record.description.c_str()) != 0 && written;
    // Cleared even if a write was refused; Commit then restores the flag with its copy of the
    // records.
    record.modified = false;
    return written;
}

// The database now holds the model: every record, device and address counts as stored.
void CSetupModel::MarkStored(const std::vector<std::vector<Block>>& settings) {
    for (size_t r = 0; r < m_records.size(); ++r) {
        SetupRecord& record = m_records[r];
        record.state = RecordState::kUnchanged;
        record.storedName = record.name;
        for (size_t d = 0; d < record.devices.size(); ++d) {
            // Done before the deleted entries are erased, while positions still match the lists
            // made in Commit. From here on a Rollback goes back to these settings, not to those
            // read when the connection was first shown.
            record.devices[d].settings = settings[r][d];
        }
        std::erase_if(record.devices, [](const DeviceEntry& e) { return e.state == DeviceState::kDeleted; });
        for (DeviceEntry& entry : record.devices) {
            entry.state = DeviceState::kUnchanged;
        }
    }
    std::erase_if(m_addresses, [](const AddressEntry& e) { return e.state == AddressState::kDeleted; });
    for (AddressEntry& entry : m_addresses) {
        // A later edit must delete the address as it was just committed, not the one before.
        entry.stored = entry.address;
        entry.state = AddressState::kUnchanged;
    }
    m_deletions.clear();
    m_removed.clear();
    // With this cleared, Rollback returns at once until something is changed again.
    m_changed = false;
    m_unsavedNew = false;
}

void CSetupModel::Rollback() {
    // AddDevice, RemoveDevices and DeviceSettingsEdited mark the model whenever a device was
    // changed, so a clear flag means there is no such change to undo.
    if (!m_changed) {
        return;
    }
    const CDatabaseSession database(Access::kWrite);
    if (!database.IsOpen()) {
        return;
    }
    // The immediate writes went to the connection as the database has it, whatever it is called in
    // the dialog now; a connection not yet in the database had none.
    const auto undo = [](const SetupRecord& record) {
        if (!record.modified || !InDatabase(record)) {
            return;
        }
        const char* c = record.storedName.c_str();
        // Last first, so an ID removed and added again ends as it was before both.
        for (auto entry = record.devices.rbegin(); entry != record.devices.rend(); ++entry) {
            // Take a stored device that was removed and added again: its entries are kDeleted,
            // then kNew. Going backwards deletes the new one and then adds the old one with its
            // settings; going forwards would end with the device deleted.
            switch (entry->state) {
                case DeviceState::kNew:
                    DeleteDevice(c, entry->id.c_str());
                    break;
                case DeviceState::kChanged:
                    // A mere change of selection also leads here; the settings written are then
                    // the ones read when the connection was shown.
                    WriteDeviceSettings(c, entry->id.c_str(), Data(entry->settings), Size(entry->settings));
                    break;
                case DeviceState::kDeleted:
                    ::AddDevice(c, entry->id.c_str(), Data(entry->settings), Size(entry->settings));
                    break;
                default:
                    break;
            }
        }
    };
    for (const SetupRecord& record : m_records) {
        undo(record);
    }
    // Removed connections are still in the database, as their deletion waits for the commit, so
    // their device changes have to be undone too.
    for (const SetupRecord& record : m_removed) {
        undo(record);
    }
    for (const SettingsBlock& block : m_settings) {
        WriteSettings(block.name.c_str(), Data(block.data), Size(block.data));
    }
    // Blocks written since the dialog opened go again.
    for (int32_t i = GetSettingsCount() - 1; i >= 0; --i) {
        // Counting down keeps the indexes still to come valid when a block is deleted.
        char name[kTextSize] = "";
        GetSettingsName(i, name, sizeof name);
        const bool kept = std::any_of(m_settings.begin(), m_settings.end(),
                                      [&](const SettingsBlock& block) { return block.name == name; });
        if (!kept) {
            DeleteSettings(name);
        }
    }
}

}  // namespace connect::dialogs
