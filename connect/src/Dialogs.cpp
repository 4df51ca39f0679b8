// The dialogs' entry points. The Connection Setup and Connection Mismatch dialogs are not built yet:
// until they are, neither is shown and both end as cancelled.
#include "connect/src/Dialogs.h"

namespace connect::dialogs {

bool RunConnectionSetup() {
    return false;
}

int32_t RunConnectionMismatch(const ResolveArguments& /*arguments*/) {
    return 0;
}

}  // namespace connect::dialogs
