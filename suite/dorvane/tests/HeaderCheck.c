/* The public header compiles as C and declares every export with the types callers rely on: the
 * initialisations below fail to compile when a declaration changes. */
#include "dorvane.h"

/* Each typedef stands for one signature shared by several exports, so an export whose declaration
   changes no longer fits the table it is listed in. */
typedef int32_t (*Count)(void);
typedef int32_t (*IndexRead)(int32_t, char*, int32_t);
typedef int32_t (*ConnectionRead)(const char*, char*, int32_t);
typedef int32_t (*ConnectionText)(const char*, const char*);
typedef int32_t (*Name)(const char*);
typedef int32_t (*DeviceIndexRead)(const char*, int32_t, char*, int32_t);
/* The block pointer is const here because these calls take the caller's data; the read call
   further down takes a plain void* and so needs a pointer type of its own. */
typedef int32_t (*DeviceBlock)(const char*, const char*, const void*, int32_t);

/* Returns how many of the listed exports have a non-null address. The tables hold 5 + 3 + 4 + 6 +
   9 + 2 + 2 = 31 and the single pointers add 7, so the full result is 38. An export added to a
   table or as a pointer raises that number. */
int DorvaneHeaderCheck(void) {
    int32_t (*open)(int32_t) = DbOpen;
    const Count counts[] = {DbClose, DbAbort, GetConnectionCount, GetSettingsCount, GetAddressCount};
    int32_t (*lastError)(char*, int32_t) = DbGetLastError;
    const IndexRead indexReads[] = {GetConnectionName, GetSettingsName, GetAddress};
    int32_t (*add)(const char*, const char*, const char*) = AddConnection;
    const ConnectionRead reads[] = {GetDescription, GetServerAddress, GetTransactionLibrary, GetPortLibrary};
    const ConnectionText texts[] = {SetDescription, SetServerAddress, SelectDevice,
                                    UnselectDevice, DeleteDevice,     GetDeviceSettingsSize};
    const Name names[] = {DeleteConnection,       GetDescriptionLength, GetStartup,
                          GetSelectedDeviceCount, GetDeviceCount,       DeleteSettings,
                          GetSettingsSize,        AddAddress,           DeleteAddress};
    int32_t (*startup)(const char*, int32_t) = SetStartup;
    const DeviceIndexRead deviceReads[] = {GetSelectedDevice, GetDevice};
    const DeviceBlock blocks[] = {AddDevice, WriteDeviceSettings};
    int32_t (*readDevice)(const char*, const char*, void*, int32_t) = ReadDeviceSettings;
    int32_t (*readSettings)(const char*, void*, int32_t) = ReadSettings;
    int32_t (*writeSettings)(const char*, const void*, int32_t) = WriteSettings;
    /* Signatures that only one export has are counted here, since they have no table to loop over. */
    int count = (open != 0) + (lastError != 0) + (add != 0) + (startup != 0) + (readDevice != 0) + (readSettings != 0) +
                (writeSettings != 0);
    unsigned i;
/* The element count comes from sizeof, so the argument must be a real array and not a pointer. The
   macro expands to a whole for statement, which is why its uses carry no semicolon, and it relies
   on i and count being in scope. */
#define COUNT(table)                                       \
    for (i = 0; i < sizeof table / sizeof table[0]; ++i) { \
        count += table[i] != 0;                            \
    }
    COUNT(counts)
    COUNT(indexReads)
    COUNT(reads)
    COUNT(texts)
    COUNT(names)
    COUNT(deviceReads)
    COUNT(blocks)
    return count;
}
