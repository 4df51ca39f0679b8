#pragma once
#include <QDialog>
#include <QStringList>
#include <memory>

#include "connect/src/Dialogs.h"

namespace Ui {
class ConnectionMismatch;
}

namespace connect::dialogs {

// "Connection Mismatch": maps each connection named in a label or data file (source) onto one that
// exists now (system), by hand, by Fix It or by Force, and tells the caller through its callbacks.
//
// Keys are "Dummy." followed by a name filtered at mask 1, so that filtering a key at another mask
// works on the same connection and device.
class CConnectMismatchDlg : public QDialog {
public:
    explicit CConnectMismatchDlg(const ResolveArguments& arguments, QWidget* parent = nullptr);
    ~CConnectMismatchDlg() override;

    // Builds the lists. False when nothing needs resolving: the records are copied, nobody is called,
    // and the dialog is done with success without being seen.
    bool Initialise();

    const QStringList& SystemKeys() const { return m_systemKeys; }
    const QStringList& SourceKeys() const { return m_sourceKeys; }
    const QStringList& Mapping() const { return m_mapping; }

private:
    void UpdateButtons();
    void OnSystemChosen(int comboIndex);
    void OnApply();
    void OnFixIt();

    std::unique_ptr<Ui::ConnectionMismatch> m_ui;
    ResolveArguments m_arguments;
    QStringList m_systemKeys;
    QStringList m_sourceKeys;
    QStringList m_mapping;
};

}  // namespace connect::dialogs
