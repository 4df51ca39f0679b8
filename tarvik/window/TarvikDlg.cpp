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

    m_rangeFields = {m_ui->id1006, m_ui->id1007, m_ui->id1008, m_ui->id1009};
    const int rangeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0x00000000WW"));
    for (QLineEdit* field : m_rangeFields) {
        field->setMinimumWidth(rangeWidth);
        field->setMaximumWidth(rangeWidth * 3 / 2);
    }
    m_ui->id1018->setMinimumWidth(rangeWidth * 2);
    m_ui->id1016->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_ui->id1016));
    m_ui->id1016->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000WW")));
    // The browse buttons are as wide as their "...", beside fields that take the rest of the row.
    for (QPushButton* browse : {m_ui->id1022, m_ui->id1024}) {
        browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("W...W")) +
                                fontMetrics().height());
    }
    m_ui->id1010->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("999W")));
    // The log is one column of rows of one height: a view that places rows by their number, so a
    // batch of new lines costs the same with a million lines above it (a list view lays all of
    // its items out again for every insertion).
    m_ui->id1004->setModel(&m_log);
    // A column of hexadecimal dumps: a fixed-pitch face keeps the bytes under each other.
    const QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_ui->id1004->setFont(logFont);
    QHeaderView* rows = m_ui->id1004->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(QFontMetrics(logFont).height() + 2);
    m_ui->id1004->setMinimumHeight(fontMetrics().height() * 10);
    m_ui->id1004->setMinimumWidth(QFontMetrics(logFont).horizontalAdvance(QLatin1Char('0')) * 60);
    // Wide enough at first for a whole dump line: the stamp, "[W] " and 32 bytes of three characters.
    m_preferredLogWidth =
        QFontMetrics(logFont).horizontalAdvance(QString(11 + 4 + 32 * 3 + 2, QLatin1Char('0'))) +
        m_ui->id1004->verticalScrollBar()->sizeHint().width() + 4 * m_ui->id1004->frameWidth();

    for (QRadioButton* button : {m_ui->id1000, m_ui->id1001, m_ui->id1015}) {
        connect(button, &QRadioButton::clicked, this, &CTarvikDlg::OnProtocolClicked);
    }
    connect(m_ui->id1005, &QPushButton::clicked, this, &CTarvikDlg::OnSetup);
    connect(m_ui->id1002, &QPushButton::clicked, this, &CTarvikDlg::OnStart);
    connect(m_ui->id1003, &QPushButton::clicked, this, &CTarvikDlg::OnStop);
    connect(m_ui->id2, &QPushButton::clicked, this, &CTarvikDlg::close);
    connect(m_ui->id1011, &CSpinButtons::Stepped, this, &CTarvikDlg::OnKeepAliveStep);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CTarvikDlg::OnClear);
    connect(m_ui->id1013, &QPushButton::clicked, this, &CTarvikDlg::OnShowIo);
    connect(m_ui->id1020, &QPushButton::clicked, this, &CTarvikDlg::OnTest);
    connect(m_ui->id1022, &QPushButton::clicked, this, &CTarvikDlg::OnBrowseLoad);
    connect(m_ui->id1024, &QPushButton::clicked, this, &CTarvikDlg::OnBrowseSave);
    connect(m_ui->id1025, &QPushButton::clicked, this, &CTarvikDlg::OnSaveNow);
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
    m_ui->id1010->setText(QString::number(m_session.KeepAliveSeconds()));
    // 7.
    ApplyControlState(false);
    const QMargins margins = layout()->contentsMargins();
    resize(std::max(sizeHint().width(), m_preferredLogWidth + margins.left() + margins.right()),
           sizeHint().height() + fontMetrics().height() * 12);
}

CTarvikDlg::~CTarvikDlg() {
    EndSession();
}

void CTarvikDlg::LoadSettings() {
    const WindowSettings settings = m_configuration.Load();
    m_ui->id1000->setChecked(settings.protocol == kProtocolKw2000);
    m_ui->id1001->setChecked(settings.protocol == kProtocolAldl);
    m_ui->id1015->setChecked(settings.protocol == kProtocolClass2);
    m_ui->id1008->setText(QString::fromStdString(settings.romStart));
    m_ui->id1009->setText(QString::fromStdString(settings.romEnd));
    m_ui->id1006->setText(QString::fromStdString(settings.ramStart));
    m_ui->id1007->setText(QString::fromStdString(settings.ramEnd));
    m_ui->id1014->setChecked(settings.securityEnabled);
    m_ui->id1016->setText(QString::fromStdString(settings.showIoCount));
    m_ui->id1021->setText(QString::fromStdString(settings.loadImages));
    m_ui->id1023->setText(QString::fromStdString(settings.saveFile));
    ShowProtocolState();
}

Protocol CTarvikDlg::SelectedProtocol() const {
    if (m_ui->id1000->isChecked()) {
        return kProtocolKw2000;
    }
    if (m_ui->id1001->isChecked()) {
        return kProtocolAldl;
    }
    if (m_ui->id1015->isChecked()) {
        return kProtocolClass2;
    }
    return kProtocolNone;
}

void CTarvikDlg::ShowProtocolState() {
    const Protocol protocol = SelectedProtocol();
    m_ui->id1018->setText(QString::fromStdString(m_configuration.ReadFile(protocol)));
    m_ui->id1019->setText(QString::fromLatin1(protocol == kProtocolClass2 ? kChrFileLabel : kParFileLabel));
    const bool editable = !m_running && RangesFromFields(protocol);
    for (QLineEdit* field : m_rangeFields) {
        field->setEnabled(editable);
    }
}

void CTarvikDlg::ApplyControlState(bool running) {
    m_running = running;
    m_ui->id1003->setEnabled(running);
    // A save on request needs the memory of a running session.
    m_ui->id1025->setEnabled(running);
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->id1002, m_ui->id1005, m_ui->id1000, m_ui->id1001, m_ui->id1015, m_ui->id2, m_ui->id1014,
             m_ui->id1016, m_ui->id1018, m_ui->id1021, m_ui->id1022, m_ui->id1023, m_ui->id1024}) {
        control->setEnabled(!running);
    }
    ShowProtocolState();
    // The port and responder of a finished session are gone before its idle state arrives here.
    (running ? m_ui->id1003 : m_ui->id1002)->setFocus();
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
    setup.fileName = m_ui->id1018->text().toStdString();
    setup.romStart = m_ui->id1008->text().toStdString();
    setup.romEnd = m_ui->id1009->text().toStdString();
    setup.ramStart = m_ui->id1006->text().toStdString();
    setup.ramEnd = m_ui->id1007->text().toStdString();
    setup.showMax = m_ui->id1016->text().toStdString();
    setup.securityEnabled = m_ui->id1014->isChecked();
    const std::string load = m_ui->id1021->text().toStdString();
    const std::string save = m_ui->id1023->text().toStdString();
    setup.loadImages = SplitList(load);
    setup.saveFile = save;
    // The faults have no field: the settings file's, read at every Start.
    setup.faults = SplitList(m_configuration.Load().faults);
    // The fields are stored; --load, --save and --fault change this run only.
    setup.storedImageFiles = StoredImageFiles{load, save};
    setup = ApplyImageAndFaultOptions(m_options, std::move(setup));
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
    if (!RangesFromFields(protocol)) {
        // The ranges the characterization file gave, as Start stored them.
        const MemoryRanges ranges = m_session.Memory().Ranges();
        m_ui->id1008->setText(Address(ranges.romStart));
        m_ui->id1009->setText(Address(ranges.romEnd));
        m_ui->id1006->setText(Address(ranges.ramStart));
        m_ui->id1007->setText(Address(ranges.ramEnd));
    }
    // The running state and "Wait For Connection..." are waiting in the queue: show them now.
    OnSessionEvents();
}

void CTarvikDlg::OnStop() {
    m_session.Stop();
}

void CTarvikDlg::OnKeepAliveStep(int delta) {
    const int seconds = m_ui->id1010->text().toInt() + delta;
    if (m_session.SetKeepAliveSeconds(seconds)) {
        m_ui->id1010->setText(QString::number(seconds));
    }
}

void CTarvikDlg::OnShowIo() {
    m_showIo = !m_showIo;
    m_session.SetShowIo(m_showIo);
    m_ui->id1013->setText(QString::fromLatin1(m_showIo ? kHideIoCaption : kShowIoCaption));
}

void CTarvikDlg::OnClear() {
    m_log.Clear();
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
    QString list = m_ui->id1021->text().trimmed();
    if (!list.isEmpty() && !list.endsWith(QLatin1Char(';'))) {
        list += QLatin1Char(';');
    }
    m_ui->id1021->setText(list + dialog.selectedFiles().constFirst());
}

void CTarvikDlg::OnBrowseSave() {
    QFileDialog dialog(this, QStringLiteral("Save ROM and RAM To"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kSaveFilter));
    // Nothing is written here: the file is replaced when a session ends, as the field says.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!m_ui->id1023->text().isEmpty()) {
        dialog.selectFile(m_ui->id1023->text());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    m_ui->id1023->setText(dialog.selectedFiles().constFirst());
}

void CTarvikDlg::OnSaveNow() {
    if (!m_running) {
        return;
    }
    // The session's own line says what was saved where, or why not.
    m_session.PostSaveImages();
    OnSessionEvents();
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
    // The newest line is selected, so the list follows the log.
    const QModelIndex newest = m_log.index(m_log.rowCount() - 1);
    m_ui->id1004->setCurrentIndex(newest);
    m_ui->id1004->scrollToBottom();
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
