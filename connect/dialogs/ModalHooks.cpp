/*
 * Sends message boxes and modal dialogs either to the real Qt windows or to an installed hook.
 * Each hook lives in a function-local static, made at its first use, and ShowMessage and RunModal
 * look at it on every call. The wait cursor pairs Qt's override push and pop.
 */
#include "connect/dialogs/ModalHooks.h"

#include <QApplication>
#include <QDialog>

namespace connect::dialogs {

namespace {

MessageHook& TheMessageHook() {
    static MessageHook hook;
    return hook;
}

ModalHook& TheModalHook() {
    static ModalHook hook;
    return hook;
}

}  // namespace

void SetMessageHook(MessageHook hook) {
    TheMessageHook() = std::move(hook);
}

void SetModalHook(ModalHook hook) {
    TheModalHook() = std::move(hook);
}

void ShowMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    if (TheMessageHook()) {
        TheMessageHook()(parent, text, icon);
        return;
    }
    const QString caption = parent != nullptr ? parent->window()->windowTitle() : QString("Connect");
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

int RunModal(QDialog& dialog) {
    if (TheModalHook()) {
        // A copy: the hook may install another one while it works.
        const ModalHook hook = TheModalHook();
        // Set first, so a hook that leaves without ending the dialog counts as a cancel.
        dialog.setResult(QDialog::Rejected);
        hook(dialog);
        return dialog.result();
    }
    return dialog.exec();
}

CWaitCursor::CWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace connect::dialogs
