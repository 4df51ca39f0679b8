#include "tarvik/window/TarvikDlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "tarvik/IoLog.h"
#include "tarvik/MemoryImages.h"
#include "tarvik/ProtocolFactory.h"
#include "tarvik/window/Class2TestDlg.h"
#include "tarvik/window/MemoryView.h"
#include "tarvik/window/RadioGroupFocus.h"
#include "tarvik/window/Rs232SetupDlg.h"
#include "ui_TarvikDlg.h"

// The program icon lives in the window library's resources; a static library's resources are
// registered by hand.
static void RegisterWindowResources() {
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

namespace {

// The title of each protocol's port setup dialog.
const char* SetupTitle(Protocol protocol) {
    switch (protocol) {
        case kProtocolKw2000:
            return "Setup KW2000 Port";
        case kProtocolAldl:
            return "Setup ALDL Port";
        case kProtocolClass2:
            return "Setup Class II Port";
        default:
            return nullptr;
    }
}

// Class 2 takes its ranges from the characterization file, the others from the range fields.
bool RangesFromFields(Protocol protocol) {
    return protocol != kProtocolClass2;
}

QString Address(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%6.6lX", static_cast<unsigned long>(value));
    return QString::fromLatin1(text);
}

}  // namespace

CTarvikDlg::CTarvikDlg(std::string settingsPath, HeadlessOptions options, QWidget* parent,
                       ProtocolFactory factory)
    : QDialog(parent),
      m_ui(new Ui::TarvikDlg),
      m_options(std::move(options)),
      m_configuration(settingsPath),
      m_session(std::move(settingsPath), std::move(factory)) {
    RegisterWindowResources();
    m_ui->setupUi(this);
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // 1. The big and small icons.
    setWindowIcon(QIcon(QStringLiteral(":/tarvik/tarvik.png")));

    m_rangeFields = {RamStartField(), RamEndField(), RomStartField(), RomEndField()};
    const int rangeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0x00000000WW"));
    for (QLineEdit* field : m_rangeFields) {
        field->setMinimumWidth(rangeWidth);
        field->setMaximumWidth(rangeWidth * 3 / 2);
    }
    FileField()->setMinimumWidth(rangeWidth * 2);
    // The label takes the width of its longer text, so switching protocols leaves the fields where
    // they are.
    FileLabel()->setMinimumWidth(
        std::max(FileLabel()->fontMetrics().horizontalAdvance(QLatin1String(kParFileLabel)),
                 FileLabel()->fontMetrics().horizontalAdvance(QLatin1String(kChrFileLabel))));
    ShowMaxField()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ShowMaxField()));
    ShowMaxField()->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000WW")));
    // The browse buttons are as wide as their "...", beside fields that take the rest of the row.
    for (QPushButton* browse : {LoadBrowseButton(), SaveBrowseButton()}) {
        browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("W...W")) +
                                fontMetrics().height());
    }
    KeepAliveLabel()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("999W")));
    // The log is one column of rows of one height: a view that places rows by their number, so a
    // batch of new lines costs the same with a million lines above it (a list view lays all of
    // its items out again for every insertion).
    LogView()->setModel(&m_log);
    // A column of hexadecimal dumps: a fixed-pitch face keeps the bytes under each other.
    const QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    LogView()->setFont(logFont);
    QHeaderView* rows = LogView()->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(QFontMetrics(logFont).height() + 2);
    LogView()->setMinimumHeight(fontMetrics().height() * 10);
    LogView()->setMinimumWidth(QFontMetrics(logFont).horizontalAdvance(QLatin1Char('0')) * 60);
    // The column is as wide as the widest line (never cut short), the view scrolls sideways to it.
    LogView()->viewport()->installEventFilter(this);
    // Wide enough at first for a whole dump line: the stamp, "[W] " and 32 bytes of three characters.
    m_preferredLogWidth =
        QFontMetrics(logFont).horizontalAdvance(QString(11 + 4 + 32 * 3 + 2, QLatin1Char('0'))) +
        LogView()->verticalScrollBar()->sizeHint().width() + 4 * LogView()->frameWidth();

    TabToCheckedButtonOnly({Kw2000Button(), AldlButton(), Class2Button()});
    for (QRadioButton* button : {Kw2000Button(), AldlButton(), Class2Button()}) {
        connect(button, &QRadioButton::clicked, this, &CTarvikDlg::OnProtocolClicked);
    }
    connect(SetupButton(), &QPushButton::clicked, this, &CTarvikDlg::OnSetup);
    connect(StartButton(), &QPushButton::clicked, this, &CTarvikDlg::OnStart);
    connect(StopButton(), &QPushButton::clicked, this, &CTarvikDlg::OnStop);
    connect(ExitButton(), &QPushButton::clicked, this, &CTarvikDlg::close);
    connect(KeepAliveSpin(), &CSpinButtons::Stepped, this, &CTarvikDlg::OnKeepAliveStep);
    connect(ClearButton(), &QPushButton::clicked, this, &CTarvikDlg::OnClear);
    connect(ShowIoButton(), &QPushButton::clicked, this, &CTarvikDlg::OnShowIo);
    connect(TestButton(), &QPushButton::clicked, this, &CTarvikDlg::OnTest);
    connect(LoadBrowseButton(), &QPushButton::clicked, this, &CTarvikDlg::OnBrowseLoad);
    connect(SaveBrowseButton(), &QPushButton::clicked, this, &CTarvikDlg::OnBrowseSave);
    connect(SaveNowButton(), &QPushButton::clicked, this, &CTarvikDlg::OnSaveNow);
    connect(MemoryButton(), &QPushButton::clicked, this, &CTarvikDlg::OnMemory);
    // Queued also when the window's own thread logs (Start): the widgets change on a pass of the
    // event loop, never inside a log call.
    connect(&m_events, &CSessionEventQueue::Available, this, &CTarvikDlg::OnSessionEvents,
            Qt::QueuedConnection);

    // 2. The log sink; 8. the origin of the stamps is taken at the same moment.
    SetLogSink(&m_events, platform::TickCount());
    m_session.SetObserver(&m_events);
    // 3. to 5. The settings, read from the file given.
    LoadSettings();
    // 6. The keep-alive time is not stored: every run starts at the session's own value, 5 s.
    KeepAliveLabel()->setText(QString::number(m_session.KeepAliveSeconds()));
    // 7.
    ApplyControlState(false);
    const QMargins margins = layout()->contentsMargins();
    resize(std::max(sizeHint().width(), m_preferredLogWidth + margins.left() + margins.right()),
           sizeHint().height() + fontMetrics().height() * 12);
}

// The controls by name; the form keeps their numeric IDs as object names.
QRadioButton* CTarvikDlg::Kw2000Button() const {
    return m_ui->id1000;
}
QRadioButton* CTarvikDlg::AldlButton() const {
    return m_ui->id1001;
}
QRadioButton* CTarvikDlg::Class2Button() const {
    return m_ui->id1015;
}
QPushButton* CTarvikDlg::SetupButton() const {
    return m_ui->id1005;
}
QCheckBox* CTarvikDlg::SecureAccessBox() const {
    return m_ui->id1014;
}
QLabel* CTarvikDlg::FileLabel() const {
    return m_ui->id1019;
}
QLineEdit* CTarvikDlg::FileField() const {
    return m_ui->id1018;
}
QLineEdit* CTarvikDlg::RamStartField() const {
    return m_ui->id1006;
}
QLineEdit* CTarvikDlg::RamEndField() const {
    return m_ui->id1007;
}
QLineEdit* CTarvikDlg::RomStartField() const {
    return m_ui->id1008;
}
QLineEdit* CTarvikDlg::RomEndField() const {
    return m_ui->id1009;
}
QPushButton* CTarvikDlg::StartButton() const {
    return m_ui->id1002;
}
QPushButton* CTarvikDlg::StopButton() const {
    return m_ui->id1003;
}
QPushButton* CTarvikDlg::ExitButton() const {
    return m_ui->id2;
}
QLabel* CTarvikDlg::KeepAliveLabel() const {
    return m_ui->id1010;
}
CSpinButtons* CTarvikDlg::KeepAliveSpin() const {
    return m_ui->id1011;
}
QPushButton* CTarvikDlg::ClearButton() const {
    return m_ui->id1012;
}
QPushButton* CTarvikDlg::ShowIoButton() const {
    return m_ui->id1013;
}
QLineEdit* CTarvikDlg::ShowMaxField() const {
    return m_ui->id1016;
}
QTableView* CTarvikDlg::LogView() const {
    return m_ui->id1004;
}
QPushButton* CTarvikDlg::TestButton() const {
    return m_ui->id1020;
}
QLineEdit* CTarvikDlg::LoadField() const {
    return m_ui->id1021;
}
QPushButton* CTarvikDlg::LoadBrowseButton() const {
    return m_ui->id1022;
}
QLineEdit* CTarvikDlg::SaveField() const {
    return m_ui->id1023;
}
QPushButton* CTarvikDlg::SaveBrowseButton() const {
    return m_ui->id1024;
}
QPushButton* CTarvikDlg::SaveNowButton() const {
    return m_ui->id1025;
}
QPushButton* CTarvikDlg::MemoryButton() const {
    return m_ui->memoryButton;
}

CTarvikDlg::~CTarvikDlg() {
    EndSession();
}

void CTarvikDlg::LoadSettings() {
    const WindowSettings settings = m_configuration.Load();
    Kw2000Button()->setChecked(settings.protocol == kProtocolKw2000);
    AldlButton()->setChecked(settings.protocol == kProtocolAldl);
    Class2Button()->setChecked(settings.protocol == kProtocolClass2);
    RomStartField()->setText(QString::fromStdString(settings.romStart));
    RomEndField()->setText(QString::fromStdString(settings.romEnd));
    RamStartField()->setText(QString::fromStdString(settings.ramStart));
    RamEndField()->setText(QString::fromStdString(settings.ramEnd));
    SecureAccessBox()->setChecked(settings.securityEnabled);
    ShowMaxField()->setText(QString::fromStdString(settings.showIoCount));
    LoadField()->setText(QString::fromStdString(settings.loadImages));
    SaveField()->setText(QString::fromStdString(settings.saveFile));
    ShowProtocolState();
}

Protocol CTarvikDlg::SelectedProtocol() const {
    if (Kw2000Button()->isChecked()) {
        return kProtocolKw2000;
    }
    if (AldlButton()->isChecked()) {
        return kProtocolAldl;
    }
    if (Class2Button()->isChecked()) {
        return kProtocolClass2;
    }
    return kProtocolNone;
}

void CTarvikDlg::ShowProtocolState() {
    const Protocol protocol = SelectedProtocol();
    FileField()->setText(QString::fromStdString(m_configuration.ReadFile(protocol)));
    FileLabel()->setText(QString::fromLatin1(protocol == kProtocolClass2 ? kChrFileLabel : kParFileLabel));
    const bool editable = !m_running && RangesFromFields(protocol);
    for (QLineEdit* field : m_rangeFields) {
        field->setEnabled(editable);
    }
}

void CTarvikDlg::ApplyControlState(bool running) {
    m_running = running;
    StopButton()->setEnabled(running);
    // A save on request needs the memory of a running session.
    SaveNowButton()->setEnabled(running);
    for (QWidget* control : std::initializer_list<QWidget*>{
             StartButton(), SetupButton(), Kw2000Button(), AldlButton(), Class2Button(), ExitButton(),
             SecureAccessBox(), ShowMaxField(), FileField(), LoadField(), LoadBrowseButton(), SaveField(),
             SaveBrowseButton()}) {
        control->setEnabled(!running);
    }
    ShowProtocolState();
    if (m_memoryView) {
        m_memoryView->SetRunning(running);
    }
    // The port and responder of a finished session are gone before its idle state arrives here.
    (running ? StopButton() : StartButton())->setFocus();
}

void CTarvikDlg::OnProtocolClicked() {
    const Protocol protocol = SelectedProtocol();
    // The port settings dialog and the next Start read the protocol from the file.
    m_configuration.WriteProtocol(protocol);
    ShowProtocolState();
}

void CTarvikDlg::OnSetup() {
    const Protocol protocol = SelectedProtocol();
    if (protocol == kProtocolNone) {
        return;
    }
    // The dialog edits the section that [Protocol] Protocol names.
    m_configuration.WriteProtocol(protocol);
    CRs232SetupDlg dialog(m_configuration.Path(), QString::fromLatin1(SetupTitle(protocol)), this,
                          m_options.line);
    dialog.exec();
}

bool CTarvikDlg::ClaimLine(SessionSetup& setup) {
    setup.line.lineOverride = m_options.line;
    setup.line.echo = EchoForProtocol(m_options, setup.protocol);
    // A virtual line stays this window's from its first session on, also between sessions: a
    // second emulator on the same link would take the tool and, at its end, the link.
    const std::string line = LineOfRun(m_configuration.Path(), setup.protocol, m_options.line);
    if (m_lineClaim && line == m_claimedLine) {
        return true;
    }
    std::unique_ptr<platform::VirtualLineClaim> claim;
    std::string error;
    if (!platform::ClaimSerialLine(line, &claim, &error)) {
        LogLine(error);
        return false;
    }
    m_lineClaim = std::move(claim);
    m_claimedLine = line;
    return true;
}

void CTarvikDlg::OnStart() {
    if (m_running) {
        return;
    }
    const Protocol protocol = SelectedProtocol();
    if (protocol == kProtocolNone) {
        return;
    }
    SessionSetup setup;
    setup.protocol = protocol;
    setup.fileName = FileField()->text().toStdString();
    setup.romStart = RomStartField()->text().toStdString();
    setup.romEnd = RomEndField()->text().toStdString();
    setup.ramStart = RamStartField()->text().toStdString();
    setup.ramEnd = RamEndField()->text().toStdString();
    setup.showMax = ShowMaxField()->text().toStdString();
    setup.securityEnabled = SecureAccessBox()->isChecked();
    const std::string load = LoadField()->text().toStdString();
    const std::string save = SaveField()->text().toStdString();
    setup.loadImages = SplitList(load);
    setup.saveFile = save;
    // The faults have no field: the settings file's, read at every Start.
    setup.faults = SplitList(m_configuration.Load().faults);
    // The fields are stored; --load, --save and --fault change this run only.
    setup.storedImageFiles = StoredImageFiles{load, save};
    setup = ApplyImageAndFaultOptions(m_options, std::move(setup));
    m_sessionSaves = !setup.saveFile.empty();
    if (!ClaimLine(setup)) {
        OnSessionEvents();
        return;
    }
    if (!m_session.Start(setup)) {
        // Nothing started; the reason is the only trace of the press.
        LogLine(IsProtocolBuilt(protocol) ? std::string("Start: the port of the session could not be created")
                                          : std::string("Start: the ") + ProtocolOptionName(protocol) +
                                                " protocol is not built into this program");
        OnSessionEvents();
        return;
    }
    m_labelsFile = setup.fileName;
    m_generatorsRun = protocol == kProtocolClass2;
    if (m_memoryView) {
        m_memoryView->SessionStarted(m_labelsFile, m_generatorsRun);
    }
    if (!RangesFromFields(protocol)) {
        // The ranges the characterization file gave, as Start stored them.
        const MemoryRanges ranges = m_session.Memory().Ranges();
        RomStartField()->setText(Address(ranges.romStart));
        RomEndField()->setText(Address(ranges.romEnd));
        RamStartField()->setText(Address(ranges.ramStart));
        RamEndField()->setText(Address(ranges.ramEnd));
    }
    // The running state and "Wait For Connection..." are waiting in the queue: show them now.
    OnSessionEvents();
}

void CTarvikDlg::OnStop() {
    m_session.Stop();
}

void CTarvikDlg::OnKeepAliveStep(int delta) {
    const int seconds = KeepAliveLabel()->text().toInt() + delta;
    if (m_session.SetKeepAliveSeconds(seconds)) {
        KeepAliveLabel()->setText(QString::number(seconds));
    }
}

void CTarvikDlg::OnShowIo() {
    m_showIo = !m_showIo;
    m_session.SetShowIo(m_showIo);
    ShowIoButton()->setText(QString::fromLatin1(m_showIo ? kHideIoCaption : kShowIoCaption));
}

void CTarvikDlg::OnClear() {
    m_log.Clear();
    FitLogColumn();
}

void CTarvikDlg::FitLogColumn() {
    QTableView* view = LogView();
    const QFontMetrics metrics(view->font());
    // The cell's own margins on either side of the text, as the item delegate draws it.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const int longest = m_log.LongestRow();
    const int widest =
        longest < 0 ? 0 : metrics.horizontalAdvance(QString::fromStdString(m_log.Line(longest))) + margins;
    view->setColumnWidth(0, std::max(view->viewport()->width(), widest));
}

bool CTarvikDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LogView()->viewport() && event->type() == QEvent::Resize) {
        FitLogColumn();
    }
    return QDialog::eventFilter(watched, event);
}

void CTarvikDlg::OnTest() {
    CClass2TestDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // Ignored while no session runs: there is no responder to send through.
        m_session.SendTestMessage(dialog.Message());
    }
}

void CTarvikDlg::OnBrowseLoad() {
    QFileDialog dialog(this, QStringLiteral("Add an Image to Load"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kLoadFilter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // The file joins the list; a binary image takes its "@ADDRESS" in the field.
    QString list = LoadField()->text().trimmed();
    if (!list.isEmpty() && !list.endsWith(QLatin1Char(';'))) {
        list += QLatin1Char(';');
    }
    LoadField()->setText(list + dialog.selectedFiles().constFirst());
}

void CTarvikDlg::OnBrowseSave() {
    QFileDialog dialog(this, QStringLiteral("Save ROM and RAM To"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kSaveFilter));
    // Nothing is written here: the file is replaced when a session ends, as the field says.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!SaveField()->text().isEmpty()) {
        dialog.selectFile(SaveField()->text());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    SaveField()->setText(dialog.selectedFiles().constFirst());
}

void CTarvikDlg::OnSaveNow() {
    if (!m_running) {
        return;
    }
    if (!m_sessionSaves) {
        LogLine(kNoSaveFileText);
        OnSessionEvents();
        return;
    }
    // The session's own line says what was saved where, or why not.
    m_session.PostSaveImages();
    OnSessionEvents();
}

void CTarvikDlg::OnMemory() {
    if (!m_memoryView) {
        // A window of its own beside this one, over the memory of the last Start.
        m_memoryView = std::make_unique<CMemoryView>(m_session, this);
        m_memoryView->SessionStarted(m_labelsFile, m_generatorsRun);
        m_memoryView->SetRunning(m_running);
    }
    m_memoryView->show();
    m_memoryView->raise();
    m_memoryView->activateWindow();
}

void CTarvikDlg::OnSessionEvents() {
    std::vector<std::string> lines;
    for (SessionEvent& event : m_events.Take()) {
        if (event.kind == SessionEvent::Kind::Line) {
            lines.push_back(std::move(event.line));
            continue;
        }
        AppendToLog(lines);
        ApplyControlState(event.running);
    }
    AppendToLog(lines);
}

void CTarvikDlg::AppendToLog(std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    m_log.Append(lines);
    lines.clear();
    FitLogColumn();
    // The newest line is selected, so the list follows the log.
    const QModelIndex newest = m_log.index(m_log.rowCount() - 1);
    LogView()->setCurrentIndex(newest);
    LogView()->scrollToBottom();
}

void CTarvikDlg::EndSession() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    // The session thread (and under Class 2 the generator thread) ends before the memory goes;
    // its last lines land in the queue, which nobody reads any more.
    m_session.Stop();
    m_session.Wait();
    // The memory window goes with this one; it reads nothing more.
    if (m_memoryView) {
        m_memoryView->SetRunning(false);
        m_memoryView->close();
    }
    m_session.SetObserver(nullptr);
    SetLogSink(nullptr, 0);
}

void CTarvikDlg::done(int result) {
    EndSession();
    QDialog::done(result);
}

void CTarvikDlg::reject() {
    // Escape acts as "E&xit", which a running session disables; the close command still ends it.
    if (m_running) {
        return;
    }
    close();
}

void CTarvikDlg::closeEvent(QCloseEvent* event) {
    EndSession();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

}  // namespace tarvik
