/* Dorvane: the suite's instrumentation database. Connections (each with a port library, a transaction
 * library, a server address, a start-up flag, a description and a pool of devices, some of them
 * selected), named settings blocks, and the known server addresses.
 *
 * The database is the SQLite file named by DORVANE_DATABASE, else "dorvane/instruments.db" in the user's
 * data directory ($XDG_DATA_HOME, or ~/.local/share); it is created with its schema on first open.
 *
 * Every other call needs the database open: between DbOpen and DbClose. Opens in one process are
 * counted, and everything written from the outermost DbOpen to its DbClose is one transaction that the
 * outermost DbClose commits: a process that dies in between leaves the database as the last close left
 * it. An outermost open for writing (DORVANE_WRITE) takes the write lock at once: while another process
 * writes, it waits for it (a few seconds at most) and then fails. One for reading (DORVANE_READ) reads
 * the last commit without waiting for writers; a write made under it takes the write lock then, and
 * fails if another process has committed since the open began.
 *
 * Names (connections, devices, settings, addresses) are compared exactly, letter case included.
 * Indexes count from 0 in the order the entries were added. A read copies at most n bytes into buf,
 * its terminator included, cutting longer texts; it returns nonzero when there was something to read.
 * Other results are 1 done and 0 not done, or the count or size asked for (0 when there is none). */
#ifndef DORVANE_H
#define DORVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DORVANE_READ 0
#define DORVANE_WRITE 1

/* mode: DORVANE_READ or DORVANE_WRITE; it counts only for the outermost open. Nonzero when open. */
int32_t DbOpen(int32_t mode);
/* 1 when this close ended the outermost open and its transaction was committed, or when an inner open
 * was closed; 0 when nothing was open or the commit failed or was aborted (then nothing of it is
 * kept). */
int32_t DbClose(void);
/* While the database is open: everything written since the outermost open is dropped at its close,
 * which then returns 0. For a writer that finds half way that it cannot finish. */
int32_t DbAbort(void);
/* Why the last outermost DbOpen failed (empty after one that succeeded), cut to n bytes. */
int32_t DbGetLastError(char* buf, int32_t n);

int32_t GetConnectionCount(void);
int32_t GetConnectionName(int32_t index, char* buf, int32_t n);
/* Adds the connection, or when it exists sets its two libraries and keeps everything else. A new
 * connection has no server address, start-up 0, an empty description and no devices. */
int32_t AddConnection(const char* connection, const char* portLibrary, const char* transactionLibrary);
/* Removes the connection with its devices. */
int32_t DeleteConnection(const char* connection);

int32_t GetDescriptionLength(const char* connection);
int32_t GetDescription(const char* connection, char* buf, int32_t n);
int32_t SetDescription(const char* connection, const char* text);
int32_t GetStartup(const char* connection);
int32_t SetStartup(const char* connection, int32_t flag);
int32_t GetServerAddress(const char* connection, char* buf, int32_t n);
int32_t SetServerAddress(const char* connection, const char* text);
int32_t GetTransactionLibrary(const char* connection, char* buf, int32_t n);
int32_t GetPortLibrary(const char* connection, char* buf, int32_t n);

/* Selected devices, in pool order. */
int32_t GetSelectedDeviceCount(const char* connection);
int32_t GetSelectedDevice(const char* connection, int32_t index, char* buf, int32_t n);
/* The device must be in the connection's pool. */
int32_t SelectDevice(const char* connection, const char* device);
int32_t UnselectDevice(const char* connection, const char* device);

/* The device pool. */
int32_t GetDeviceCount(const char* connection);
int32_t GetDevice(const char* connection, int32_t index, char* buf, int32_t n);
/* Adds the device, not selected, with its settings block; a device already in the pool gets the new
 * settings and keeps its place and selection. */
int32_t AddDevice(const char* connection, const char* device, const void* data, int32_t size);
int32_t DeleteDevice(const char* connection, const char* device);
int32_t GetDeviceSettingsSize(const char* connection, const char* device);
/* Copies at most size bytes of the settings into data; returns the number copied. */
int32_t ReadDeviceSettings(const char* connection, const char* device, void* data, int32_t size);
int32_t WriteDeviceSettings(const char* connection, const char* device, const void* data, int32_t size);

/* Named settings blocks (opaque bytes). */
int32_t GetSettingsCount(void);
int32_t GetSettingsName(int32_t index, char* buf, int32_t n);
int32_t DeleteSettings(const char* name);
int32_t GetSettingsSize(const char* name);
/* Copies at most size bytes into data; returns the number copied. */
int32_t ReadSettings(const char* name, void* data, int32_t size);
/* Replaces the block of that name, or adds it after the others. */
int32_t WriteSettings(const char* name, const void* data, int32_t size);

/* Known server addresses. Adding one that is there already changes nothing and succeeds. */
int32_t GetAddressCount(void);
int32_t GetAddress(int32_t index, char* buf, int32_t n);
int32_t AddAddress(const char* text);
int32_t DeleteAddress(const char* text);

#ifdef __cplusplus
}
#endif

#endif
