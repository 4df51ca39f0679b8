// The database's exported operations. Each takes the process's turn, works on the open database only,
// and catches whatever goes wrong inside: nothing is raised across the interface.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "dorvane.h"
#include "suite/dorvane/src/Database.h"
#include "suite/dorvane/src/Statement.h"

using dorvane::CDatabase;
using dorvane::CStatement;

namespace {

// Runs work(db) while the database is open; 0 when it is not, or when the work throws.
template <typename Work>
int32_t Guarded(Work work) {
    // The lookup of the instance needs no lock: C++ initialises a function-local static once, even
    // when several threads arrive together.
    CDatabase& database = CDatabase::Instance();
    try {
        // The lock spans the handle check and all of work, so a DbClose on another thread cannot
        // drop the connection in between. It is recursive, so work may call CDatabase methods that
        // lock again, as DbAbort does.
        const std::lock_guard lock(database.Mutex());
        sqlite3* db = database.Handle();
        return db == nullptr ? 0 : work(db);
    } catch (...) {
        return 0;
    }
}

// The text cut to fit n bytes with its terminator.
int32_t CopyText(std::string_view text, char* buf, int32_t n) {
    // n must be at least 1: with 0 the subtraction would wrap to a huge size, so callers refuse n
    // <= 0 first. For "ABCDEFGH" and n = 4 this takes min(8, 3) = 3 bytes and writes "ABC" plus
    // the terminator.
    const size_t length = std::min(text.size(), static_cast<size_t>(n) - 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (length > 0) {
        std::memcpy(buf, text.data(), length);
    }
    buf[length] = '\0';
    // Text that was cut still counts as read; the return value does not tell the caller that
    // something is missing.
    return 1;
}

// Returns the number of bytes copied, not the stored size: a 4-byte block read into 2 bytes gives
// 2. ReadBlob has already refused a negative size, which the cast would turn into a huge one.
int32_t CopyBytes(std::string_view bytes, void* data, int32_t size) {
    const size_t length = std::min(bytes.size(), static_cast<size_t>(size));
    if (length > 0) {
        std::memcpy(data, bytes.data(), length);
    }
    return static_cast<int32_t>(length);
}

// One text column of the first row of a query; bind binds its parameters.
template <typename Bind>
int32_t ReadText(const char* sql, Bind bind, char* buf, int32_t n) {
    // Refused before the next line writes through buf, which needs room for at least one byte.
    if (buf == nullptr || n <= 0) {
        return 0;
    }
    // Clearing first means that a closed database, an unknown name or a failed bind leaves an
    // empty string, not the buffer's old contents.
    buf[0] = '\0';
    return Guarded([&](sqlite3* db) -> int32_t {
        CStatement statement(db, sql);
        bind(statement);
        // The view points into memory owned by the statement, so the text is copied out here,
        // before the lambda ends and finalizes it. After a failed bind Step gives SQLITE_MISUSE,
        // which lands in the 0 branch.
        return statement.Step() == SQLITE_ROW ? CopyText(statement.ColumnText(0), buf, n) : 0;
    });
}

// One integer column of the first row of a query; 0 when there is no row.
template <typename Bind>
int32_t ReadInt(const char* sql, Bind bind) {
    return Guarded([&](sqlite3* db) -> int32_t {
        CStatement statement(db, sql);
        bind(statement);
        return statement.Step() == SQLITE_ROW ? static_cast<int32_t>(statement.ColumnInt(0)) : 0;
    });
}

// A statement that must change a row to count as done.
template <typename Bind>
int32_t Change(const char* sql, Bind bind) {
    return Guarded([&](sqlite3* db) -> int32_t {
        CStatement statement(db, sql);
        bind(statement);
        // SQLite counts the rows an UPDATE matches, so writing the value that is already there
        // still gives 1; only a missing row or an error gives 0.
        return statement.RunChanging() ? 1 : 0;
    });
}

// One blob column of the first row, copied into data.
template <typename Bind>
int32_t ReadBlob(const char* sql, Bind bind, void* data, int32_t size) {
    // A null pointer is accepted together with size 0; such a call copies nothing and returns 0.
    if (size < 0 || (data == nullptr && size > 0)) {
        return 0;
    }
    return Guarded([&](sqlite3* db) -> int32_t {
        CStatement statement(db, sql);
        bind(statement);
        return statement.Step() == SQLITE_ROW ? CopyBytes(statement.ColumnBlob(0), data, size) : 0;
    });
}

// For queries without placeholders, where there is nothing to bind.
const auto kNoParameters = [](CStatement&) {};

// Which connection a device statement is about, by name.
#define CONNECTION_ID "(SELECT id FROM connections WHERE name = ?)"

}  // namespace

extern "C" {

// Any mode other than DORVANE_WRITE opens for reading. The mode matters for the outermost open
// only; a nested one just raises the count. Each open that returns 1 needs its own DbClose.
int32_t DbOpen(int32_t mode) {
    try {
        return CDatabase::Instance().Open(mode == DORVANE_WRITE) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// An inner close returns 1 even after an abort. The outermost returns 1 only when the commit
// succeeded, and the database is closed afterwards either way. With nothing open the result is 0.
int32_t DbClose(void) {
    try {
        return CDatabase::Instance().Close() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Guarded supplies the 0 for a closed database. Later changes in the same transaction still run
// and can be read back, but the outermost close drops them too.
int32_t DbAbort(void) {
    return Guarded([](sqlite3*) -> int32_t {
        CDatabase::Instance().Abort();
        return 1;
    });
}

// Does not go through Guarded, because the message is wanted just when the open failed and there
// is no handle. Returns 1 only when there is a message; otherwise buf is made empty.
int32_t DbGetLastError(char* buf, int32_t n) {
    if (buf == nullptr || n <= 0) {
        return 0;
    }
    try {
        // LastError returns a reference to a string that Open clears and rewrites, so the lock is
        // kept until the copy is done.
        const std::lock_guard lock(CDatabase::Instance().Mutex());
        const std::string& error = CDatabase::Instance().LastError();
        CopyText(error, buf, n);
        return error.empty() ? 0 : 1;
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

// Connections.

int32_t GetConnectionCount(void) {
    return ReadInt("SELECT count(*) FROM connections", kNoParameters);
}

int32_t GetConnectionName(int32_t index, char* buf, int32_t n) {
    // SQLite treats a negative OFFSET as 0, so without this check index -1 would return the first
    // connection. Returning here leaves buf untouched, while an index past the end leaves it
    // empty.
    if (index < 0) {
        return 0;
    }
    return ReadText(
        "SELECT name FROM connections ORDER BY id LIMIT 1 OFFSET ?", [&](CStatement& s) { s.Int(index); },
        buf, n);
}

// A name that exists keeps its row, and with it its position, server address, startup flag and
// description; only the two libraries change. A null argument fails in binding, so nothing is
// written.
int32_t AddConnection(const char* connection, const char* portLibrary, const char* transactionLibrary) {
    return Change(
        "INSERT INTO connections (name, port_library, transaction_library) VALUES (?, ?, ?)"
        " ON CONFLICT (name) DO UPDATE SET port_library = excluded.port_library,"
        " transaction_library = excluded.transaction_library",
        [&](CStatement& s) { s.Text(connection).Text(portLibrary).Text(transactionLibrary); });
}

int32_t DeleteConnection(const char* connection) {
    return Guarded([&](sqlite3* db) -> int32_t {
        // Devices go first, while the subselect can still find the connection's id by name.
        CStatement devices(db, "DELETE FROM devices WHERE connection = " CONNECTION_ID);
        CStatement remove(db, "DELETE FROM connections WHERE name = ?");
        // A connection without devices is normal, so the first statement only has to run without
        // an error. Whether a connection was removed is decided by the second alone.
        return devices.Text(connection).Run() && remove.Text(connection).RunChanging() ? 1 : 0;
    });
}

// The cast makes length() count bytes; on text it would count characters. The terminator is not
// included, so a buffer for GetDescription needs one byte more than this result.
int32_t GetDescriptionLength(const char* connection) {
    return ReadInt("SELECT length(CAST(description AS BLOB)) FROM connections WHERE name = ?",
                   [&](CStatement& s) { s.Text(connection); });
}

int32_t GetDescription(const char* connection, char* buf, int32_t n) {
    return ReadText(
        "SELECT description FROM connections WHERE name = ?", [&](CStatement& s) { s.Text(connection); }, buf,
        n);
}

int32_t SetDescription(const char* connection, const char* text) {
    // Values are bound in the order of the placeholders, so the new text comes before the name,
    // the reverse of the parameter list.
    return Change("UPDATE connections SET description = ? WHERE name = ?",
                  [&](CStatement& s) { s.Text(text).Text(connection); });
}

// An unknown connection reads as 0, the same as one whose flag is 0.
int32_t GetStartup(const char* connection) {
    return ReadInt("SELECT startup FROM connections WHERE name = ?",
                   [&](CStatement& s) { s.Text(connection); });
}

int32_t SetStartup(const char* connection, int32_t flag) {
    return Change("UPDATE connections SET startup = ? WHERE name = ?",
                  [&](CStatement& s) { s.Int(flag).Text(connection); });
}

// A known connection without an address gives 1 and an empty string; an unknown one gives 0 and an
// empty string.
int32_t GetServerAddress(const char* connection, char* buf, int32_t n) {
    return ReadText(
        "SELECT server_address FROM connections WHERE name = ?", [&](CStatement& s) { s.Text(connection); },
        buf, n);
}

int32_t SetServerAddress(const char* connection, const char* text) {
    return Change("UPDATE connections SET server_address = ? WHERE name = ?",
                  [&](CStatement& s) { s.Text(text).Text(connection); });
}

int32_t GetTransactionLibrary(const char* connection, char* buf, int32_t n) {
    return ReadText(
        "SELECT transaction_library FROM connections WHERE name = ?",
        [&](CStatement& s) { s.Text(connection); }, buf, n);
}

int32_t GetPortLibrary(const char* connection, char* buf, int32_t n) {
    return ReadText(
        "SELECT port_library FROM connections WHERE name = ?", [&](CStatement& s) { s.Text(connection); },
        buf, n);
}

// Selected devices.

int32_t GetSelectedDeviceCount(const char* connection) {
    // For an unknown connection the subselect yields NULL, which equals nothing, so the count is 0
    // and not an error.
    return ReadInt("SELECT count(*) FROM devices WHERE selected AND connection = " CONNECTION_ID,
                   [&](CStatement& s) { s.Text(connection); });
}

int32_t GetSelectedDevice(const char* connection, int32_t index, char* buf, int32_t n) {
    if (index < 0) {
        return 0;
    }
    // The index counts selected devices only, in pool order. With a pool of F4, F5, F6 and F4 and
    // F6 selected, index 1 is F6.
    return ReadText(
        "SELECT device FROM devices WHERE selected AND connection = " CONNECTION_ID
        " ORDER BY id LIMIT 1 OFFSET ?",
        [&](CStatement& s) { s.Text(connection).Int(index); }, buf, n);
}

// Only a device already in the pool can be selected. Selecting one that is selected already also
// gives 1.
int32_t SelectDevice(const char* connection, const char* device) {
    return Change("UPDATE devices SET selected = 1 WHERE connection = " CONNECTION_ID " AND device = ?",
                  [&](CStatement& s) { s.Text(connection).Text(device); });
}

int32_t UnselectDevice(const char* connection, const char* device) {
    return Change("UPDATE devices SET selected = 0 WHERE connection = " CONNECTION_ID " AND device = ?",
                  [&](CStatement& s) { s.Text(connection).Text(device); });
}

// The device pool.

int32_t GetDeviceCount(const char* connection) {
    return ReadInt("SELECT count(*) FROM devices WHERE connection = " CONNECTION_ID,
                   [&](CStatement& s) { s.Text(connection); });
}

int32_t GetDevice(const char* connection, int32_t index, char* buf, int32_t n) {
    if (index < 0) {
        return 0;
    }
    return ReadText(
        "SELECT device FROM devices WHERE connection = " CONNECTION_ID " ORDER BY id LIMIT 1 OFFSET ?",
        [&](CStatement& s) { s.Text(connection).Int(index); }, buf, n);
}

int32_t AddDevice(const char* connection, const char* device, const void* data, int32_t size) {
    // Inserting from a SELECT means an unknown connection supplies no row and the result is 0. The
    // upsert keeps the row's id and selected flag. The WHERE clause also keeps SQLite from parsing
    // ON CONFLICT as the ON of a join.
    return Change(
        "INSERT INTO devices (connection, device, settings) SELECT id, ?, ? FROM connections WHERE name = ?"
        " ON CONFLICT (connection, device) DO UPDATE SET settings = excluded.settings",
        [&](CStatement& s) { s.Text(device).Blob(data, size).Text(connection); });
}

// Settings and selection live in the same row and go with it. Devices added later move down one
// index, which matters to a caller deleting while it walks the pool.
int32_t DeleteDevice(const char* connection, const char* device) {
    return Change("DELETE FROM devices WHERE connection = " CONNECTION_ID " AND device = ?",
                  [&](CStatement& s) { s.Text(connection).Text(device); });
}

// The size of an empty block and that of an unknown device are both 0.
int32_t GetDeviceSettingsSize(const char* connection, const char* device) {
    return ReadInt("SELECT length(settings) FROM devices WHERE connection = " CONNECTION_ID " AND device = ?",
                   [&](CStatement& s) { s.Text(connection).Text(device); });
}

int32_t ReadDeviceSettings(const char* connection, const char* device, void* data, int32_t size) {
    return ReadBlob(
        "SELECT settings FROM devices WHERE connection = " CONNECTION_ID " AND device = ?",
        [&](CStatement& s) { s.Text(connection).Text(device); }, data, size);
}

// Never creates a device: one that is not in the pool gives 0, where AddDevice would insert it.
int32_t WriteDeviceSettings(const char* connection, const char* device, const void* data, int32_t size) {
    return Change("UPDATE devices SET settings = ? WHERE connection = " CONNECTION_ID " AND device = ?",
                  [&](CStatement& s) { s.Blob(data, size).Text(connection).Text(device); });
}

// Named settings blocks.

int32_t GetSettingsCount(void) {
    return ReadInt("SELECT count(*) FROM settings", kNoParameters);
}

int32_t GetSettingsName(int32_t index, char* buf, int32_t n) {
    if (index < 0) {
        return 0;
    }
    return ReadText(
        "SELECT name FROM settings ORDER BY id LIMIT 1 OFFSET ?", [&](CStatement& s) { s.Int(index); }, buf,
        n);
}

int32_t DeleteSettings(const char* name) {
    return Change("DELETE FROM settings WHERE name = ?", [&](CStatement& s) { s.Text(name); });
}

int32_t GetSettingsSize(const char* name) {
    return ReadInt("SELECT length(data) FROM settings WHERE name = ?", [&](CStatement& s) { s.Text(name); });
}

int32_t ReadSettings(const char* name, void* data, int32_t size) {
    return ReadBlob(
        "SELECT data FROM settings WHERE name = ?", [&](CStatement& s) { s.Text(name); }, data, size);
}

int32_t WriteSettings(const char* name, const void* data, int32_t size) {
    // Updating in place keeps the row's id and so the block's index, which deleting and inserting
    // again would not guarantee.
    return Change(
        "INSERT INTO settings (name, data) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET data = "
        "excluded.data",
        [&](CStatement& s) { s.Text(name).Blob(data, size); });
}

// Server addresses.

int32_t GetAddressCount(void) {
    return ReadInt("SELECT count(*) FROM addresses", kNoParameters);
}

int32_t GetAddress(int32_t index, char* buf, int32_t n) {
    if (index < 0) {
        return 0;
    }
    return ReadText(
        "SELECT address FROM addresses ORDER BY id LIMIT 1 OFFSET ?", [&](CStatement& s) { s.Int(index); },
        buf, n);
}

int32_t AddAddress(const char* text) {
    return Guarded([&](sqlite3* db) -> int32_t {
        CStatement statement(db,
                             "INSERT INTO addresses (address) VALUES (?) ON CONFLICT (address) DO NOTHING");
        // Uses Run and not RunChanging, because an address already in the list changes no row and
        // still counts as done.
        return statement.Text(text).Run() ? 1 : 0;
    });
}

int32_t DeleteAddress(const char* text) {
    return Change("DELETE FROM addresses WHERE address = ?", [&](CStatement& s) { s.Text(text); });
}

}  // extern "C"
