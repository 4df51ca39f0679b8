#pragma once
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class Class2TestDlg;
}

namespace tarvik {

// One Class 2 bus message typed by the user (type, source, destination and data in hexadecimal),
// built into the complete command of the bus interface: the short "T" form or, with "Extented Msg",
// the long "XB" form, with its checksum. "Send" keeps the command for the main window to hand to
// the session; "Cancel" sends nothing.
class CClass2TestDlg : public QDialog {
    Q_OBJECT

public:
    // The command's data field holds at most this many hexadecimal digits, so that the long form
    // (data plus 11 bytes) fits the 128 bytes the Class 2 responder copies a test message into.
    static constexpr int kMaxDataDigits = 2 * (128 - 11);

    explicit CClass2TestDlg(QWidget* parent = nullptr);
    ~CClass2TestDlg() override;

    // The command built by the last "Send".
    const std::vector<uint8_t>& Message() const { return m_message; }

    // A byte field: empty is "00", one character c is "0c", a longer text its first two characters,
    // read as hexadecimal up to the first character that is not a hexadecimal digit.
    static uint8_t ParseByteField(const std::string& text);
    // The interface command of a message: type, destination, source, the data bytes (an odd number of
    // data digits gets a trailing '0') and the two's complement of their 8-bit sum, behind the
    // short or long command header.
    static std::vector<uint8_t> BuildCommand(const std::string& type, const std::string& source,
                                             const std::string& destination, const std::string& data,
                                             bool extended);

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui::Class2TestDlg> m_ui;
    std::vector<uint8_t> m_message;
};

}  // namespace tarvik
