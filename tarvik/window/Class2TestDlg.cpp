/*
 * Turns the hexadecimal text of four input fields into one framed bus command and keeps it for the
 * caller. The constructor fills in the defaults and limits what can be typed. accept() then copies
 * the field texts into plain strings, hands them to BuildCommand and stores the result in
 * m_message before the dialog closes. BuildCommand and ParseByteField are static and touch no
 * widget, so they have to cope with text the validators would have kept out.
 */
#include "tarvik/window/Class2TestDlg.h"

#include <QRegularExpressionValidator>
#include <cstdio>

#include "tarvik/NumberText.h"
#include "ui_Class2TestDlg.h"

namespace tarvik {

namespace {

constexpr char kDefaultType[] = "64";
constexpr char kDefaultSource[] = "F0";
constexpr char kDefaultDestination[] = "10";
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr size_t kHeaderBytes = 3;  // type, destination, source

// Two characters as hexadecimal, up to the first one that is not a digit.
uint8_t ParsePair(char high, char low) {
    // Parsing stops at the first bad character: "5A" gives 5 * 16 + 10 = 90, "5G" gives 5, and
    // "G5" gives 0 although its second character is a digit.
    const int first = HexDigit(high);
    if (first < 0) {
        return 0;
    }
    const int second = HexDigit(low);
    return static_cast<uint8_t>(second < 0 ? first : first * 16 + second);
}

// The one length character of the short form: '0' + n below 10, 'A' + (n - 10) from 10 on.
uint8_t ShortLengthCharacter(size_t n) {
    return static_cast<uint8_t>(n < 10 ? '0' + n : 'A' + (n - 10));
}

}  // namespace

uint8_t CClass2TestDlg::ParseByteField(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    if (text.size() == 1) {
        return ParsePair('0', text[0]);
    }
    return ParsePair(text[0], text[1]);
}

std::vector<uint8_t> CClass2TestDlg::BuildCommand(const std::string& type, const std::string& source,
                                                  const std::string& destination, const std::string& data,
                                                  bool extended) {
    std::vector<uint8_t> command;
    size_t lengthAt = 0;
    size_t lengthBytes = 0;
    if (extended) {
        command = {'X', 'B'};
        lengthAt = command.size();
        lengthBytes = 4;
    } else {
        command = {'T'};
        lengthAt = command.size();
        lengthBytes = 1;
    }
    command.insert(command.end(), lengthBytes, 0);  // filled in once the length is known
    command.push_back(kCarriageReturn);

    uint8_t sum = 0;
    // The bytes go out as type, destination, source, while the parameters arrive as type, source,
    // destination. All of them are strings, so the compiler would not notice a swap.
    for (const std::string* field : {&type, &destination, &source}) {
        const uint8_t byte = ParseByteField(*field);
        command.push_back(byte);
        sum = static_cast<uint8_t>(sum + byte);
    }
    std::string digits = data;
    // An odd digit is completed on the right, so "123" becomes the bytes 12 30. ParseByteField
    // does the opposite and reads a lone digit as the low half.
    if (digits.size() % 2 != 0) {
        digits += '0';
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        const uint8_t byte = ParsePair(digits[i], digits[i + 1]);
        command.push_back(byte);
        sum = static_cast<uint8_t>(sum + byte);
    }
    // The negated sum makes all bytes after the carriage return add up to 0 modulo 256. The
    // defaults without data give 64 + 10 + F0 = 164 hexadecimal, kept as 64, so the checksum is
    // 9C. The header and its length characters are not summed.
    command.push_back(static_cast<uint8_t>(-sum));

    const size_t n = digits.size() / 2 + kHeaderBytes;
    if (extended) {
        char length[8];
        // The length counts the three header bytes and the data, but not the checksum. The mask
        // keeps the text at four digits, which fit the buffer with their terminator: 117 data
        // bytes give n = 120 and "0078".
        std::snprintf(length, sizeof length, "%4.4X", static_cast<unsigned>(n & 0xFFFF));
        for (size_t i = 0; i < lengthBytes; ++i) {
            command[lengthAt + i] = static_cast<uint8_t>(length[i]);
        }
    } else {
        command[lengthAt] = ShortLengthCharacter(n);
    }
    return command;
}

CClass2TestDlg::CClass2TestDlg(QWidget* parent) : QDialog(parent), m_ui(new Ui::Class2TestDlg) {
    m_ui->setupUi(this);
    // Hexadecimal digits only: a separator typed between the data bytes would be read as a digit
    // pair of its own.
    const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]*"));
    for (QLineEdit* field : {m_ui->type, m_ui->source, m_ui->destination, m_ui->data}) {
        // The field is the validator's parent and deletes it.
        field->setValidator(new QRegularExpressionValidator(hex, field));
    }
    m_ui->data->setMaxLength(kMaxDataDigits);
    m_ui->type->setText(kDefaultType);
    m_ui->source->setText(kDefaultSource);
    m_ui->destination->setText(kDefaultDestination);
    m_ui->extended->setChecked(false);
    // The byte fields are two digits wide; the data field takes the rest.
    const int byteWidth = fontMetrics().horizontalAdvance(QStringLiteral("WWWW"));
    for (QLineEdit* field : {m_ui->type, m_ui->source, m_ui->destination}) {
        field->setMaximumWidth(byteWidth);
    }
    m_ui->data->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    connect(m_ui->send, &QPushButton::clicked, this, &CClass2TestDlg::accept);
    m_ui->data->setFocus();
}

// Defined here because the unique_ptr needs the complete Ui::Class2TestDlg to delete it, and the
// header has just a forward declaration.
CClass2TestDlg::~CClass2TestDlg() = default;

void CClass2TestDlg::accept() {
    // The command has to be stored first: QDialog::accept() ends the dialog and emits accepted(),
    // after which the caller may read Message().
    m_message = BuildCommand(m_ui->type->text().toStdString(), m_ui->source->text().toStdString(),
                             m_ui->destination->text().toStdString(), m_ui->data->text().toStdString(),
                             m_ui->extended->isChecked());
    QDialog::accept();
}

}  // namespace tarvik
