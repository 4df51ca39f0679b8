// The port setup dialog, the Class II test dialog and the I/O log model, driven through their
// controls as a user would.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <filesystem>

#include "platform/ProfileFile.h"
#include "tarvik/window/Class2TestDlg.h"
#include "tarvik/window/IoLogModel.h"
#include "tarvik/window/Rs232SetupDlg.h"
#include "tarvik/window/tests/TabChain.h"
#include "tests/support/TempDirectory.h"

using tarvik::CClass2TestDlg;
using tarvik::CIoLogModel;
using tarvik::CRs232SetupDlg;
using test_support::TempDirectory;

namespace {

// Looks up a child by object name and type, at any depth of the dialog. A wrong name and a control
// of another type both give null, and qFatal then aborts the whole test program, so callers use
// the result without a null check.
template <typename T>
T* Control(QWidget& dialog, const char* name) {
    T* control = dialog.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) {
        qFatal("no control %s", name);
    }
    return control;
}

// The size is passed along with the pointer, so a zero byte inside a message is kept instead of
// ending the text. The bytes are copied, and the result does not depend on the vector's life.
QByteArray Bytes(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// "T5\r" and the like: printable characters as they are, every other byte as \xNN.
QByteArray Command(const char* head, std::initializer_list<uint8_t> tail) {
    // The head is read as a C string and ends at its first zero byte, so binary bytes go in the
    // tail: a 0x00 there, as in the last row of the command table, is appended like any other
    // byte.
    QByteArray bytes(head);
    for (uint8_t b : tail) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

}  // namespace

// Qt Test runs the private slots one after another. A slot whose name ends in _data fills a table,
// and the slot of the same name without the ending runs once for each row. The class has no
// fields: a test makes its own dialog or model, and its own temporary directory where it needs a
// settings file, so the tests do not depend on their order.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // --- Class II test dialog ---
    void TestDialogStartsWithTheDefaults();
    void TestDialogBuildsTheCommand_data();
    void TestDialogBuildsTheCommand();
    void TestDialogCancelSendsNothing();
    void ByteFieldsReadTwoHexDigits_data();
    void ByteFieldsReadTwoHexDigits();

    // --- port setup dialog ---
    void SetupOnAFreshFileShowsTheDefaults();
    void SetupOkWritesTheSelectedProtocolsSection();
    void SetupCancelLeavesTheFileUntouched();
    void SetupKeepsAByteSizeThatIsNotListedAndReadsBaudAsANumber();
    void SetupShowsTheDeviceOfEachPort();
    void SetupTabEntersTheParityGroupAtItsCheckedButton_data();
    void SetupTabEntersTheParityGroupAtItsCheckedButton();

    // --- I/O log model ---
    void LogModelAppendsInBatchesAndClears();
};

// Pins what a user meets on opening the dialog: the preset header bytes, the short form, and the
// Tab order.
void DialogsTest::TestDialogStartsWithTheDefaults() {
    CClass2TestDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Class II Test"));
    QCOMPARE(Control<QLineEdit>(dialog, "type")->text(), QStringLiteral("64"));
    QCOMPARE(Control<QLineEdit>(dialog, "source")->text(), QStringLiteral("F0"));
    QCOMPARE(Control<QLineEdit>(dialog, "destination")->text(), QStringLiteral("10"));
    QCOMPARE(Control<QLineEdit>(dialog, "data")->text(), QString());
    QVERIFY(!Control<QCheckBox>(dialog, "extended")->isChecked());
    QCOMPARE(Control<QCheckBox>(dialog, "extended")->text(), QStringLiteral("&Extented Msg"));
    // The header fields are already filled, so the focus starts at the data. With Send as the
    // default button, typing the data and pressing Enter is enough.
    QCOMPARE(dialog.focusWidget(), Control<QLineEdit>(dialog, "data"));
    QVERIFY(Control<QPushButton>(dialog, "send")->isDefault());
    // Being exposed and being active are separate: a window can be on screen before the window
    // system gives it the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(window_test::TabChain(dialog, Control<QWidget>(dialog, "type")),
             QStringList({"type", "source", "destination", "data", "extended", "send", "cancel"}));
}

// The column names and types must match the QFETCH lines of the test. In the expected commands the
// destination goes before the source, unlike the order of the fields, and the last byte is a
// checksum that brings the sum of the binary bytes to 0 modulo 256.
void DialogsTest::TestDialogBuildsTheCommand_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("command");

    // The 5 counts three header bytes and two data bytes, not the checksum. 64+10+F0+3E+01 is 1A3
    // in hex; the low byte is A3, and 100-A3 gives 5D.
    QTest::newRow("short form, 3E01")
        << "64"
        << "F0"
        << "10"
        << "3E01" << false << Command("T5\r", {0x64, 0x10, 0xF0, 0x3E, 0x01, 0x5D});
    // Only the text in front differs from the short form: XB and a length of four hex digits
    // instead of T and one digit. The binary bytes and their checksum are the same.
    QTest::newRow("long form, 3E01") << "64"
                                     << "F0"
                                     << "10"
                                     << "3E01" << true
                                     << Command("XB0005\r", {0x64, 0x10, 0xF0, 0x3E, 0x01, 0x5D});
    // A last digit without a partner is the high half of its byte, so ABC becomes AB C0 and not 0A
    // BC. The sum is 2CF, and 100-CF gives 31.
    QTest::newRow("odd digits: ABC is ABC0")
        << "64"
        << "F0"
        << "10"
        << "ABC" << false << Command("T5\r", {0x64, 0x10, 0xF0, 0xAB, 0xC0, 0x31});
    // Empty data still makes a command, of the header alone: length 3, and a checksum of 9C from
    // the sum 164.
    QTest::newRow("no data bytes") << "64"
                                   << "F0"
                                   << "10"
                                   << "" << false << Command("T3\r", {0x64, 0x10, 0xF0, 0x9C});
    // Three header bytes and eight data bytes make 11, written as the single hex digit B. The data
    // adds 24 to the header's 164, and 100-88 gives 78.
    QTest::newRow("eight data bytes: length B")
        << "64"
        << "F0"
        << "10"
        << "0102030405060708" << false << Command("TB\r", {0x64, 0x10, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0x78});
    // An empty type counts as 00, and a single digit is the low half of its byte: 5 is 05 and a is
    // 0A. This is the reverse of the data field, where a lone digit is the high half. The sum is
    // 0F, so the checksum is F1.
    QTest::newRow("empty and one-digit byte fields")
        << ""
        << "5"
        << "a"
        << "" << true << Command("XB0003\r", {0x00, 0x0A, 0x05, 0xF1});
}

// Types one row into the fields, presses Send and compares the message that the dialog holds after
// it has closed.
void DialogsTest::TestDialogBuildsTheCommand() {
    QFETCH(QString, type);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, data);
    QFETCH(bool, extended);
    QFETCH(QByteArray, command);

    CClass2TestDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (auto [name, text] : {std::pair{"type", type}, std::pair{"source", source},
                              std::pair{"destination", destination}, std::pair{"data", data}}) {
        QLineEdit* field = Control<QLineEdit>(dialog, name);
        // The header fields open with preset text, and the typed keys would be added to it.
        field->clear();
        QTest::keyClicks(field, text);
        // Shows that the field took every key, so that a later mismatch in the command is not down
        // to the typing.
        QCOMPARE(field->text(), text);
    }
    // The box starts unchecked, so one click selects the long form and no click leaves the short
    // one.
    if (extended) {
        QTest::mouseClick(Control<QCheckBox>(dialog, "extended"), Qt::LeftButton);
    }
    QTest::mouseClick(Control<QPushButton>(dialog, "send"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Bytes(dialog.Message()), command);
}

// Send makes a command even from an empty data field, so an empty message here means that no
// command was built, not that there was nothing to put in it.
void DialogsTest::TestDialogCancelSendsNothing() {
    CClass2TestDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(Control<QLineEdit>(dialog, "data"), QStringLiteral("3E01"));
    QTest::mouseClick(Control<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.Message().empty());
}

// The parser reports no error: it reads up to two leading hex digits, and text without any counts
// as 0. So ABC gives AB, 1G gives 01 and G1 gives 00.
void DialogsTest::ByteFieldsReadTwoHexDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << "" << 0x00;
    QTest::newRow("one digit") << "7" << 0x07;
    QTest::newRow("lower case") << "fe" << 0xFE;
    QTest::newRow("longer text: first two") << "ABC" << 0xAB;
    QTest::newRow("stops at a non-digit") << "1G" << 0x01;
    QTest::newRow("non-digit first") << "G1" << 0x00;
}

void DialogsTest::ByteFieldsReadTwoHexDigits() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // The parser is called without a dialog, so the texts reach it whatever a field would let a
    // user type. The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(int(CClass2TestDlg::ParseByteField(text.toStdString())), value);
}

// The directory is new and the settings file does not exist, so the values shown are the dialog's
// own defaults.
void DialogsTest::SetupOnAFreshFileShowsTheDefaults() {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    CRs232SetupDlg dialog(path, QStringLiteral("Setup ALDL Port"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup ALDL Port"));
    QCOMPARE(Control<QComboBox>(dialog, "port")->currentText(), QStringLiteral("Com2"));
    QVERIFY(Control<QRadioButton>(dialog, "parityNone")->isChecked());
    for (const char* other : {"parityEven", "parityOdd", "parityMark", "paritySpace"}) {
        QVERIFY2(!Control<QRadioButton>(dialog, other)->isChecked(), other);
    }
    QCOMPARE(Control<QComboBox>(dialog, "byteSize")->currentText(), QStringLiteral("8"));
    QCOMPARE(Control<QComboBox>(dialog, "stopBits")->currentText(), QStringLiteral("1"));
    QCOMPARE(Control<QLineEdit>(dialog, "baud")->text(), QStringLiteral("8192"));
    QVERIFY(!Control<QCheckBox>(dialog, "dtrHighOnStartup")->isChecked());
    // Looking at the settings must not create the file; only OK writes.
    QVERIFY2(!std::filesystem::exists(path), "opening the dialog wrote the file");

    // Without a title argument the dialog falls back to a general one.
    CRs232SetupDlg untitled(path);
    QCOMPARE(untitled.windowTitle(), QStringLiteral("Setup Rs232 Port"));
}

// The Protocol entry of the file decides which section is read and written, not the window title:
// the dialog opened at the end has no title argument and still shows the Kw2000 values. The Aldl
// section is there to show that a save leaves it alone.
void DialogsTest::SetupOkWritesTheSelectedProtocolsSection() {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    test_support::WriteText(path, "[Protocol]\r\nProtocol=Kw2000\r\n[Aldl]\r\nPort=Com1\r\n");
    {
        CRs232SetupDlg dialog(path, QStringLiteral("Setup KW2000 Port"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Control<QComboBox>(dialog, "port")->setCurrentText(QStringLiteral("Com4"));
        QTest::mouseClick(Control<QRadioButton>(dialog, "parityOdd"), Qt::LeftButton);
        Control<QComboBox>(dialog, "byteSize")->setCurrentText(QStringLiteral("7"));
        Control<QComboBox>(dialog, "stopBits")->setCurrentText(QStringLiteral("1.5"));
        QLineEdit* baud = Control<QLineEdit>(dialog, "baud");
        // The field opens with a baud rate in it, which would otherwise be joined to the typed
        // one.
        baud->clear();
        QTest::keyClicks(baud, QStringLiteral("9600"));
        QTest::mouseClick(Control<QCheckBox>(dialog, "dtrHighOnStartup"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, "ok"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    const platform::ProfileFile file(path);
    QCOMPARE(file.GetString("Kw2000", "Port", "", 80), std::string("Com4"));
    // The file holds the parity as a lower-case word, not as the name of the button.
    QCOMPARE(file.GetString("Kw2000", "Parity", "", 80), std::string("odd"));
    QCOMPARE(file.GetString("Kw2000", "ByteSize", "", 80), std::string("7"));
    // The stop bits are stored without the point: 1.5 in the list is 15 in the file, and the
    // dialog opened below turns 15 back into 1.5.
    QCOMPARE(file.GetString("Kw2000", "StopBits", "", 80), std::string("15"));
    QCOMPARE(file.GetString("Kw2000", "Baud", "", 80), std::string("9600"));
    QCOMPARE(file.GetString("Kw2000", "DTR High At Startup", "", 80), std::string("1"));
    QCOMPARE(file.GetString("Aldl", "Port", "", 80), std::string("Com1"));  // another protocol's

    // Opened again, the dialog shows what was stored.
    CRs232SetupDlg again(path);
    QCOMPARE(Control<QComboBox>(again, "port")->currentText(), QStringLiteral("Com4"));
    QVERIFY(Control<QRadioButton>(again, "parityOdd")->isChecked());
    QCOMPARE(Control<QComboBox>(again, "byteSize")->currentText(), QStringLiteral("7"));
    QCOMPARE(Control<QComboBox>(again, "stopBits")->currentText(), QStringLiteral("1.5"));
    QCOMPARE(Control<QLineEdit>(again, "baud")->text(), QStringLiteral("9600"));
    QVERIFY(Control<QCheckBox>(again, "dtrHighOnStartup")->isChecked());
}

void DialogsTest::SetupCancelLeavesTheFileUntouched() {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    // The comment, the lower-case section and key, the blank line and the line without a key are
    // details that rewriting the file could drop or change.
    const std::string before =
        "; kept as it is\r\n[Protocol]\r\nProtocol=Aldl\r\n[aldl]\r\nport=Com3\r\nBaud=10400\r\n\r\nother "
        "line\r\n";
    test_support::WriteText(path, before);
    // The time is compared as well as the text, because writing back the same bytes would leave
    // the text alike.
    const auto modified = std::filesystem::last_write_time(path);

    CRs232SetupDlg dialog(path, QStringLiteral("Setup ALDL Port"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The file spells these names [aldl] and port, so reading them has to ignore case.
    QCOMPARE(Control<QComboBox>(dialog, "port")->currentText(), QStringLiteral("Com3"));
    QCOMPARE(Control<QLineEdit>(dialog, "baud")->text(), QStringLiteral("10400"));
    // Three settings are changed before Cancel, so that a save would have something to write. The
    // baud field is not cleared, as any edit will do.
    Control<QComboBox>(dialog, "port")->setCurrentText(QStringLiteral("Com1"));
    QTest::mouseClick(Control<QRadioButton>(dialog, "paritySpace"), Qt::LeftButton);
    QTest::keyClicks(Control<QLineEdit>(dialog, "baud"), QStringLiteral("99"));
    QTest::mouseClick(Control<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    QCOMPARE(test_support::ReadText(path), before);
    QVERIFY(std::filesystem::last_write_time(path) == modified);
}

// Three kinds of odd input have three outcomes: an unlisted byte size survives OK, an unlisted
// stop bits value is replaced by 1, and baud text is cut down to its leading number. The file
// names no protocol, and the dialog then works on the Aldl section.
void DialogsTest::SetupKeepsAByteSizeThatIsNotListedAndReadsBaudAsANumber() {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    test_support::WriteText(path, "[Aldl]\r\nByteSize=9\r\nStopBits=3\r\n");
    CRs232SetupDlg dialog(path);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // No entry is selected for 9, yet OK writes 9 back. A save that took the byte size only from
    // the selected entry would lose it.
    QCOMPARE(Control<QComboBox>(dialog, "byteSize")->currentIndex(), -1);
    QCOMPARE(Control<QComboBox>(dialog, "stopBits")->currentText(), QStringLiteral("1"));
    QLineEdit* baud = Control<QLineEdit>(dialog, "baud");
    // Text without leading digits is stored as 0. setText puts it in without keystrokes, so a
    // filter on typing could not stop it.
    baud->setText(QStringLiteral("fast"));
    QTest::mouseClick(Control<QPushButton>(dialog, "ok"), Qt::LeftButton);

    const platform::ProfileFile file(path);
    QCOMPARE(file.GetString("Aldl", "ByteSize", "", 80), std::string("9"));
    QCOMPARE(file.GetString("Aldl", "StopBits", "", 80), std::string("1"));
    QCOMPARE(file.GetString("Aldl", "Baud", "", 80), std::string("0"));

    // Digits at the start count and the rest is dropped, so 19200 baud is stored as 19200.
    CRs232SetupDlg leading(path);
    Control<QLineEdit>(leading, "baud")->setText(QStringLiteral("19200 baud"));
    QTest::mouseClick(Control<QPushButton>(leading, "ok"), Qt::LeftButton);
    QCOMPARE(platform::ProfileFile(path).GetString("Aldl", "Baud", "", 80), std::string("19200"));
}

// The label follows the selected port at once, without OK. A port with an entry under Devices
// shows that entry; the others show the serial device numbered one lower, so Com1 is ttyS0 and
// Com2 is ttyS1.
void DialogsTest::SetupShowsTheDeviceOfEachPort() {
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    const std::string link = directory.File("link");
    test_support::WriteText(path, "[Devices]\r\nCom3=pty:" + link + "\r\n");
    CRs232SetupDlg dialog(path);
    QComboBox* port = Control<QComboBox>(dialog, "port");
    QLabel* device = Control<QLabel>(dialog, "portDevice");
    QCOMPARE(device->text(), QStringLiteral("/dev/ttyS1"));  // Com2 without a mapping
    port->setCurrentText(QStringLiteral("Com3"));
    QCOMPARE(device->text(), QString::fromStdString("pty:" + link));
    port->setCurrentText(QStringLiteral("Com1"));
    QCOMPARE(device->text(), QStringLiteral("/dev/ttyS0"));

    // The fourth argument is shown although the selected port has no entry in the file. The check
    // only asks that the label contains it, which leaves room for other words around it.
    CRs232SetupDlg overridden(path, QString(), nullptr, "pty:/somewhere/else");
    QVERIFY(
        Control<QLabel>(overridden, "portDevice")->text().contains(QStringLiteral("pty:/somewhere/else")));
}

// Pairs each parity word of the settings file with the object name of the button it checks; the
// word also names the row.
void DialogsTest::SetupTabEntersTheParityGroupAtItsCheckedButton_data() {
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("button");
    const char* const rows[][2] = {{"none", "parityNone"},
                                   {"even", "parityEven"},
                                   {"odd", "parityOdd"},
                                   {"mark", "parityMark"},
                                   {"space", "paritySpace"}};
    for (const auto& row : rows) {
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
}

// The parity is set through the file, so the dialog opens with the row's button already checked.
void DialogsTest::SetupTabEntersTheParityGroupAtItsCheckedButton() {
    QFETCH(QString, parity);
    QFETCH(QString, button);
    TempDirectory directory;
    const std::string path = directory.File("Tarvik.INI");
    test_support::WriteText(
        path, "[Protocol]\r\nProtocol=Aldl\r\n[Aldl]\r\nParity=" + parity.toStdString() + "\r\n");
    CRs232SetupDlg dialog(path, QStringLiteral("Setup ALDL Port"));
    dialog.show();
    // The arrow key step below reads QApplication::focusWidget, which is null while no window of
    // the program is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The group is one stop, in its place after the port, whichever button is checked.
    const QStringList chain = window_test::TabChain(dialog, Control<QWidget>(dialog, "dtrHighOnStartup"));
    // The row's button is the only parity button in the chain; a group that Tab walked through
    // button by button would add the other four.
    QCOMPARE(chain, QStringList({"dtrHighOnStartup", "port", button, "baud", "ok", "cancel", "byteSize",
                                 "stopBits"}));
    // Inside the group the arrow keys move the check, and Tab then stops at the new one.
    auto* checked = Control<QRadioButton>(dialog, button.toLatin1().constData());
    checked->setFocus(Qt::TabFocusReason);
    // The arrow needs a neighbour in its direction to move to, so paritySpace is sent up and the
    // other buttons down.
    QTest::keyClick(checked, button == QLatin1String("paritySpace") ? Qt::Key_Up : Qt::Key_Down);
    // The cast gives null when the focus has left the radio buttons, and the comparison with
    // checked catches a key that moved nothing.
    auto* moved = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    QVERIFY(moved != nullptr && moved != checked);
    QVERIFY(moved->isChecked());
    // Entry 0 is the port itself and entry 1 the stop after it. value() gives an empty string when
    // the chain is too short, so the comparison fails instead of reading past the end.
    QCOMPARE(window_test::TabChain(dialog, Control<QWidget>(dialog, "port")).value(1), moved->objectName());
}

// Covers the row signals, the two ways of reading a line, and the numbering after a clear.
void DialogsTest::LogModelAppendsInBatchesAndClears() {
    CIoLogModel model;
    // The spy counts only signals sent after it is made, so it has to come before the first
    // Append.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Append({"00:00:001  Wait For Connection...", "00:00:502  Connected"});
    model.Append({});
    model.Append({"00:01:000  [W] F0 56 F4 C6 "});
    QCOMPARE(inserted.count(), 2);  // one insertion a batch, none for an empty one
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("00:00:001  Wait For Connection..."));
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("00:00:502  Connected"));
    // Line gives the text just as it was appended, including the space at its end.
    QCOMPARE(model.Line(2), std::string("00:01:000  [W] F0 56 F4 C6 "));
    // Row 3 is one past the last of the three lines; asking for it gives an invalid value, not an
    // error.
    QVERIFY(!model.data(model.index(3)).isValid());
    // The text is given for display only: the edit role of a row that exists has no value.
    QVERIFY(!model.data(model.index(0), Qt::EditRole).isValid());

    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    // Row numbers start at 0 again after Clear, and the model takes new lines as before.
    model.Append({"again"});
    QCOMPARE(model.Line(0), std::string("again"));
}

// Supplies main, which creates the application object and runs the slots. The moc output is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
