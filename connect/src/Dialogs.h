#pragma once
#include <cstdint>

#include "connect.h"

namespace connect::dialogs {

// The arguments of ResolveConnections, for the Connection Mismatch dialog.
struct ResolveArguments {
    uint32_t sourceCount;
    const char* const* sourceNames;
    uint32_t systemCount;
    const char* const* systemNames;
    uint16_t* outCount;
    ConnectionRecord* outRecords;
    const uint16_t* inCount;
    const ConnectionRecord* inRecords;
    const char* sourceCaption;
    const char* systemCaption;
    ConnectionChangedFunction changed;
    ConnectionsCopiedFunction copied;
    void* user;
};

// The Connection Setup dialog, modal: true when it was closed with OK.
bool RunConnectionSetup();
// The Connection Mismatch dialog: 1 when the mapping was applied (or nothing needed mapping), 0 when
// it was cancelled.
int32_t RunConnectionMismatch(const ResolveArguments& arguments);

}  // namespace connect::dialogs
