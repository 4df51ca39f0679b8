#pragma once
// Dialog tests: a widgets application on whatever platform QT_QPA_PLATFORM names (offscreen in the
// test runs), a database of the test's own, message boxes recorded instead of shown, and modal dialogs
// answered by the steps a test queues.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "connect/tests/ConnectFixture.h"

// Qt texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace connect_test {

struct Message {
    std::string text;
    QMessageBox::Icon icon;
};

// A device as the database holds it.
struct StoredDevice {
    std::string id;
    bool selected;
    std::string settings;
    bool operator==(const StoredDevice&) const = default;
};

// A connection as the database holds it.
struct StoredConnection {
    std::string transactionLibrary;
    std::string portLibrary;
    std::string serverAddress;
    std::string description;
    int32_t startup = 0;
    std::vector<StoredDevice> devices;
};

using Step = std::function<void(QDialog&)>;

class DialogFixture : public ConnectFixture {
protected:
    DialogFixture();
    ~DialogFixture() override;
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // The next modal dialog gets this step.
    void Then(Step step) { m_steps.push_back(std::move(step)); }
    // Steps for the entry dialogs: type into the edit and press OK, or press Cancel.
    static Step Enter(const std::string& text);
    static Step Press(int id);
    size_t PendingSteps() const { return m_steps.size(); }

    const std::vector<Message>& Messages() const { return m_messages; }
    std::vector<std::string> MessageTexts() const;

    // Database reads, each in its own open and close.
    std::map<std::string, StoredConnection> StoredConnections() const;
    std::vector<std::string> StoredAddresses() const;
    std::map<std::string, std::string> StoredSettings() const;
    void WriteDeviceSettingsText(const std::string& connection, const std::string& device,
                                 const std::string& text);

private:
    std::deque<Step> m_steps;
    std::vector<Message> m_messages;
};

// Controls by their IDs.
template <typename Control>
Control* Find(QWidget& dialog, int id) {
    return dialog.findChild<Control*>(QString("id%1").arg(id));
}
void Click(QWidget& dialog, int id);
bool Enabled(QWidget& dialog, int id);

}  // namespace connect_test
