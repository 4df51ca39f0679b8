/* The public header compiles as C, its record layout assertions included, and declares every export
 * with the types callers rely on: the initialisations below fail to compile when a declaration changes. */
#include "connect.h"

typedef int32_t (*Plain)(void);
typedef int32_t (*List)(uint16_t*, ConnectionRecord*, int32_t*);
typedef int32_t (*Word)(int32_t);

int ConnectHeaderCheck(void) {
    const Plain plain[] = {ShowPrivateConnection, ModifyPrivateConnection, ConnectSetupConnections,
                           GetConnectionMode, IsConnected};
    const List lists[] = {GetInstrumentConnections, SAGetInstrumentConnections};
    const Word words[] = {SetConnectionMode, SetConnectStatus};
    int32_t (*set)(uint16_t) = SetInstrumentConnections;
    int32_t (*byName)(const char*, ConnectionRecord*) = GetInstrumentConnectionByName;
    int32_t (*byDefault)(ConnectionRecord*) = GetInstrumentDefaultConnection;
    int32_t (*devices)(DeviceListRecord*) = GetInstrumentDeviceList;
    int32_t (*resolve)(uint32_t, const char* const*, uint32_t, const char* const*, uint16_t*,
                       ConnectionRecord*, const uint16_t*, const ConnectionRecord*, const char*, const char*,
                       ConnectionChangedFunction, ConnectionsCopiedFunction, void*) = ResolveConnections;
    int count = (set != 0) + (byName != 0) + (byDefault != 0) + (devices != 0) + (resolve != 0);
    unsigned i;
    for (i = 0; i < sizeof plain / sizeof plain[0]; ++i) {
        count += plain[i] != 0;
    }
    for (i = 0; i < sizeof lists / sizeof lists[0]; ++i) {
        count += lists[i] != 0;
    }
    for (i = 0; i < sizeof words / sizeof words[0]; ++i) {
        count += words[i] != 0;
    }
    return count;
}
