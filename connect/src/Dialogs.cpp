// The dialogs' entry points for the exports.
#include "connect/src/Dialogs.h"

#include "connect/dialogs/ConnectMismatchDlg.h"
#include "connect/dialogs/ConnectSetupDlg.h"
#include "connect/dialogs/ModalHooks.h"

namespace connect::dialogs {

// A dialog that cannot initialise gives false, the same answer as one that was cancelled.
bool RunConnectionSetup() {
    CConnectSetupDlg dialog;
    if (!dialog.Initialise()) {
        return false;
    }
    return RunModal(dialog) == QDialog::Accepted;
}

// Here a false Initialise counts as success, 1, and no window is shown; only a dialog closed
// without acceptance gives 0.
int32_t RunConnectionMismatch(const ResolveArguments& arguments) {
    CConnectMismatchDlg dialog(arguments);
    if (!dialog.Initialise()) {
        return 1;
    }
    return RunModal(dialog) == QDialog::Accepted ? 1 : 0;
}

}  // namespace connect::dialogs
