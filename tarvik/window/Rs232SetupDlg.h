#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "tarvik/link/Rs232Settings.h"

namespace Ui {
class Rs232SetupDlg;
}

class QRadioButton;

namespace tarvik {

// The serial-line settings of the selected protocol: port, parity, byte size, stop bits, baud rate
// and the DTR level at start-up. It opens on the section that [Protocol] Protocol names (the main
// window sets it before), OK saves the record there, Cancel writes nothing. Beside the port box it
// shows the device that port name stands for on this machine (the [Devices] mapping).
class CRs232SetupDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kDefaultTitle = "Setup Rs232 Port";

    // An empty title gives "Setup Rs232 Port". lineOverride is the --line of this run, which every
    // port name leads to while it is given.
    CRs232SetupDlg(std::string settingsPath, const QString& title = QString(), QWidget* parent = nullptr,
                   std::string lineOverride = std::string());
    ~CRs232SetupDlg() override;

    const CRs232Settings& Settings() const { return m_settings; }

public slots:
    void accept() override;

private:
    void ShowDevice();
    QRadioButton* ParityButton(int index) const;

    std::unique_ptr<Ui::Rs232SetupDlg> m_ui;
    std::string m_settingsPath;
    std::string m_lineOverride;
    CRs232Settings m_settings;
};

}  // namespace tarvik
