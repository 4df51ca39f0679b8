/*
 * Edits the serial line settings kept in a file. The constructor loads them into m_settings and
 * fills the form from there; accept copies the form back into m_settings and saves to the same
 * path. Since accept starts from the loaded values, some settings that the form cannot represent
 * survive a save. ShowDevice runs beside this, showing which device the selected port name
 * resolves to, and changes no setting.
 */
#include "tarvik/window/Rs232SetupDlg.h"

#include <utility>

#include "platform/SerialDevice.h"
#include "tarvik/window/RadioGroupFocus.h"
#include "ui_Rs232SetupDlg.h"

namespace tarvik {

namespace {

// Must match the button array in ParityButton, whose order defines the meaning of the stored
// parity index.
constexpr int kParityCount = 5;
constexpr uint16_t kStopBitsOneAndHalf = 15;
constexpr uint16_t kStopBitsTwo = 2;
constexpr uint16_t kStopBitsOne = 1;
constexpr char kPortWithoutSelection[] = "Com2";

// The leading decimal number of a text, 0 when there is none; it saturates rather than wraps.
int LeadingNumber(const QString& text) {
    long long value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            break;
        }
        // Cannot overflow: value is at most INT_MAX before this step, and ten times that fits a
        // long long. "9600 baud" gives 9600, while "x9600" stops at once and gives 0.
        value = value * 10 + (c.unicode() - '0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

}  // namespace

CRs232SetupDlg::CRs232SetupDlg(std::string settingsPath, const QString& title, QWidget* parent,
                               std::string lineOverride)
    : QDialog(parent),
      m_ui(new Ui::Rs232SetupDlg),
      m_settingsPath(std::move(settingsPath)),
      m_lineOverride(std::move(lineOverride)) {
    m_ui->setupUi(this);
    m_settings.Load(m_settingsPath);
    setWindowTitle(title.isEmpty() ? QString::fromLatin1(kDefaultTitle) : title);

    // A name that is not in the list gives index -1, which leaves the box without a selection;
    // ShowDevice and accept both handle that case.
    m_ui->port->setCurrentIndex(m_ui->port->findText(QString::fromStdString(m_settings.PortName())));
    for (int i = 0; i < kParityCount; ++i) {
        ParityButton(i)->setChecked(i == m_settings.m_parityIndex);
    }
    TabToCheckedButtonOnly(
        {m_ui->parityNone, m_ui->parityEven, m_ui->parityOdd, m_ui->parityMark, m_ui->paritySpace});
    m_ui->dtrHighOnStartup->setChecked(m_settings.m_dtrHighAtStartup != 0);
    m_ui->baud->setText(QString::number(m_settings.m_baudRate));
    m_ui->byteSize->setCurrentIndex(m_ui->byteSize->findText(QString::number(m_settings.m_byteSize)));
    // Any stored value other than 15 or 2 is shown as "1", and accept then saves it as 1.
    const char* stopBits = m_settings.m_stopBits == kStopBitsOneAndHalf ? "1.5"
                           : m_settings.m_stopBits == kStopBitsTwo      ? "2"
                                                                        : "1";
    m_ui->stopBits->setCurrentIndex(m_ui->stopBits->findText(QString::fromLatin1(stopBits)));

    connect(m_ui->ok, &QPushButton::clicked, this, &CRs232SetupDlg::accept);
    connect(m_ui->port, &QComboBox::currentIndexChanged, this, &CRs232SetupDlg::ShowDevice);
    // Called directly because the signal was connected after the port had been selected, so that
    // selection did not trigger it.
    ShowDevice();
}

CRs232SetupDlg::~CRs232SetupDlg() = default;

QRadioButton* CRs232SetupDlg::ParityButton(int index) const {
    QRadioButton* const buttons[kParityCount] = {m_ui->parityNone, m_ui->parityEven, m_ui->parityOdd,
                                                 m_ui->parityMark, m_ui->paritySpace};
    return buttons[index];
}

void CRs232SetupDlg::ShowDevice() {
    const QString port = m_ui->port->currentText();
    if (port.isEmpty()) {
        m_ui->portDevice->clear();
        return;
    }
    // Resolved from the settings file alone; an override given for this run is added to the text
    // only when it names a different device.
    const std::string device = platform::ResolveLineName(port.toStdString(), m_settingsPath, "");
    QString text = QString::fromStdString(device);
    if (!m_lineOverride.empty() && m_lineOverride != device) {
        text += tr(" (this run: %1)").arg(QString::fromStdString(m_lineOverride));
    }
    m_ui->portDevice->setText(text);
    m_ui->portDevice->setToolTip(tr("%1 stands for %2 here ([Devices] of the settings file)")
                                     .arg(port, QString::fromStdString(device)));
}

void CRs232SetupDlg::accept() {
    const std::string port =
        m_ui->port->currentIndex() >= 0 ? m_ui->port->currentText().toStdString() : kPortWithoutSelection;
    // The stored index counts from zero and comes from the fourth character: "Com1" gives 0, and
    // the fallback "Com2" gives 1.
    m_settings.m_portIndex = static_cast<uint16_t>(port[3] - '1');
    // If no button is checked, the parity index stays as loaded.
    for (int i = 0; i < kParityCount; ++i) {
        if (ParityButton(i)->isChecked()) {
            m_settings.m_parityIndex = i;
        }
    }
    m_settings.m_dtrHighAtStartup = m_ui->dtrHighOnStartup->isChecked() ? 1 : 0;
    m_settings.m_baudRate = LeadingNumber(m_ui->baud->text());
    // A byte size the file held that is not in the list leaves no entry selected: it is kept as read.
    if (m_ui->byteSize->currentIndex() >= 0) {
        m_settings.m_byteSize = static_cast<uint16_t>(m_ui->byteSize->currentText().toUShort());
    }
    const QString stopBits = m_ui->stopBits->currentText();
    m_settings.m_stopBits = stopBits == QLatin1String("1.5") ? kStopBitsOneAndHalf
                            : stopBits == QLatin1String("2") ? kStopBitsTwo
                                                             : kStopBitsOne;
    // Saved before the base class closes the dialog, so a caller that sees it accepted can read
    // the file afterwards.
    m_settings.Save(m_settingsPath);
    QDialog::accept();
}

}  // namespace tarvik
