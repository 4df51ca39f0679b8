/* connect: the suite's instrument connections. A connection is a named route from the PC to an
 * instrument (server address, transaction library, port library, a pool of device IDs and the ones
 * selected); the connections live in the instrumentation database, the products of the current project
 * name the "connection.device" they use.
 *
 * Texts are zero-terminated; every text field of a record is CONNECT_TEXT_SIZE bytes and is always
 * terminated, longer texts being cut to fit. Results are 1/0 or record counts. Nothing is kept between
 * calls but the two shared words (GetConnectionMode, IsConnected), which every process that loads the
 * library shares. */
#ifndef CONNECT_H
#define CONNECT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONNECT_TEXT_SIZE 260
/* How many records GetInstrumentConnections and SAGetInstrumentConnections fill at most. */
#define CONNECT_RECORD_CAPACITY 16

typedef struct ConnectionRecord {
    char name[CONNECT_TEXT_SIZE];          /* "connection.device", or "connection." for a whole connection */
    char serverAddress[CONNECT_TEXT_SIZE]; /* dotted decimal */
    char transactionLibrary[CONNECT_TEXT_SIZE]; /* e.g. "VYX.DLL" */
    char portLibrary[CONNECT_TEXT_SIZE];
    char productTextA[CONNECT_TEXT_SIZE];
    char productTextB[CONNECT_TEXT_SIZE];
    char productTextC[CONNECT_TEXT_SIZE];
} ConnectionRecord;

typedef struct DeviceListRecord {
    char connection[CONNECT_TEXT_SIZE];
    char device[CONNECT_TEXT_SIZE];
} DeviceListRecord;

#ifdef __cplusplus
#define CONNECT_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define CONNECT_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
CONNECT_STATIC_ASSERT(sizeof(ConnectionRecord) == 1820, "ConnectionRecord is 1820 bytes");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, serverAddress) == 260, "server address at 260");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, transactionLibrary) == 520, "transaction library at 520");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, portLibrary) == 780, "port library at 780");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, productTextA) == 1040, "product text A at 1040");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, productTextB) == 1300, "product text B at 1300");
CONNECT_STATIC_ASSERT(offsetof(ConnectionRecord, productTextC) == 1560, "product text C at 1560");
CONNECT_STATIC_ASSERT(sizeof(DeviceListRecord) == 520, "DeviceListRecord is 520 bytes");
CONNECT_STATIC_ASSERT(offsetof(DeviceListRecord, device) == 260, "device ID at 260");
#undef CONNECT_STATIC_ASSERT

/* Callbacks of ResolveConnections: one source's mapping changed from oldName to newName; the output
 * records were copied. */
typedef void (*ConnectionChangedFunction)(const char* oldName, const char* newName, void* user);
typedef void (*ConnectionsCopiedFunction)(void* user);

/* Shows the Connection Setup dialog; 1 when it was closed with OK, else 0. A nonzero quiet flag returns
 * 1 at once, showing nothing and touching no database. */
int32_t SetInstrumentConnections(uint16_t quiet);

/* The records of the connections the current project's products use, at most CONNECT_RECORD_CAPACITY
 * (records must have room for that many). A whole (VYX) connection gives one record "connection."
 * however many products use it; any other gives "connection.device" per product. *flag is 1 when a
 * per-device record or two records or more were filled, else 0. Returns the number of records, which
 * is also stored in *count. Products naming an unknown connection or a device that is not selected are
 * reported to the project's error log and skipped. */
int32_t GetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag);
/* The record of "connection.device"; 1 when the connection's server address and libraries were read.
 * The product texts come from the first product using that name (empty when none does), except for a
 * VYX connection, whose product fields are left as they were. */
int32_t GetInstrumentConnectionByName(const char* name, ConnectionRecord* record);
/* The PC's own connection: "VYX", "127.0.0.1", "VYX.DLL", "ZUREZEZEZA.DLL"; the product fields are
 * left as they were. Returns 1. */
int32_t GetInstrumentDefaultConnection(ConnectionRecord* record);
/* Show the Connection Setup dialog; return 1 however it was closed. */
int32_t ShowPrivateConnection(void);
int32_t ModifyPrivateConnection(void);
int32_t ConnectSetupConnections(void);
/* Maps the connections named in a label or data file (sources) onto the ones that exist now (system),
 * asking the user when they do not match. 1 when nothing needed mapping or the mapping was applied,
 * 0 when cancelled. When outCount, outRecords, inCount and inRecords are all given, the input records
 * are copied to the output on success. */
int32_t ResolveConnections(uint32_t sourceCount, const char* const* sourceNames, uint32_t systemCount,
                           const char* const* systemNames, uint16_t* outCount, ConnectionRecord* outRecords,
                           const uint16_t* inCount, const ConnectionRecord* inRecords,
                           const char* sourceCaption, const char* systemCaption,
                           ConnectionChangedFunction changed, ConnectionsCopiedFunction copied, void* user);
/* One record per product whose device is usable; records must have room for one per product of the
 * project. Returns the number of records. */
int32_t GetInstrumentDeviceList(DeviceListRecord* records);
/* The records of all connections in the database, at most CONNECT_RECORD_CAPACITY; *flag is always 1.
 * Returns the number of records, also stored in *count. */
int32_t SAGetInstrumentConnections(uint16_t* count, ConnectionRecord* records, int32_t* flag);

/* The two words shared by every process that has the library loaded; 0 when the first one loads it.
 * The setters store their argument and return it. */
int32_t GetConnectionMode(void);
int32_t SetConnectionMode(int32_t mode);
int32_t IsConnected(void);
int32_t SetConnectStatus(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
