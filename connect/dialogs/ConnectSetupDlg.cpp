// The Connection Setup dialog: shows the working model (SetupModel.cpp) and passes on to it what the
// user does. The port, transaction and remote library hooks are in SetupHooks.cpp.
#include "connect/dialogs/ConnectSetupDlg.h"

#include <QListWidget>

#include "connect/dialogs/CommunicationTypes.h"
#include "connect/dialogs/EntryDialogs.h"
#include "connect/dialogs/HelpTexts.h"
#include "connect/dialogs/ModalHooks.h"
#include "connect/dialogs/SetupTexts.h"
#include "connect/src/Text.h"
#include "ui_ConnectionSetup.h"

namespace connect::dialogs {

namespace {

constexpr size_t kLongName = 16;  // longer list entries get the list scrolled sideways

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string S(const QString& text) {
    return text.toStdString();
}

// Returns copies in row order, which stay usable after the items themselves are deleted.
std::vector<std::string> SelectedTexts(const QListWidget* list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected()) {
            texts.push_back(S(list->item(row)->text()));
        }
    }
    return texts;
}

// Removes one item for each text, the first that matches exactly, and passes over texts that are
// not in the list.
void RemoveItems(QListWidget* list, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        const auto items = list->findItems(Q(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!items.isEmpty()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete list->takeItem(list->row(items.first()));
        }
    }
}

// Leaves exactly the first row selected, or nothing when the list is empty.
void SelectFirst(QListWidget* list) {
    list->clearSelection();
    if (list->count() > 0) {
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
}

}  // namespace

// Only wires up the widgets and sets up the timer; the model is opened and the lists are filled in
// Initialise.
CConnectSetupDlg::CConnectSetupDlg(QWidget* parent) : QDialog(parent), m_ui(new Ui::ConnectionSetup) {
    m_ui->setupUi(this);
    m_offLineTimer.setInterval(kOffLineTimerMs);
    m_offLineTimer.setObjectName(QString("timer%1").arg(kOffLineTimerId));
    connect(&m_offLineTimer, &QTimer::timeout, this, [this] { OnOffLineTimer(); });

    // This signal also fires when code moves the current row, which is why SelectConnectionRow
    // blocks it.
    connect(m_ui->id1082, &QListWidget::currentRowChanged, this,
            [this](int row) { OnConnectionSelected(row); });
    // activated comes from the user's choice alone, so filling the list or setting its index does
    // not change a type.
    connect(m_ui->id1183, qOverload<int>(&QComboBox::activated), this,
            [this](int type) { OnTypeChanged(type); });
    connect(m_ui->id1084, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { OnAddressSelected(i); });
    connect(m_ui->id1087, &QListWidget::itemDoubleClicked, this, [this] { OnCopyDevices(); });
    // Any change of the text (typing, and the text set when a connection is shown) marks the record.
    connect(m_ui->id1041, &QLineEdit::textChanged, this, [this] { m_model.MarkModified(); });
    // Fires on Enter or when the field loses focus. Handlers that switch or commit a record still
    // store the text themselves, as they can't count on this having happened.
    connect(m_ui->id1041, &QLineEdit::editingFinished, this, [this] { StoreDescription(); });
    // clicked, unlike toggled, is not emitted by setChecked, so showing a record does not write
    // its flags back to the model.
    connect(m_ui->id1095, &QCheckBox::clicked, this, [this](bool on) { m_model.SetStartup(on); });
    connect(m_ui->id1045, &QCheckBox::clicked, this, [this](bool on) { m_model.SetPcLogger(on); });
    // The handler pointer is captured by value, so the connection stays valid after this local
    // helper is gone. The inner lambda drops the checked flag that clicked passes.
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
    // reject is virtual, so this reaches the override below, which rolls the model back first.
    connect(m_ui->id2, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_ui->id9, &QAbstractButton::clicked, this,
            [this] { ShowMessage(this, kConnectionSetupHelp, QMessageBox::Information); });
}

CConnectSetupDlg::~CConnectSetupDlg() = default;

// ---- opening and showing ----

bool CConnectSetupDlg::Initialise() {
    CWaitCursor wait;
    if (!m_model.Open()) {
        ShowMessage(this, kUnableToOpenDatabase);
        return false;
    }
    for (const SetupRecord& record : m_model.Records()) {
        // Rows are added in record order, so a row number is also the record's index;
        // OnConnectionSelected depends on that. The leading blank is part of the shown text only.
        m_ui->id1082->addItem(Q(" " + record.name));
    }
    UpdateHorizontalExtent();
    ShowAddresses("");
    for (const CommunicationType& type : CommunicationTypes()) {
        // Added in table order, which makes the index in this list the type number.
        m_ui->id1183->addItem(type.name);
    }
    if (m_model.Records().empty()) {
        // A database without connections is no failure: the dialog opens with its connection
        // controls off until one is added.
        EnterEmptyState();
        return true;
    }
    // The row is set silently and the record shown by a direct call, so that a failure can be
    // passed on to the caller.
    SelectConnectionRow(0);
    return ShowConnection(0);
}

// Makes the record current in the model, then refills the widgets from it. On failure it closes
// the dialog itself, so a caller has nothing more to undo.
bool CConnectSetupDlg::ShowConnection(int index, bool keepTypeList) {
    // A type change shows the connection again with the list still in use: disabling it then would
    // take the keyboard focus away from it at every change.
    if (!keepTypeList) {
        // Leaves the type fixed for connections shown this way; OnAddNewConnection enables the
        // list again for a new one.
        m_ui->id1183->setEnabled(false);
    }
    if (!m_model.Select(index)) {
        ShowMessage(this, kUnableToOpenDatabase);
        done(QDialog::Rejected);
        return false;
    }
    FillFromRecord(Current());
    // Must follow FillFromRecord, which clears and refills both device lists.
    SelectFirst(m_ui->id1087);
    SelectFirst(m_ui->id1092);
    ApplyEnablingRules();
    update();
    return true;
}

void CConnectSetupDlg::FillFromRecord(const SetupRecord& record) {
    // Comes before ShowAddresses, which reads the listed addresses back from the model.
    m_model.List(record.serverAddress);
    ShowAddresses(record.serverAddress);
    {
        const QSignalBlocker block(m_ui->id1183);
        m_ui->id1183->setCurrentIndex(record.type);
    }
    m_ui->id1095->setChecked(record.startup != 0);
    m_ui->id1045->setChecked(record.pcLogger != 0);
    m_ui->id1087->clear();
    m_ui->id1092->clear();
    for (const DeviceEntry& entry : record.devices) {
        // An ID goes to one list or the other. A deleted one that is not selected appears in
        // neither, though its entry is still in the record.
        if (entry.selected) {
            m_ui->id1092->addItem(Q(entry.id));
        } else if (entry.state != DeviceState::kDeleted) {
            m_ui->id1087->addItem(Q(entry.id));
        }
    }
    {
        // With the signal blocked, the mark is left to the explicit call below. That call also
        // covers a text equal to the old one, for which textChanged would not fire.
        const QSignalBlocker block(m_ui->id1041);
        m_ui->id1041->setText(Q(record.description));
    }
    // Setting the text counts as a change of it, as typing does.
    m_model.MarkModified();
}

// Rebuilds the address list from the model and selects the first entry equal to the given address,
// ignoring case. An empty or unlisted address leaves nothing selected.
void CConnectSetupDlg::ShowAddresses(const std::string& selected) {
    const std::vector<std::string> listed = m_model.ListedAddresses();
    m_ui->id1084->clear();
    int index = -1;
    for (const std::string& address : listed) {
        if (index < 0 && !selected.empty() && EqualNoCase(address, selected)) {
            // The count before the insertion is the position the entry is about to take.
            index = m_ui->id1084->count();
        }
        m_ui->id1084->addItem(Q(address));
    }
    // Needed even for -1, since the first entry added to an empty combo box becomes current by
    // itself.
    m_ui->id1084->setCurrentIndex(index);
}

void CConnectSetupDlg::ApplyEnablingRules() {
    // Without a connection the type counts as 0, which switches off every control below.
    const int t = HasConnection() ? Current().type : 0;
    // Stays off for a connection that has not been saved yet; CommitWithinDatabase turns it on
    // after a successful commit.
    m_ui->id1093->setEnabled(t != 0 && !m_model.UnsavedNew());
    // Types are rows of the communication type table. Type 5 (HSSI) has adding and removing of IDs
    // off but may still move them between the lists; type 6 (QTRanalog) allows neither.
    const bool ownIds = t != 0 && t != 5 && t != 6;
    m_ui->id1044->setEnabled(ownIds);
    m_ui->id1088->setEnabled(ownIds);
    const bool choosable = t != 0 && t != 6;
    m_ui->id1089->setEnabled(choosable);
    m_ui->id1090->setEnabled(choosable);
    m_ui->id1091->setEnabled(choosable);
}

// Sets these controls regardless of type. When enabling, ShowConnection must follow, so that
// ApplyEnablingRules can switch off those the type does not allow.
void CConnectSetupDlg::EnableConnectionControls(bool enabled) {
    for (QWidget* control : {static_cast<QWidget*>(m_ui->id1024), static_cast<QWidget*>(m_ui->id1025),
                             static_cast<QWidget*>(m_ui->id1023), static_cast<QWidget*>(m_ui->id1041),
                             static_cast<QWidget*>(m_ui->id1045), static_cast<QWidget*>(m_ui->id1093),
                             static_cast<QWidget*>(m_ui->id1044), static_cast<QWidget*>(m_ui->id1094)}) {
        control->setEnabled(enabled);
    }
}

void CConnectSetupDlg::EnterEmptyState() {
    m_model.SelectNone();
    EnableConnectionControls(false);
    {
        // Without the blocker, clearing the field would reach MarkModified while no connection is
        // current.
        const QSignalBlocker block(m_ui->id1041);
        m_ui->id1041->setText(" ");
    }
    m_ui->id1087->clear();
    m_ui->id1092->clear();
}

// Moves the highlight without running OnConnectionSelected. Callers that need the record shown
// call ShowConnection themselves.
void CConnectSetupDlg::SelectConnectionRow(int row) {
    const QSignalBlocker block(m_ui->id1082);
    m_ui->id1082->setCurrentRow(row);
}

// The row goes last, so it matches its record only as long as the model also puts new records at
// the end.
void CConnectSetupDlg::AppendConnectionRow(const std::string& name) {
    m_ui->id1082->addItem(Q(" " + name));
    UpdateHorizontalExtent();
    SelectConnectionRow(m_ui->id1082->count() - 1);
}

void CConnectSetupDlg::UpdateHorizontalExtent() {
    bool longEntry = false;
    for (int row = 0; row < m_ui->id1082->count(); ++row) {
        // The leading blank counts: a name of 15 characters makes 16 and fits, one of 16 makes 17
        // and allows the scroll bar.
        longEntry = longEntry || static_cast<size_t>(m_ui->id1082->item(row)->text().size()) > kLongName;
    }
    m_ui->id1082->setHorizontalScrollBarPolicy(longEntry ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void CConnectSetupDlg::StoreDescription() {
    m_model.StoreDescription(S(m_ui->id1041->text()));
}

// True tells the caller to stop. A name already in use gets a message; other results short of
// kDone are refused silently.
bool CConnectSetupDlg::Refused(CSetupModel::NameResult result) {
    if (result == CSetupModel::NameResult::kUsed) {
        ShowMessage(this, kNameAlreadyUsed);
    }
    return result != CSetupModel::NameResult::kDone;
}

// ---- connections ----

void CConnectSetupDlg::OnConnectionSelected(int row) {
    // The row is -1 when nothing is current. Skipping the current record avoids filling the
    // widgets again from it.
    if (row < 0 || row >= static_cast<int>(m_model.Records().size()) || row == m_model.CurrentIndex()) {
        return;
    }
    // The text still belongs to the old record, so it is stored before ShowConnection makes
    // another one current.
    StoreDescription();
    ShowConnection(row);
}

void CConnectSetupDlg::OnAddNewConnection() {
    CNameDlg dialog(this, "");
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    // AddConnection changes the current record, so the text on screen has to reach the old one
    // first.
    StoreDescription();
    if (Refused(m_model.AddConnection(S(dialog.Name().trimmed())))) {
        return;
    }
    AppendConnectionRow(Current().name);
    // Needed after the empty state, where these controls are off. It comes before ShowConnection
    // so that the type's rules have the last word.
    EnableConnectionControls(true);
    ShowConnection(m_model.CurrentIndex());
    // Has to come last, because ShowConnection has just disabled the list. The type can now be
    // chosen until another connection is shown.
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
    StoreDescription();
    if (Refused(m_model.Replicate(S(dialog.Name().trimmed())))) {
        return;
    }
    AppendConnectionRow(Current().name);
    // Unlike after adding, the type list stays disabled, so a replica keeps the type it was given.
    ShowConnection(m_model.CurrentIndex());
}

void CConnectSetupDlg::OnTypeChanged(int type) {
    // A disabled list means the type is fixed. When the model declines the change, the widgets are
    // left as they are.
    if (!m_ui->id1183->isEnabled() || !m_model.ChangeType(type)) {
        return;
    }
    ShowConnection(m_model.CurrentIndex(), true);
}

void CConnectSetupDlg::OnRenameConnection() {
    if (!HasConnection()) {
        return;
    }
    CNameDlg dialog(this, Q(Current().name));
    // The model is asked to rename only after OK, since the second test is skipped when the dialog
    // was cancelled.
    if (RunModal(dialog) != QDialog::Accepted || Refused(m_model.Rename(S(dialog.Name().trimmed())))) {
        return;
    }
    const int row = m_model.CurrentIndex();
    m_ui->id1082->item(row)->setText(Q(" " + Current().name));
    SelectConnectionRow(row);
    UpdateHorizontalExtent();
}

void CConnectSetupDlg::OnRemoveConnection() {
    if (!HasConnection()) {
        return;
    }
    StoreDescription();
    // Taken before the removal, after which the model's current index no longer stands for this
    // row.
    const int row = m_model.CurrentIndex();
    m_model.RemoveCurrent();
    {
        // Taking out the current row moves the selection and would emit currentRowChanged, loading
        // a neighbour in the middle of the removal.
        const QSignalBlocker block(m_ui->id1082);
        delete m_ui->id1082->takeItem(row);
    }
    UpdateHorizontalExtent();
    if (m_model.Records().empty()) {
        EnterEmptyState();
        return;
    }
    // The first connection is shown next, whichever one was removed.
    SelectConnectionRow(0);
    ShowConnection(0);
}

// ---- server addresses ----

void CConnectSetupDlg::OnAddressSelected(int index) {
    if (index >= 0) {
        m_model.SetServerAddress(S(m_ui->id1084->itemText(index)));
    }
}

void CConnectSetupDlg::OnAddAddress() {
    CAddressDlg dialog(this, "");
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string address = S(dialog.Address().trimmed());
    // An address already listed gets a message. Results without a case of their own change nothing
    // on screen.
    switch (m_model.AddAddress(address)) {
        case CSetupModel::AddressResult::kListed:
            ShowMessage(this, "IP address already exist");
            break;
        case CSetupModel::AddressResult::kDone:
            ShowAddresses(address);
            break;
        default:
            break;
    }
}

void CConnectSetupDlg::OnRemoveAddress() {
    const int index = m_ui->id1084->currentIndex();
    if (index >= 0 &&
        m_model.RemoveAddress(S(m_ui->id1084->itemText(index))) == CSetupModel::AddressResult::kDone) {
        // front needs a non-empty list, so the model must report kDone only while an address
        // remains.
        ShowAddresses(m_model.ListedAddresses().front());
    }
}

void CConnectSetupDlg::OnEditAddress() {
    const int index = m_ui->id1084->currentIndex();
    if (index < 0) {
        return;
    }
    CAddressDlg dialog(this, m_ui->id1084->itemText(index));
    if (RunModal(dialog) != QDialog::Accepted) {
        return;
    }
    const std::string address = S(dialog.Address().trimmed());
    // The combo box has not been rebuilt yet, so the entry at index still holds the old address.
    if (m_model.EditAddress(S(m_ui->id1084->itemText(index)), address) == CSetupModel::AddressResult::kDone) {
        ShowAddresses("");
        // Returns to the old position, which is the edited address as long as the model replaces
        // it in place.
        m_ui->id1084->setCurrentIndex(index);
    }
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
    // Passed on as typed, without the trimming that names and addresses get.
    const std::string id = S(dialog.DeviceId());
    switch (m_model.AddDevice(id)) {
        case CSetupModel::DeviceResult::kDefined:
            ShowMessage(this, "Device already defined");
            break;
        case CSetupModel::DeviceResult::kNoDatabase:
            ShowMessage(this, kUnableToOpenDatabase);
            break;
        case CSetupModel::DeviceResult::kDone:
            // A new ID starts out unselected, so it joins the list of available ones.
            m_ui->id1087->addItem(Q(id));
            break;
        case CSetupModel::DeviceResult::kEmpty:
            break;
    }
}

void CConnectSetupDlg::OnRemoveDevice() {
    // The model decides which of the selected IDs go, and the list drops just those it returns.
    RemoveItems(m_ui->id1087, m_model.RemoveDevices(SelectedTexts(m_ui->id1087)));
}

void CConnectSetupDlg::OnCopyDevices() {
    // A double click in id1087 also leads here, so the button's state is checked to keep types 0
    // and 6 from moving IDs that way.
    if (!HasConnection() || !m_ui->id1089->isEnabled()) {
        return;
    }
    // Read before the lists change, as the same texts are needed again for the removal.
    const std::vector<std::string> texts = SelectedTexts(m_ui->id1087);
    for (const std::string& id : m_model.SelectDevices(texts)) {
        m_ui->id1092->addItem(Q(id));
    }
    RemoveItems(m_ui->id1087, texts);
    SelectFirst(m_ui->id1087);
    SelectFirst(m_ui->id1092);
}

void CConnectSetupDlg::OnRemoveSelected() {
    if (!HasConnection()) {
        return;
    }
    const std::vector<std::string> texts = SelectedTexts(m_ui->id1092);
    if (texts.empty()) {
        return;
    }
    // Handles one ID per click, the topmost selected one, even when several are selected.
    m_model.UnselectDevice(texts.front());
    m_ui->id1087->addItem(Q(texts.front()));
    RemoveItems(m_ui->id1092, {texts.front()});
    if (m_ui->id1092->count() == 0) {
        // With no selected device left there is nothing whose settings could be edited.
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
        // The text is copied first because the item is deleted at the end of the pass. Taking row
        // 0 each time shortens the list until the loop ends.
        const std::string id = S(m_ui->id1092->item(0)->text());
        m_model.UnselectDevice(id);
        m_ui->id1087->addItem(Q(id));
        delete m_ui->id1092->takeItem(0);
    }
    m_ui->id1093->setEnabled(false);
    SelectFirst(m_ui->id1087);
}

// ---- OK, Save and Cancel ----

void CConnectSetupDlg::OnOk() {
    // After a failed commit the dialog stays open, with its message already shown, so the user can
    // try again or cancel.
    if (CommitWithinDatabase(false)) {
        done(QDialog::Accepted);
    }
}

void CConnectSetupDlg::OnSave() {
    // The result is not needed: the dialog stays open either way, and failures have been reported.
    CommitWithinDatabase(true);
}

// False when the commit did not reach the database (the dialog then stays as it was).
bool CConnectSetupDlg::CommitWithinDatabase(bool always) {
    CWaitCursor wait;
    // The field may hold text that has not been stored yet, and the commit would miss it.
    StoreDescription();
    switch (m_model.Commit(always)) {
        case CSetupModel::CommitResult::kNoDatabase:
            ShowMessage(this, kUnableToOpenDatabase);
            return false;
        case CSetupModel::CommitResult::kRefused:
            // Brings the buttons back in line with the model's state after the refusal.
            ApplyEnablingRules();
            ShowMessage(this, "The changes could not be written to the database");
            return false;
        case CSetupModel::CommitResult::kDone:
            break;
    }
    if (HasConnection() && Current().type != 0) {
        // Follows the rule in ApplyEnablingRules: once committed, the record no longer counts as
        // new, so the type alone decides.
        m_ui->id1093->setEnabled(true);
    }
    return true;
}

void CConnectSetupDlg::reject() {
    // Undone before the base class closes the dialog. OnOk goes straight to done, so accepted
    // changes are not rolled back.
    m_model.Rollback();
    QDialog::reject();
}

void CConnectSetupDlg::done(int result) {
    // The base reject also ends in done, so the timer is stopped whether the dialog is accepted or
    // cancelled.
    m_offLineTimer.stop();
    QDialog::done(result);
}

}  // namespace connect::dialogs
