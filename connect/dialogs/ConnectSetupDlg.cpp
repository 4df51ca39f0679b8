// The Connection Setup dialog: opening, showing a connection, the edits of the working model, and the
// commit and rollback. The port, transaction and remote library hooks are in SetupHooks.cpp.
#include "connect/dialogs/ConnectSetupDlg.h"

#include <QListWidget>

#include "connect/dialogs/CommunicationTypes.h"
#include "connect/dialogs/EntryDialogs.h"
#include "connect/dialogs/HelpTexts.h"
#include "connect/dialogs/ModalHooks.h"
#include "connect/dialogs/SetupTexts.h"
#include "connect/src/Database.h"
#include "connect/src/Text.h"
#include "dorvane.h"
#include "ui_ConnectionSetup.h"

namespace connect::dialogs {

namespace {

constexpr int kNameBufferSize = 255;  // connection names and addresses read at opening
constexpr int kFieldSize = 32;        // details of a shown connection, device IDs
constexpr int kTextSize = 260;        // addresses of the pool, settings names
constexpr size_t kLongName = 16;      // longer list entries get the list scrolled sideways

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

std::string Read(int32_t (*read)(const char*, char*, int32_t), const std::string& connection, int32_t size,
                 bool* ok = nullptr) {
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    const bool done = read(connection.c_str(), buffer.data(), size) != 0;
    if (ok != nullptr) {
        *ok = done;
    }
    return done ? std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) : std::string();
}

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

// Whether the database has a connection exactly so named.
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

const char* Data(const Block& block) {
    return block.empty() ? nullptr : block.data();
}

int32_t Size(const Block& block) {
    return static_cast<int32_t>(block.size());
}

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

QStringList SelectedTexts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected()) {
            texts.push_back(list->item(row)->text());
        }
    }
    return texts;
}

void RemoveItems(QListWidget* list, const QStringList& texts) {
    for (const QString& text : texts) {
        const auto items = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!items.isEmpty()) {
            delete list->takeItem(list->row(items.first()));
        }
    }
}

void SelectFirst(QListWidget* list) {
    list->clearSelection();
    if (list->count() > 0) {
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
}

}  // namespace

// What a commit changes, kept so that a commit the database refuses leaves the dialog as it was.
struct CConnectSetupDlg::Snapshot {
    std::vector<SetupRecord> records;
    std::vector<SetupRecord> removed;
    std::vector<AddressEntry> addresses;
    std::vector<std::string> deletions;
    bool changed;
    bool unsavedNew;
};

CConnectSetupDlg::CConnectSetupDlg(QWidget* parent) : QDialog(parent), m_ui(new Ui::ConnectionSetup) {
    m_ui->setupUi(this);
    m_offLineTimer.setInterval(kOffLineTimerMs);
    m_offLineTimer.setObjectName(QString("timer%1").arg(kOffLineTimerId));
    connect(&m_offLineTimer, &QTimer::timeout, this, [this] { OnOffLineTimer(); });

    connect(m_ui->id1082, &QListWidget::currentRowChanged, this,
            [this](int row) { OnConnectionSelected(row); });
    connect(m_ui->id1183, qOverload<int>(&QComboBox::activated), this,
            [this](int type) { OnTypeChanged(type); });
    connect(m_ui->id1084, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { OnAddressSelected(i); });
    connect(m_ui->id1087, &QListWidget::itemDoubleClicked, this, [this] { OnCopyDevices(); });
    connect(m_ui->id1041, &QLineEdit::textChanged, this, [this] { OnDescriptionChanged(); });
    connect(m_ui->id1041, &QLineEdit::editingFinished, this, [this] { StoreDescription(); });
    connect(m_ui->id1095, &QCheckBox::clicked, this, [this](bool on) {
        if (HasConnection()) {
            Current().startup = on ? 1 : 0;
            MarkModified();
        }
    });
    connect(m_ui->id1045, &QCheckBox::clicked, this, [this](bool on) {
        if (HasConnection()) {
            Current().pcLogger = on ? 1 : 0;
            MarkModified();
        }
    });
    const auto on = [this](QAbstractButton* button, void (CConnectSetupDlg::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(m_ui->id1021, &CConnectSetupDlg::OnAddNewConnection);
    on(m_ui->id1023, &CConnectSetupDlg::OnReplicateConnection);
    on(m_ui->id1024, &CConnectSetupDlg::OnRemoveConnection);
    on(m_ui->id1025, &CConnectSetupDlg::OnRenameConnection);
    on(m_ui->id1043, &CConnectSetupDlg::OnPortSettings);
    on(m_ui->id1046, &CConnectSetupDlg::OnAddAddress);
    on(m_ui->id1096, &CConnectSetupDlg::OnRemoveAddress);
    on(m_ui->id1097, &CConnectSetupDlg::OnEditAddress);
    on(m_ui->id1044, &CConnectSetupDlg::OnAddDevice);
    on(m_ui->id1088, &CConnectSetupDlg::OnRemoveDevice);
    on(m_ui->id1089, &CConnectSetupDlg::OnCopyDevices);
    on(m_ui->id1090, &CConnectSetupDlg::OnRemoveSelected);
    on(m_ui->id1091, &CConnectSetupDlg::OnRemoveAllSelected);
    on(m_ui->id1093, &CConnectSetupDlg::OnEditDeviceSettings);
    on(m_ui->id1094, &CConnectSetupDlg::OnTestDevice);
    on(m_ui->id1022, &CConnectSetupDlg::OnSave);
    on(m_ui->id1, &CConnectSetupDlg::OnOk);
    connect(m_ui->id2, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_ui->id9, &QAbstractButton::clicked, this,
            [this] { ShowMessage(this, kConnectionSetupHelp, QMessageBox::Information); });
}

CConnectSetupDlg::~CConnectSetupDlg() = default;

// ---- opening and showing ----

bool CConnectSetupDlg::Initialise() {
    CWaitCursor wait;
    {
        CDatabaseSession database;
        if (!database.IsOpen()) {
            ShowMessage(this, kUnableToOpenDatabase);
            return false;
        }
        ReadModel();
    }
    for (const CommunicationType& type : CommunicationTypes()) {
        m_ui->id1183->addItem(type.name);
    }
    if (m_records.empty()) {
        EnterEmptyState();
        return true;
    }
    SelectConnectionRow(0);
    return ShowConnection(0);
}

void CConnectSetupDlg::ReadModel() {
    const int32_t count = GetConnectionCount();
    for (int32_t i = 0; i < GetAddressCount(); ++i) {
        char address[kTextSize] = "";
        if (GetAddress(i, address, sizeof address) != 0) {
            m_addresses.push_back({address, address, AddressState::kUnchanged});
            m_ui->id1084->addItem(address);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[kNameBufferSize] = "";
        // A connection whose name cannot be read has no list entry, so it has no record either: the
        // list and the model stay index for index.
        if (GetConnectionName(i, name, sizeof name) == 0) {
            continue;
        }
        SetupRecord record = BlankRecord();
        record.name = name;
        record.storedName = name;
        m_ui->id1082->addItem(Q(" " + record.name));
        m_records.push_back(record);
        const std::string address = Read(GetServerAddress, record.name, kNameBufferSize);
        if (!address.empty() && FindAddress(address) < 0) {
            m_ui->id1084->addItem(Q(address));
            m_addresses.push_back({address, address, AddressState::kNew});
            m_changed = true;
        }
    }
    UpdateHorizontalExtent();
    for (int32_t i = 0; i < GetSettingsCount(); ++i) {
        char name[kTextSize] = "";
        GetSettingsName(i, name, sizeof name);
        SettingsBlock block{name, {}};
        const int32_t size = GetSettingsSize(name);
        if (size > 0) {
            block.data.resize(static_cast<size_t>(size));
            block.data.resize(static_cast<size_t>(std::max(ReadSettings(name, block.data.data(), size), 0)));
        }
        m_settings.push_back(std::move(block));
    }
}

bool CConnectSetupDlg::ShowConnection(int index, bool keepTypeList) {
    m_current = index;
    m_currentName = S(m_ui->id1082->item(index)->text().mid(1));
    // A type change shows the connection again with the list still in use: disabling it then would
    // take the keyboard focus away from it at every change.
    if (!keepTypeList) {
        m_ui->id1183->setEnabled(false);
    }
    SetupRecord& record = Current();
    if (!record.loaded && !ReadDetails(record)) {
        ShowMessage(this, kUnableToOpenDatabase);
        done(QDialog::Rejected);
        return false;
    }
    FillFromRecord(record);
    SelectFirst(m_ui->id1087);
    SelectFirst(m_ui->id1092);
    ApplyEnablingRules();
    update();
    return true;
}

bool CConnectSetupDlg::ReadDetails(SetupRecord& record) {
    CDatabaseSession database;
    if (!database.IsOpen()) {
        return false;
    }
    const std::string& c = m_currentName;
    record.name = c;
    record.storedName = c;
    record.serverAddress = Read(GetServerAddress, c, kFieldSize);
    record.type = TypeOfTransactionLibrary(Read(GetTransactionLibrary, c, kFieldSize));
    record.startup = GetStartup(c.c_str());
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
        DeviceEntry entry{device, ReadDeviceBlock(c, device), DeviceState::kUnchanged, false};
        entry.selected = std::find(selected.begin(), selected.end(), entry.id) != selected.end();
        record.devices.push_back(std::move(entry));
    }
    const int32_t length = GetDescriptionLength(c.c_str()) + 1;
    record.description = Read(GetDescription, c, length > 1 ? length : 1);
    record.loaded = true;
    return true;
}

void CConnectSetupDlg::FillFromRecord(const SetupRecord& record) {
    SelectAddress(record.serverAddress);
    {
        const QSignalBlocker block(m_ui->id1183);
        m_ui->id1183->setCurrentIndex(record.type);
    }
    m_ui->id1095->setChecked(record.startup != 0);
    m_ui->id1045->setChecked(record.pcLogger != 0);
    m_ui->id1087->clear();
    m_ui->id1092->clear();
    for (const DeviceEntry& entry : record.devices) {
        if (entry.selected) {
            m_ui->id1092->addItem(Q(entry.id));
        } else if (entry.state != DeviceState::kDeleted) {
            m_ui->id1087->addItem(Q(entry.id));
        }
    }
    {
        const QSignalBlocker block(m_ui->id1041);
        m_ui->id1041->setText(Q(record.description));
    }
    // Setting the text counts as a change of it, as typing does.
    OnDescriptionChanged();
}

void CConnectSetupDlg::ApplyEnablingRules() {
    const int t = HasConnection() ? Current().type : 0;
    m_ui->id1093->setEnabled(t != 0 && !m_unsavedNew);
    const bool ownIds = t != 0 && t != 5 && t != 6;
    m_ui->id1044->setEnabled(ownIds);
    m_ui->id1088->setEnabled(ownIds);
    const bool choosable = t != 0 && t != 6;
    m_ui->id1089->setEnabled(choosable);
    m_ui->id1090->setEnabled(choosable);
    m_ui->id1091->setEnabled(choosable);
}

void CConnectSetupDlg::EnableConnectionControls(bool enabled) {
    for (QWidget* control : {static_cast<QWidget*>(m_ui->id1024), static_cast<QWidget*>(m_ui->id1025),
                             static_cast<QWidget*>(m_ui->id1023), static_cast<QWidget*>(m_ui->id1041),
                             static_cast<QWidget*>(m_ui->id1045), static_cast<QWidget*>(m_ui->id1093),
                             static_cast<QWidget*>(m_ui->id1044), static_cast<QWidget*>(m_ui->id1094)}) {
        control->setEnabled(enabled);
    }
}

void CConnectSetupDlg::EnterEmptyState() {
    m_current = -1;
    m_currentName.clear();
    EnableConnectionControls(false);
    {
        const QSignalBlocker block(m_ui->id1041);
        m_ui->id1041->setText(" ");
    }
    m_ui->id1087->clear();
    m_ui->id1092->clear();
}

void CConnectSetupDlg::SelectConnectionRow(int row) {
    const QSignalBlocker block(m_ui->id1082);
    m_ui->id1082->setCurrentRow(row);
}

void CConnectSetupDlg::UpdateHorizontalExtent() {
    bool longEntry = false;
    for (int row = 0; row < m_ui->id1082->count(); ++row) {
        longEntry = longEntry || static_cast<size_t>(m_ui->id1082->item(row)->text().size()) > kLongName;
    }
    m_ui->id1082->setHorizontalScrollBarPolicy(longEntry ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Addresses are found whole (letter case ignored): "10.0.0.1" is not "10.0.0.10".
int CConnectSetupDlg::FindAddress(const std::string& address) const {
    for (int i = 0; i < m_ui->id1084->count(); ++i) {
        if (EqualNoCase(S(m_ui->id1084->itemText(i)), address)) {
            return i;
        }
    }
    return -1;
}

void CConnectSetupDlg::SelectAddress(const std::string& address) {
    if (address.empty()) {
        m_ui->id1084->setCurrentIndex(-1);
        return;
    }
    int index = FindAddress(address);
    if (index < 0) {
        m_ui->id1084->addItem(Q(address));
        index = m_ui->id1084->count() - 1;
        if (FindAddressEntry(address) == nullptr) {
            m_addresses.push_back({address, address, AddressState::kNew});
        }
    }
    m_ui->id1084->setCurrentIndex(index);
}

AddressEntry* CConnectSetupDlg::FindAddressEntry(const std::string& address) {
    for (AddressEntry& entry : m_addresses) {
        if (entry.state != AddressState::kDeleted && entry.address == address) {
            return &entry;
        }
    }
    return nullptr;
}

bool CConnectSetupDlg::NameUsed(const std::string& name, int except) const {
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (static_cast<int>(i) != except && EqualNoCase(m_records[i].name, name)) {
            return true;
        }
    }
    return false;
}

DeviceEntry* CConnectSetupDlg::FindDevice(const std::string& id, bool includeDeleted) {
    for (DeviceEntry& entry : Current().devices) {
        if (entry.id == id && (includeDeleted || entry.state != DeviceState::kDeleted)) {
            return &entry;
        }
    }
    return nullptr;
}

void CConnectSetupDlg::MarkModified() {
    Current().modified = true;
    m_changed = true;
}

// ---- connections ----

void CConnectSetupDlg::OnConnectionSelected(int row) {
    if (row < 0 || row >= static_cast<int>(m_records.size()) || row == m_current) {
        return;
    }
    StoreDescription();
    ShowConnection(row);
}

void CConnectSetupDlg::OnAddNewConnection() {
    CNameDlg dialog(this, "");
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string name = S(dialog.Name().trimmed());
    if (name.empty()) {
        return;
    }
    if (NameUsed(name, -1)) {
        ShowMessage(this, kNameAlreadyUsed);
        return;
    }
    StoreDescription();
    SetupRecord record = DefaultRecord(0);
    record.name = name;
    record.storedName = name;
    record.state = RecordState::kNew;
    record.loaded = true;
    record.modified = true;
    m_records.push_back(record);
    m_ui->id1082->addItem(Q(" " + name));
    UpdateHorizontalExtent();
    m_unsavedNew = true;
    m_changed = true;
    EnableConnectionControls(true);
    SelectConnectionRow(static_cast<int>(m_records.size()) - 1);
    ShowConnection(static_cast<int>(m_records.size()) - 1);
    m_ui->id1183->setEnabled(true);
}

void CConnectSetupDlg::OnReplicateConnection() {
    if (!HasConnection()) {
        return;
    }
    CNameDlg dialog(this, "");
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string name = S(dialog.Name().trimmed());
    if (name.empty()) {
        return;
    }
    if (NameUsed(name, -1)) {
        ShowMessage(this, kNameAlreadyUsed);
        return;
    }
    StoreDescription();
    SetupRecord copy = Current();
    const std::string source = copy.storedName;
    copy.name = name;
    copy.storedName = name;
    copy.loaded = true;
    copy.modified = true;
    copy.state = RecordState::kNew;
    {
        // The copy's devices take the settings the source has in the database; a source that is not
        // there yet lends those of its own entries.
        CDatabaseSession database;
        for (DeviceEntry& entry : copy.devices) {
            entry.state = DeviceState::kNew;
            if (database.IsOpen() && DatabaseHasDevice(source, entry.id)) {
                entry.settings = ReadDeviceBlock(source, entry.id);
            }
        }
    }
    // Devices removed from the source stay behind.
    std::erase_if(copy.devices, [](const DeviceEntry& e) { return e.state == DeviceState::kDeleted; });
    m_records.push_back(std::move(copy));
    m_ui->id1082->addItem(Q(" " + name));
    UpdateHorizontalExtent();
    m_unsavedNew = true;
    m_changed = true;
    SelectConnectionRow(static_cast<int>(m_records.size()) - 1);
    ShowConnection(static_cast<int>(m_records.size()) - 1);
}

void CConnectSetupDlg::OnTypeChanged(int type) {
    if (!m_ui->id1183->isEnabled() || !HasConnection() || type < 0 || type >= kTypeCount) {
        return;
    }
    SetupRecord record = DefaultRecord(type);
    record.storedName = record.name;
    record.name = Current().name;
    record.state = RecordState::kNew;
    record.loaded = true;
    record.modified = true;
    Current() = std::move(record);
    m_changed = true;
    ShowConnection(m_current, true);
}

void CConnectSetupDlg::OnRenameConnection() {
    if (!HasConnection()) {
        return;
    }
    CNameDlg dialog(this, Q(m_currentName));
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string name = S(dialog.Name().trimmed());
    if (name.empty() || name == Current().name) {
        return;
    }
    if (NameUsed(name, m_current)) {
        ShowMessage(this, kNameAlreadyUsed);
        return;
    }
    SetupRecord& record = Current();
    record.name = name;
    if (record.state != RecordState::kNew) {
        record.state = RecordState::kRenamed;
    }
    m_currentName = name;
    m_ui->id1082->item(m_current)->setText(Q(" " + name));
    SelectConnectionRow(m_current);
    UpdateHorizontalExtent();
    MarkModified();
}

void CConnectSetupDlg::OnRemoveConnection() {
    if (!HasConnection()) {
        return;
    }
    StoreDescription();
    m_deletions.push_back(Current().storedName);
    m_removed.push_back(Current());
    m_records.erase(m_records.begin() + m_current);
    {
        const QSignalBlocker block(m_ui->id1082);
        delete m_ui->id1082->takeItem(m_current);
    }
    m_current = -1;
    UpdateHorizontalExtent();
    m_changed = true;
    if (m_records.empty()) {
        EnterEmptyState();
        return;
    }
    SelectConnectionRow(0);
    ShowConnection(0);
}

// ---- server addresses ----

void CConnectSetupDlg::StoreAddress(const std::string& address) {
    if (HasConnection()) {
        Current().serverAddress = address;
        MarkModified();
    }
}

void CConnectSetupDlg::OnAddressSelected(int index) {
    if (index >= 0) {
        StoreAddress(S(m_ui->id1084->itemText(index)));
    }
}

void CConnectSetupDlg::OnAddAddress() {
    CAddressDlg dialog(this, "");
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string address = S(dialog.Address().trimmed());
    if (address.empty()) {
        return;
    }
    for (const AddressEntry& entry : m_addresses) {
        if (entry.state != AddressState::kDeleted && EqualNoCase(entry.address, address)) {
            ShowMessage(this, "IP address already exist");
            return;
        }
    }
    m_ui->id1084->addItem(Q(address));
    m_ui->id1084->setCurrentIndex(m_ui->id1084->count() - 1);
    StoreAddress(address);
    m_addresses.push_back({address, address, AddressState::kNew});
    m_changed = true;
}

void CConnectSetupDlg::OnRemoveAddress() {
    const int index = m_ui->id1084->currentIndex();
    if (index < 0) {
        return;
    }
    const std::string address = S(m_ui->id1084->itemText(index));
    AddressEntry* entry = FindAddressEntry(address);
    if (address == kPcAddress || entry == nullptr || m_ui->id1084->count() < 2) {
        return;
    }
    entry->state = AddressState::kDeleted;
    m_ui->id1084->removeItem(index);
    m_ui->id1084->setCurrentIndex(0);
    StoreAddress(S(m_ui->id1084->itemText(0)));
    m_changed = true;
}

void CConnectSetupDlg::OnEditAddress() {
    const int index = m_ui->id1084->currentIndex();
    if (index < 0) {
        return;
    }
    const std::string old = S(m_ui->id1084->itemText(index));
    CAddressDlg dialog(this, Q(old));
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string address = S(dialog.Address().trimmed());
    AddressEntry* entry = FindAddressEntry(old);
    if (address.empty() || entry == nullptr) {
        return;
    }
    entry->address = address;
    entry->state = AddressState::kEdited;
    m_ui->id1084->setItemText(index, Q(address));
    m_ui->id1084->setCurrentIndex(index);
    StoreAddress(address);
    m_changed = true;
}

// ---- device IDs ----

void CConnectSetupDlg::OnAddDevice() {
    if (!HasConnection()) {
        return;
    }
    CDeviceIdDlg dialog(this, Current().type);
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string id = S(dialog.DeviceId());
    if (id.empty()) {
        return;
    }
    // An ID already in the pool or among the selected ones: adding it again would overwrite that
    // device's settings, and Cancel would then delete it.
    for (const DeviceEntry& entry : Current().devices) {
        if (entry.state != DeviceState::kDeleted && EqualNoCase(entry.id, id)) {
            ShowMessage(this, "Device already defined");
            return;
        }
    }
    CDatabaseSession database(CDatabaseSession::Access::kWrite);
    if (!database.IsOpen()) {
        ShowMessage(this, kUnableToOpenDatabase);
        return;
    }
    m_ui->id1087->addItem(Q(id));
    Current().devices.push_back({id, {}, DeviceState::kNew, false});
    if (InDatabase(Current())) {
        AddDevice(Current().storedName.c_str(), id.c_str(), nullptr, 0);
    }
    MarkModified();
}

void CConnectSetupDlg::OnRemoveDevice() {
    if (!HasConnection()) {
        return;
    }
    const QStringList texts = SelectedTexts(m_ui->id1087);
    if (texts.isEmpty()) {
        return;
    }
    CDatabaseSession database(CDatabaseSession::Access::kWrite);
    QStringList removed;
    for (const QString& text : texts) {
        const std::string id = S(text);
        DeviceEntry* entry = FindDevice(id);
        if (entry == nullptr || !database.IsOpen()) {
            continue;
        }
        if (InDatabase(Current())) {
            DeleteDevice(Current().storedName.c_str(), id.c_str());
        }
        if (entry->state == DeviceState::kNew) {
            // Never in the database before this dialog: nothing to delete on OK or to restore on Cancel.
            std::erase_if(Current().devices, [&](const DeviceEntry& e) { return &e == entry; });
        } else {
            entry->state = DeviceState::kDeleted;
        }
        MarkModified();
        removed.push_back(text);
    }
    RemoveItems(m_ui->id1087, removed);
}

void CConnectSetupDlg::OnCopyDevices() {
    if (!HasConnection() || !m_ui->id1089->isEnabled()) {
        return;
    }
    const QStringList texts = SelectedTexts(m_ui->id1087);
    for (const QString& text : texts) {
        DeviceEntry* entry = FindDevice(S(text));
        if (entry == nullptr) {
            continue;
        }
        entry->selected = true;
        if (entry->state != DeviceState::kNew) {
            entry->state = DeviceState::kChanged;
        }
        m_ui->id1092->addItem(text);
        MarkModified();
    }
    RemoveItems(m_ui->id1087, texts);
    SelectFirst(m_ui->id1087);
    SelectFirst(m_ui->id1092);
}

void CConnectSetupDlg::Unselect(const std::string& id) {
    if (DeviceEntry* entry = FindDevice(id)) {
        entry->selected = false;
        if (entry->state != DeviceState::kNew) {
            entry->state = DeviceState::kChanged;
        }
    }
    m_ui->id1087->addItem(Q(id));
    MarkModified();
}

void CConnectSetupDlg::OnRemoveSelected() {
    if (!HasConnection()) {
        return;
    }
    const QStringList texts = SelectedTexts(m_ui->id1092);
    if (texts.isEmpty()) {
        return;
    }
    Unselect(S(texts.first()));
    RemoveItems(m_ui->id1092, {texts.first()});
    if (m_ui->id1092->count() == 0) {
        m_ui->id1093->setEnabled(false);
    } else {
        SelectFirst(m_ui->id1092);
    }
    SelectFirst(m_ui->id1087);
}

void CConnectSetupDlg::OnRemoveAllSelected() {
    if (!HasConnection()) {
        return;
    }
    while (m_ui->id1092->count() > 0) {
        Unselect(S(m_ui->id1092->item(0)->text()));
        delete m_ui->id1092->takeItem(0);
    }
    m_ui->id1093->setEnabled(false);
    SelectFirst(m_ui->id1087);
}

// ---- other edits ----

void CConnectSetupDlg::OnDescriptionChanged() {
    if (HasConnection()) {
        MarkModified();
    }
}

void CConnectSetupDlg::StoreDescription() {
    if (HasConnection() && Current().modified) {
        Current().description = S(m_ui->id1041->text());
    }
}

// ---- OK, Save and Cancel ----

void CConnectSetupDlg::OnOk() {
    if (CommitWithinDatabase(false)) {
        done(QDialog::Accepted);
    }
}

void CConnectSetupDlg::OnSave() {
    CommitWithinDatabase(true);
}

// The commit between one open and one close of the database, so that it reaches the database as a
// whole or not at all; false when it did not (the dialog then stays as it was).
bool CConnectSetupDlg::CommitWithinDatabase(bool always) {
    if (DbOpen(DORVANE_WRITE) == 0) {
        ShowMessage(this, kUnableToOpenDatabase);
        return false;
    }
    if (!always && !m_changed) {
        DbClose();
        return true;
    }
    const Snapshot before{m_records, m_removed, m_addresses, m_deletions, m_changed, m_unsavedNew};
    // A write the database refuses drops the whole commit, so that it is never half done.
    if (!Commit()) {
        DbAbort();
    }
    if (DbClose() == 0) {
        m_records = before.records;
        m_removed = before.removed;
        m_addresses = before.addresses;
        m_deletions = before.deletions;
        m_changed = before.changed;
        m_unsavedNew = before.unsavedNew;
        ApplyEnablingRules();
        ShowMessage(this, "The changes could not be written to the database");
        return false;
    }
    return true;
}

bool CConnectSetupDlg::Commit() {
    CWaitCursor wait;
    bool written = true;
    // A deletion counts as done when what it deletes is not there afterwards (never stored, or
    // deleted at once while the dialog was open).
    for (const AddressEntry& entry : m_addresses) {
        switch (entry.state) {
            case AddressState::kNew:
                written = AddAddress(entry.address.c_str()) != 0 && written;
                break;
            case AddressState::kEdited:
                written = (DeleteAddress(entry.stored.c_str()) != 0 || !DatabaseHasAddress(entry.stored)) &&
                          written;
                written = AddAddress(entry.address.c_str()) != 0 && written;
                break;
            case AddressState::kDeleted:
                written = (DeleteAddress(entry.address.c_str()) != 0 || !DatabaseHasAddress(entry.address)) &&
                          written;
                break;
            case AddressState::kUnchanged:
                break;
        }
    }
    if (HasConnection() && Current().modified) {
        Current().description = S(m_ui->id1041->text());
    }
    // Renamed connections are re-created from their old records, with the settings these have now
    // (an outside setup dialog may have written them since the connection was shown).
    for (SetupRecord& record : m_records) {
        if (record.modified && record.loaded && record.state == RecordState::kRenamed) {
            for (DeviceEntry& entry : record.devices) {
                if (entry.state != DeviceState::kDeleted && DatabaseHasDevice(record.storedName, entry.id)) {
                    entry.settings = ReadDeviceBlock(record.storedName, entry.id);
                }
            }
        }
    }
    // Names that go, before any record is written: removed connections, and the old names of
    // renamed ones. A name that a record takes afterwards (added, replicated or renamed to it) is
    // then made afresh for that record, never shared with what was there before.
    std::vector<std::string> gone = m_deletions;
    for (const SetupRecord& record : m_records) {
        if (record.modified && record.loaded && record.state == RecordState::kRenamed) {
            gone.push_back(record.storedName);
        }
    }
    for (const std::string& name : gone) {
        written = (DeleteConnection(name.c_str()) != 0 || !DatabaseHasConnection(name)) && written;
    }
    for (SetupRecord& record : m_records) {
        if (record.modified && record.loaded) {
            written = WriteRecord(record) && written;
        }
    }
    // The database now holds the model: every record, device and address counts as stored.
    for (SetupRecord& record : m_records) {
        record.state = RecordState::kUnchanged;
        record.storedName = record.name;
        std::erase_if(record.devices, [](const DeviceEntry& e) { return e.state == DeviceState::kDeleted; });
        for (DeviceEntry& entry : record.devices) {
            if (record.loaded && entry.state != DeviceState::kUnchanged) {
                entry.settings = ReadDeviceBlock(record.name, entry.id);
            }
            entry.state = DeviceState::kUnchanged;
        }
    }
    std::erase_if(m_addresses, [](const AddressEntry& e) { return e.state == AddressState::kDeleted; });
    for (AddressEntry& entry : m_addresses) {
        entry.stored = entry.address;
        entry.state = AddressState::kUnchanged;
    }
    m_deletions.clear();
    m_removed.clear();
    m_changed = false;
    m_unsavedNew = false;
    if (HasConnection() && Current().type != 0) {
        m_ui->id1093->setEnabled(true);
    }
    return written;
}

// Writes one record; false when the database refused any of it.
bool CConnectSetupDlg::WriteRecord(SetupRecord& record) {
    const char* c = record.name.c_str();
    const CommunicationType& type = TypeRow(record.type);
    const bool created = record.state == RecordState::kNew || record.state == RecordState::kRenamed;
    bool written = true;
    // Twice, around where a renamed connection's old name went (before the records, in Commit).
    if (created) {
        written = AddConnection(c, type.portLibrary, type.transactionLibrary) != 0 && written;
        written = AddConnection(c, type.portLibrary, type.transactionLibrary) != 0 && written;
    }
    written = SetServerAddress(c, record.serverAddress.c_str()) != 0 && written;
    written = SetStartup(c, record.startup) != 0 && written;
    for (DeviceEntry& entry : record.devices) {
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
                const Block settings = present ? ReadDeviceBlock(record.name, entry.id) : entry.settings;
                written = AddDevice(c, entry.id.c_str(), Data(settings), Size(settings)) != 0 && written;
                if (entry.selected) {
                    written = SelectDevice(c, entry.id.c_str()) != 0 && written;
                }
                break;
            }
            case DeviceState::kChanged:
                written = (entry.selected ? SelectDevice(c, entry.id.c_str())
                                          : UnselectDevice(c, entry.id.c_str())) != 0 &&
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
    written = SetDescription(c, record.description.c_str()) != 0 && written;
    record.modified = false;
    return written;
}

void CConnectSetupDlg::Rollback() {
    if (!m_changed) {
        return;
    }
    CDatabaseSession database(CDatabaseSession::Access::kWrite);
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
            switch (entry->state) {
                case DeviceState::kNew:
                    DeleteDevice(c, entry->id.c_str());
                    break;
                case DeviceState::kChanged:
                    WriteDeviceSettings(c, entry->id.c_str(), Data(entry->settings), Size(entry->settings));
                    break;
                case DeviceState::kDeleted:
                    AddDevice(c, entry->id.c_str(), Data(entry->settings), Size(entry->settings));
                    break;
                default:
                    break;
            }
        }
    };
    for (const SetupRecord& record : m_records) {
        undo(record);
    }
    for (const SetupRecord& record : m_removed) {
        undo(record);
    }
    for (const SettingsBlock& block : m_settings) {
        WriteSettings(block.name.c_str(), Data(block.data), Size(block.data));
    }
    // Blocks written since the dialog opened go again.
    for (int32_t i = GetSettingsCount() - 1; i >= 0; --i) {
        char name[kTextSize] = "";
        GetSettingsName(i, name, sizeof name);
        const bool kept = std::any_of(m_settings.begin(), m_settings.end(),
                                      [&](const SettingsBlock& block) { return block.name == name; });
        if (!kept) {
            DeleteSettings(name);
        }
    }
}

void CConnectSetupDlg::reject() {
    Rollback();
    QDialog::reject();
}

void CConnectSetupDlg::done(int result) {
    m_offLineTimer.stop();
    QDialog::done(result);
}

}  // namespace connect::dialogs
