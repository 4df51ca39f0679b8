// The library's exported functions. Each catches whatever goes wrong inside it: nothing is raised
// across the interface, and a failure gives the export's failure value.
#include "connect.h"
#include "connect/src/ConnectApp.h"
#include "connect/src/ConnectionStore.h"
#include "connect/src/Dialogs.h"
#include "connect/src/Resolution.h"

using connect::CConnectApp;

namespace {

// Runs the work and turns any exception into the failure value, since callers across the C
// interface cannot catch one.
template <typename Work>
int32_t Guarded(int32_t failure, Work work) {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// Loading the library opens the shared words: they live while any process has it loaded.
const struct LoadTime {
    // Runs while the library is being loaded, where an escaping exception would end the process.
    // If the open throws, the words stay unopened and their first use tries again.
    LoadTime() {
        try {
            CConnectApp::Instance().OpenWords();
        } catch (...) {
        }
    }
} g_loadTime;

}  // namespace

extern "C" {

// A nonzero quiet asks for no dialog and counts as success.
int32_t SetInstrumentConnections(uint16_t quiet) {
    if (quiet != 0) {
        return 1;
    }
    return Guarded(0, [] {
        // The order matters: the dialog is a widget and must not be constructed until a
        // QApplication exists.
        return CConnectApp::EnsureWidgetsApplication() && connect::dialogs::RunConnectionSetup() ? 1 : 0;
    });
}

// Returns 1 whether the dialog was accepted, cancelled or could not be shown, so callers learn
// nothing of the outcome.
int32_t ConnectSetupConnections(void) {
    Guarded(0, [] {
        if (CConnectApp::EnsureWidgetsApplication()) {
            connect::dialogs::RunConnectionSetup();
        }
        return 1;
    });
    return 1;
}

int32_t ShowPrivateConnection(void) {
    return ConnectSetupConnections();
}

int32_t ModifyPrivateConnection(void) {
    return ConnectSetupConnections();
}

int32_t ResolveConnections(uint32_t sourceCount, const char* const* sourceNames, uint32_t systemCount,
                           const char* const* systemNames, uint16_t* outCount, ConnectionRecord* outRecords,
                           const uint16_t* inCount, const ConnectionRecord* inRecords,
                           const char* sourceCaption, const char* systemCaption,
                           ConnectionChangedFunction changed, ConnectionsCopiedFunction copied, void* user) {
    // Without both lists there is nothing to map.
    if (sourceCount == 0 || sourceNames == nullptr || systemCount == 0 || systemNames == nullptr) {
        // Counts as success, with the output count and records left untouched.
        return 1;
    }
    // Holds the caller's pointers, not copies, so they must stay valid until the call returns. The
    // values follow the order of the struct's fields.
    const connect::dialogs::ResolveArguments arguments{
        sourceCount, sourceNames,   systemCount,   systemNames, outCount, outRecords, inCount,
        inRecords,   sourceCaption, systemCaption, changed,     copied,   user};
    return Guarded(0, [&] {
        // The matching needs no window: only a mapping to be made by hand needs a display.
        if (!connect::BuildResolutionLists(arguments).AnyUnresolved()) {
            // The result is not looked at: a caller that gave no records still gets 1, as all
            // sources are matched.
            connect::CopyResolvedRecords(arguments);
            return 1;
        }
        // Without a usable display a mapping that needs a hand gives 0, the same as a cancel.
        return CConnectApp::EnsureWidgetsApplication() ? connect::dialogs::RunConnectionMismatch(arguments)
                                                       : 0;
    });
}

int32_t GetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag) {
    return Guarded(0, [&] { return connect::store::GetInstrumentConnections(count, records, flag); });
}

int32_t SAGetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag) {
    return Guarded(0, [&] { return connect::store::SAGetInstrumentConnections(count, records, flag); });
}

int32_t GetInstrumentConnectionByName(const char* name, ConnectionRecord* record) {
    return Guarded(0, [&] { return connect::store::GetInstrumentConnectionByName(name, record); });
}

// Returns 1 even for a null record, which is then simply not filled.
int32_t GetInstrumentDefaultConnection(ConnectionRecord* record) {
    Guarded(0, [&] {
        connect::store::GetInstrumentDefaultConnection(record);
        return 1;
    });
    return 1;
}

int32_t GetInstrumentDeviceList(DeviceListRecord* records) {
    return Guarded(0, [&] { return connect::store::GetInstrumentDeviceList(records); });
}

// A failure reads as 0, which cannot be told from a stored mode of 0.
int32_t GetConnectionMode(void) {
    return Guarded(0, [] { return CConnectApp::Instance().ConnectionMode(); });
}

// Gives back the mode passed in even when storing it failed.
int32_t SetConnectionMode(int32_t mode) {
    Guarded(0, [&] { return CConnectApp::Instance().SetConnectionMode(mode); });
    return mode;
}

// Returns the status word as it was stored, not reduced to 0 or 1.
int32_t IsConnected(void) {
    return Guarded(0, [] { return CConnectApp::Instance().ConnectStatus(); });
}

int32_t SetConnectStatus(int32_t status) {
    Guarded(0, [&] { return CConnectApp::Instance().SetConnectStatus(status); });
    return status;
}

}  // extern "C"
