// A sample transaction library: its setup dialog edits one device's response time-out and logging,
// kept in the database as that device's settings.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <vector>

#include "dorvane.h"
#include "suite/samples/SampleSettings.h"

extern "C" int32_t TransactionDllSetupDialog(const char* connection, const char* device);

namespace {

constexpr int kDefaultTimeoutMs = 100;

// The database must be open. An empty or negative size skips the read, and the parser turns the
// empty block into an empty map, so the dialog starts from its defaults.
std::vector<char> ReadBlock(const char* connection, const char* device) {
    std::vector<char> block(static_cast<size_t>(std::max(GetDeviceSettingsSize(connection, device), 0)));
    if (!block.empty()) {
        block.resize(static_cast<size_t>(
            ReadDeviceSettings(connection, device, block.data(), static_cast<int32_t>(block.size()))));
    }
    return block;
}

}  // namespace

// 1 when the device's settings were written, 0 when nothing was done.
extern "C" int32_t TransactionDllSetupDialog(const char* connection, const char* device) {
    // DbOpen stands last, so it runs only when the dialog can be shown, and a return from here
    // never leaves the database open.
    if (connection == nullptr || device == nullptr ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || DbOpen(0) == 0) {
        return 0;
    }
    samples::Settings settings = samples::ParseSettings(ReadBlock(connection, device));
    // Closed during the dialog and opened again for writing only after Ok, so Cancel ends with
    // nothing left to close.
    DbClose();

    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("SampleDeviceSetup");
    // The device fills %1 and the connection %2, the reverse of the parameter order. Both are put
    // in by one arg call, so a "%2" within a device name is not replaced in turn.
    dialog.setWindowTitle(QString("Device %1 of %2").arg(device, connection));
    auto* timeout = new QSpinBox(&dialog);
    timeout->setObjectName("timeout");
    timeout->setRange(10, 10000);
    timeout->setSuffix(" ms");
    // The range must be set before this, as the value is held to it: a stored "5" shows as 10. A
    // missing key gives the default instead.
    timeout->setValue(settings.count("Timeout") != 0 ? std::atoi(settings["Timeout"].c_str())
                                                     : kDefaultTimeoutMs);
    auto* log = new QCheckBox("&Log every message", &dialog);
    log->setObjectName("log");
    // Looking up a missing key adds it with an empty value, which leaves the box unticked. That
    // does no harm to the stored block, as "Log" is set anew before writing. Only exactly "1"
    // ticks the box.
    log->setChecked(settings["Log"] == "1");
    auto* form = new QFormLayout;
    form->addRow("&Response time-out:", timeout);
    form->addRow(log);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    // The map still holds the other keys that were read, so they survive the rewrite of the whole
    // block.
    settings["Timeout"] = std::to_string(timeout->value());
    settings["Log"] = log->isChecked() ? "1" : "0";
    const std::string text = samples::FormatSettings(settings);
    if (DbOpen(DORVANE_WRITE) == 0) {
        return 0;
    }
    const int32_t written =
        WriteDeviceSettings(connection, device, text.data(), static_cast<int32_t>(text.size()));
    // DbClose comes first in the condition so that it runs even after a failed write; the other
    // way round, the short circuit would skip it and leave the database open. A failed close
    // counts as a failure too.
    return DbClose() != 0 && written != 0 ? 1 : 0;
}
