/*
 * Runs dialogs without a user and reads back what they stored. The suite setup creates the Qt
 * application and a name for the shared words; the constructor then installs two hooks, one
 * recording message boxes and one handing each modal dialog to the next queued step. Steps find
 * controls by ID and click them. The Stored functions open the database, copy its contents into
 * plain values and close it again. Those opens and closes pass through the call log too, so a test
 * that checks the log should do so before it reads the database.
 */
#include "connect/tests/DialogFixture.h"

#include <QApplication>
#include <QPushButton>
#include <cstdlib>

#include "connect/dialogs/ModalHooks.h"
#include "connect/tests/DorvaneCallLog.h"
#include "dorvane.h"
#include "platform/SharedWords.h"

namespace connect_test {

namespace {

// Setup and teardown are static and share the name through this function, which creates it on
// first use.
std::string& WordsName() {
    static std::string name;
    return name;
}

// The buffer starts empty and the return value is ignored, so a read that writes nothing gives an
// empty text.
std::string ReadConnectionText(int32_t (*read)(const char*, char*, int32_t), const std::string& c) {
    char buffer[CONNECT_TEXT_SIZE] = "";
    read(c.c_str(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace

void DialogFixture::SetUpTestSuite() {
    // Qt allows one application object per process, so a later suite reuses the first.
    // QApplication keeps references to argc and argv, which is why they are static; the object
    // itself is never deleted.
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "connect_dialog_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // The process ID keeps test programs running at the same time from sharing one set of words.
    WordsName() = "connect-dialog-test-" + std::to_string(getpid());
    setenv("CONNECT_SHARED_WORDS", WordsName().c_str(), 1);
}

void DialogFixture::TearDownTestSuite() {
    platform::SharedWords::RemoveName(WordsName());
}

DialogFixture::DialogFixture() {
    DorvaneCalls().clear();
    connect::dialogs::SetMessageHook([this](QWidget*, const QString& text, QMessageBox::Icon icon) {
        m_messages.push_back({text.toStdString(), icon});
    });
    // A dialog without a queued step fails the test and returns at once instead of waiting for
    // input.
    connect::dialogs::SetModalHook([this](QDialog& dialog) {
        if (m_steps.empty()) {
            ADD_FAILURE() << "a dialog no step was queued for: " << dialog.windowTitle().toStdString();
            return;
        }
        // The step leaves the queue before it runs, because it may open another dialog, and that
        // dialog must get the following step rather than this one again.
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(dialog);
    });
}

// The hooks hold this fixture's address, so they are removed before its members go. Steps left
// over mean that an expected dialog never opened, and they fail the test.
DialogFixture::~DialogFixture() {
    connect::dialogs::SetMessageHook({});
    connect::dialogs::SetModalHook({});
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " queued dialog steps were not used";
}

// Types into the first line edit found in the dialog, so it suits dialogs with a single one.
Step DialogFixture::Enter(const std::string& text) {
    return [text](QDialog& dialog) {
        QLineEdit* edit = dialog.findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << dialog.windowTitle().toStdString();
        edit->setText(QString::fromStdString(text));
        Click(dialog, 1);
    };
}

Step DialogFixture::Press(int id) {
    return [id](QDialog& dialog) { Click(dialog, id); };
}

std::vector<std::string> DialogFixture::MessageTexts() const {
    std::vector<std::string> texts;
    for (const Message& m : m_messages) {
        texts.push_back(m.text);
    }
    return texts;
}

std::map<std::string, StoredConnection> DialogFixture::StoredConnections() const {
    std::map<std::string, StoredConnection> connections;
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_NE(::DbOpen(DORVANE_WRITE), 0);
    for (int32_t i = 0; i < GetConnectionCount(); ++i) {
        char name[CONNECT_TEXT_SIZE] = "";
        GetConnectionName(i, name, sizeof name);
        StoredConnection& c = connections[name];
        c.transactionLibrary = ReadConnectionText(GetTransactionLibrary, name);
        c.portLibrary = ReadConnectionText(GetPortLibrary, name);
        c.serverAddress = ReadConnectionText(GetServerAddress, name);
        c.description = ReadConnectionText(GetDescription, name);
        c.startup = GetStartup(name);
        // Selected devices are collected first; the loop over the whole pool then marks a device
        // as selected if its exact name is among them.
        std::vector<std::string> selected;
        for (int32_t k = 0; k < GetSelectedDeviceCount(name); ++k) {
            char device[CONNECT_TEXT_SIZE] = "";
            GetSelectedDevice(name, k, device, sizeof device);
            selected.emplace_back(device);
        }
        for (int32_t k = 0; k < GetDeviceCount(name); ++k) {
            char device[CONNECT_TEXT_SIZE] = "";
            GetDevice(name, k, device, sizeof device);
            // The size is asked for first and the text is made that long, so settings containing
            // zero bytes come back whole.
            std::string settings(static_cast<size_t>(GetDeviceSettingsSize(name, device)), '\0');
            ReadDeviceSettings(name, device, settings.data(), static_cast<int32_t>(settings.size()));
            c.devices.push_back(
                {device, std::find(selected.begin(), selected.end(), device) != selected.end(), settings});
        }
    }
    ::DbClose();
    return connections;
}

std::vector<std::string> DialogFixture::StoredAddresses() const {
    std::vector<std::string> addresses;
    EXPECT_NE(::DbOpen(DORVANE_WRITE), 0);
    for (int32_t i = 0; i < GetAddressCount(); ++i) {
        char address[CONNECT_TEXT_SIZE] = "";
        GetAddress(i, address, sizeof address);
        addresses.emplace_back(address);
    }
    ::DbClose();
    return addresses;
}

std::map<std::string, std::string> DialogFixture::StoredSettings() const {
    std::map<std::string, std::string> blocks;
    EXPECT_NE(::DbOpen(DORVANE_WRITE), 0);
    for (int32_t i = 0; i < GetSettingsCount(); ++i) {
        char name[CONNECT_TEXT_SIZE] = "";
        GetSettingsName(i, name, sizeof name);
        std::string data(static_cast<size_t>(GetSettingsSize(name)), '\0');
        ReadSettings(name, data.data(), static_cast<int32_t>(data.size()));
        blocks[name] = data;
    }
    ::DbClose();
    return blocks;
}

// The text is stored by its length, without a terminator. It fails while writes are refused, since
// the call goes through the same wrapper.
void DialogFixture::WriteDeviceSettingsText(const std::string& connection, const std::string& device,
                                            const std::string& text) {
    ASSERT_NE(::DbOpen(DORVANE_WRITE), 0);
    ASSERT_EQ(::WriteDeviceSettings(connection.c_str(), device.c_str(), text.data(),
                                    static_cast<int32_t>(text.size())),
              1);
    ASSERT_EQ(::DbClose(), 1);
}

// Qt ignores a click on a disabled button, so without the check a test would go on as if the
// button had worked.
void Click(QWidget& dialog, int id) {
    QAbstractButton* button = Find<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    ASSERT_TRUE(button->isEnabled()) << "button " << id << " is disabled";
    button->click();
}

// A missing control fails the test and counts as disabled. A control inside a disabled parent
// counts as disabled as well.
bool Enabled(QWidget& dialog, int id) {
    QWidget* control = Find<QWidget>(dialog, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control != nullptr && control->isEnabled();
}

}  // namespace connect_test
