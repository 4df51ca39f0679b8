#pragma once
#include <QDialog>
#include <QString>
#include <memory>

class QLineEdit;

namespace Ui {
class ConnectionName;
class IpAddress;
class DeviceId;
class ShellOnLine;
}  // namespace Ui

namespace connect::dialogs {

// "Change Connection Name" (190): a connection's name, empty for a new one.
class CNameDlg : public QDialog {
public:
    CNameDlg(QWidget* parent, const QString& name);
    ~CNameDlg() override;
    QString Name() const;

private:
    std::unique_ptr<Ui::ConnectionName> m_ui;
};

// "Edit IP Address" (134): a server address; only digits and dots can be typed.
class CAddressDlg : public QDialog {
public:
    CAddressDlg(QWidget* parent, const QString& address);
    ~CAddressDlg() override;
    QString Address() const;

private:
    std::unique_ptr<Ui::IpAddress> m_ui;
};

// The device-ID dialog (130): hexadecimal digits only, and OK closes it only for an ID that the
// connection's type takes.
class CDeviceIdDlg : public QDialog {
public:
    CDeviceIdDlg(QWidget* parent, int type);
    ~CDeviceIdDlg() override;
    QString DeviceId() const;
    void accept() override;

private:
    std::unique_ptr<Ui::DeviceId> m_ui;
    int m_type;
};

// "CONNECT": the shell is on-line; OK asks it to go off-line.
class CShellOnLineDlg : public QDialog {
public:
    explicit CShellOnLineDlg(QWidget* parent);
    ~CShellOnLineDlg() override;

private:
    std::unique_ptr<Ui::ShellOnLine> m_ui;
};

// Typed characters an edit takes.
bool IsAddressCharacter(QChar c);
bool IsDeviceIdCharacter(QChar c);
// Makes the edit drop every typed character that the test refuses.
void FilterTypedCharacters(QLineEdit* edit, bool (*accepts)(QChar));

}  // namespace connect::dialogs
