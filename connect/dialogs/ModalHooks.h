#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace connect::dialogs {

// Every modal wait of the dialogs goes through here: message boxes and the entry dialogs. A program
// sees real modal windows; a test installs hooks that answer them at once.

// Shows a plain message box with an OK button.
void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
// Runs the dialog modally; its result (QDialog::Accepted or Rejected, or what done() was given).
int RunModal(QDialog& dialog);

// Hooks for tests. A message hook gets every message instead of a box; a modal hook gets every dialog
// instead of the modal wait, works it (fills its controls, presses its buttons) and leaves its result
// there. An empty hook puts the real behaviour back.
using MessageHook = std::function<void(QWidget* parent, const QString& text, QMessageBox::Icon icon)>;
using ModalHook = std::function<void(QDialog& dialog)>;
void SetMessageHook(MessageHook hook);
void SetModalHook(ModalHook hook);

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace connect::dialogs
