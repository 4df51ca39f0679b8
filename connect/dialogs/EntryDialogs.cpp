/*
 * Small modal dialogs, each built around a Qt form. Three of them take text: the caller reads it
 * back through the getter after the dialog was accepted. ConnectButtons wires OK and Cancel alike
 * for all of them. Where only certain characters may be typed, FilterTypedCharacters puts an event
 * filter on the edit, which swallows a key press before the edit sees it. The device ID is also
 * checked as a whole in accept, since single characters cannot show whether it suits the type.
 */
#include "connect/dialogs/EntryDialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

#include "connect/dialogs/CommunicationTypes.h"
#include "ui_ConnectionName.h"
#include "ui_DeviceId.h"
#include "ui_IpAddress.h"
#include "ui_ShellOnLine.h"

namespace connect::dialogs {

namespace {

// The keys that work the dialog rather than the edit: they always pass.
bool IsDialogKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
           key == Qt::Key_Backtab;
}

// Drops the key presses whose text holds a character the edit does not take. Keys without text
// (arrows, Home, End) pass, and so do the keys that work the dialog.
class CCharacterFilter : public QObject {
public:
    CCharacterFilter(QObject* parent, bool (*accepts)(QChar)) : QObject(parent), m_accepts(accepts) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && !IsDialogKey(static_cast<QKeyEvent*>(event)->key())) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // One refused character drops the whole key press: returning true ends the event here,
            // so the edit never receives it.
            for (const QChar c : text) {
                if (!m_accepts(c)) {
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool (*m_accepts)(QChar);
};

void ConnectButtons(QDialog* dialog, QAbstractButton* ok, QAbstractButton* cancel) {
    // accept is virtual, so for CDeviceIdDlg this reaches its own accept with the check of the ID,
    // although QDialog::accept is named here.
    QObject::connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

bool IsAddressCharacter(QChar c) {
    return (c >= '0' && c <= '9') || c == '.';
}

bool IsDeviceIdCharacter(QChar c) {
    const char16_t u = c.unicode();
    // Codes below 0x20 and 0x7F are what editing keys such as Backspace or Ctrl shortcuts can
    // carry as text, so they have to pass along with the hexadecimal digits.
    return u < 0x20 || u == 0x7F || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') ||
           (u >= 'A' && u <= 'F');
}

void FilterTypedCharacters(QLineEdit* edit, bool (*accepts)(QChar)) {
    // The edit is the filter's parent and deletes it, so nobody has to keep the pointer.
    edit->installEventFilter(new CCharacterFilter(edit, accepts));
}

CNameDlg::CNameDlg(QWidget* parent, const QString& name) : QDialog(parent), m_ui(new Ui::ConnectionName) {
    m_ui->setupUi(this);
    if (name.isEmpty()) {
        setWindowTitle("New Connection");
    }
    m_ui->id1023->setText(name);
    m_ui->id1023->selectAll();
    ConnectButtons(this, m_ui->id1, m_ui->id2);
}

// Defaulted here because the form class is complete only in this file; unique_ptr could not delete
// the type the header merely declares.
CNameDlg::~CNameDlg() = default;

QString CNameDlg::Name() const {
    return m_ui->id1023->text();
}

CAddressDlg::CAddressDlg(QWidget* parent, const QString& address) : QDialog(parent), m_ui(new Ui::IpAddress) {
    m_ui->setupUi(this);
    setWindowTitle(address.isEmpty() ? "Add New IP Address" : "Edit IP Address");
    m_ui->id1024->setText(address);
    m_ui->id1024->selectAll();
    FilterTypedCharacters(m_ui->id1024, IsAddressCharacter);
    ConnectButtons(this, m_ui->id1, m_ui->id2);
}

CAddressDlg::~CAddressDlg() = default;

QString CAddressDlg::Address() const {
    return m_ui->id1024->text();
}

CDeviceIdDlg::CDeviceIdDlg(QWidget* parent, int type)
    : QDialog(parent), m_ui(new Ui::DeviceId), m_type(type) {
    m_ui->setupUi(this);
    setWindowTitle(QString::fromStdString(DeviceIdDialogTitle(type)));
    FilterTypedCharacters(m_ui->id1005, IsDeviceIdCharacter);
    ConnectButtons(this, m_ui->id1, m_ui->id2);
}

CDeviceIdDlg::~CDeviceIdDlg() = default;

QString CDeviceIdDlg::DeviceId() const {
    return m_ui->id1005->text();
}

void CDeviceIdDlg::accept() {
    // A refused ID leaves the dialog open with its text kept.
    if (DeviceIdAccepted(m_type, DeviceId().toStdString())) {
        QDialog::accept();
    }
}

CShellOnLineDlg::CShellOnLineDlg(QWidget* parent) : QDialog(parent), m_ui(new Ui::ShellOnLine) {
    m_ui->setupUi(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_ui->icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    ConnectButtons(this, m_ui->id1, m_ui->id2);
}

CShellOnLineDlg::~CShellOnLineDlg() = default;

}  // namespace connect::dialogs
