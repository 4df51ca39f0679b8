// A sample port library: its setup dialog chooses the serial line and its speed, kept in the
// database as the settings block "<library> Port".
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <vector>

#include "dorvane.h"
#include "suite/samples/SampleSettings.h"

extern "C" void PortDllSetupDialog(void);

namespace {

// Used when the block holds no "Baud" key. It has to lie within the spin box's range, or setValue
// would move it to the nearest end.
constexpr int kDefaultBaud = 8192;

// Must be called while the database is open. The size is asked for first, and a negative or zero
// answer gives an empty block without a read; the block is then resized to the length ReadSettings
// returns.
std::vector<char> ReadBlock(const std::string& name) {
    std::vector<char> block(static_cast<size_t>(std::max(GetSettingsSize(name.c_str()), 0)));
    if (!block.empty()) {
        block.resize(static_cast<size_t>(
            ReadSettings(name.c_str(), block.data(), static_cast<int32_t>(block.size()))));
    }
    return block;
}

}  // namespace

extern "C" void PortDllSetupDialog(void) {
    // Widgets need a QApplication, and the cast is null when there is none or only a plain core
    // application. It is tested before the database is opened, so an early return leaves nothing
    // to close.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || DbOpen(0) == 0) {
        return;
    }
    // The function's own address makes dladdr find this library. Loaded as "libDemo.so" it is
    // "Demo" and its block "Demo Port"; "PORT" stands in when no name can be found.
    const std::string library = samples::OwnName(reinterpret_cast<const void*>(&PortDllSetupDialog), "PORT");
    const std::string blockName = library + " Port";
    samples::Settings settings = samples::ParseSettings(ReadBlock(blockName));
    // The settings are a copy by now, so the database need not stay open while the dialog waits
    // for the user.
    DbClose();

    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("SamplePortSetup");
    dialog.setWindowTitle(QString::fromStdString(library) + " Port Settings");
    auto* line = new QComboBox(&dialog);
    line->setObjectName("line");
    line->addItems({"Com1", "Com2", "Com3", "Com4"});
    if (settings.count("Line") != 0) {
        // The box is not editable, so a stored name that is not in the list changes nothing and
        // the first entry stays chosen.
        line->setCurrentText(QString::fromStdString(settings["Line"]));
    }
    auto* baud = new QSpinBox(&dialog);
    baud->setObjectName("baud");
    baud->setRange(300, 115200);
    // Comes after setRange, because a spin box starts with the range 0 to 99 and would cut the
    // value to that. Text that is no number reads as 0 and is raised to 300.
    baud->setValue(settings.count("Baud") != 0 ? std::atoi(settings["Baud"].c_str()) : kDefaultBaud);
    auto* form = new QFormLayout;
    form->addRow("&Line:", line);
    form->addRow("&Baud rate:", baud);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Only these two keys are replaced; any others read from the block are written back with them.
    settings["Line"] = line->currentText().toStdString();
    settings["Baud"] = std::to_string(baud->value());
    const std::string text = samples::FormatSettings(settings);
    if (DbOpen(DORVANE_WRITE) != 0) {
        WriteSettings(blockName.c_str(), text.data(), static_cast<int32_t>(text.size()));
        DbClose();
    }
}
