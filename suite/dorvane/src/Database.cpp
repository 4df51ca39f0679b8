#include "suite/dorvane/src/Database.h"

#include <stdlib.h>

#include "platform/UserDataDirectory.h"
#include "suite/dorvane/src/Statement.h"

namespace dorvane {

namespace {

// Connections, their device pools, named settings blocks and server addresses. Entries keep the order
// they were added in through their row IDs.
constexpr const char* kSchema[] = {
    "CREATE TABLE connections ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " port_library TEXT NOT NULL DEFAULT '',"
    " transaction_library TEXT NOT NULL DEFAULT '',"
    " server_address TEXT NOT NULL DEFAULT '',"
    " startup INTEGER NOT NULL DEFAULT 0,"
    " description TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE devices ("
    " id INTEGER PRIMARY KEY,"
    " connection INTEGER NOT NULL REFERENCES connections(id) ON DELETE CASCADE,"
    " device TEXT NOT NULL,"
    " settings BLOB NOT NULL DEFAULT x'',"
    " selected INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (connection, device))",
    "CREATE TABLE settings ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " data BLOB NOT NULL DEFAULT x'')",
    "CREATE TABLE addresses ("
    " id INTEGER PRIMARY KEY,"
    " address TEXT NOT NULL UNIQUE)",
};

bool Execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int SchemaVersion(sqlite3* db) {
    CStatement version(db, "PRAGMA user_version");
    return version.Step() == SQLITE_ROW ? static_cast<int>(version.ColumnInt(0)) : -1;
}

// Inside the open transaction: a new file gets the schema; a file of a later schema is refused rather
// than misread.
bool PrepareSchema(sqlite3* db) {
    const int version = SchemaVersion(db);
    if (version == CDatabase::kSchemaVersion) {
        return true;
    }
    if (version != 0) {
        return false;
    }
    for (const char* statement : kSchema) {
        if (!Execute(db, statement)) {
            return false;
        }
    }
    return Execute(db, "PRAGMA user_version = 1");
}

static_assert(CDatabase::kSchemaVersion == 1, "the PRAGMA above writes the schema version");

}  // namespace

CDatabase& CDatabase::Instance() {
    static CDatabase database;
    return database;
}

std::string CDatabase::Path() {
    const char* named = getenv("DORVANE_DATABASE");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return platform::UserDataFile("dorvane", "instruments.db");
}

bool CDatabase::Open(bool writing) {
    const std::lock_guard lock(m_mutex);
    if (m_openCount > 0) {
        ++m_openCount;
        return true;
    }
    m_lastError.clear();
    if (!OpenOutermost(writing)) {
        m_lastError = m_db != nullptr ? sqlite3_errmsg(m_db) : "no database file";
        Discard();
        return false;
    }
    m_openCount = 1;
    m_aborted = false;
    return true;
}

bool CDatabase::OpenOutermost(bool writing) {
    const std::string path = Path();
    if (path.empty()) {
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    // Write-ahead logging: a commit is one append, and a transaction cut off by a dying process is
    // simply not in the file; readers see the last commit while a writer works. A writing open takes
    // the write lock at once, so two writers never find out half way that only one of them may write.
    // A file without the schema gets it, which needs the write lock too.
    if (sqlite3_busy_timeout(m_db, kBusyTimeoutMs) != SQLITE_OK ||
        !Execute(m_db, "PRAGMA journal_mode = WAL") || !Execute(m_db, "PRAGMA foreign_keys = ON")) {
        return false;
    }
    if (!writing) {
        if (!Execute(m_db, "BEGIN DEFERRED")) {
            return false;
        }
        const int version = SchemaVersion(m_db);
        if (version == kSchemaVersion) {
            return true;
        }
        if (version != 0 || !Execute(m_db, "ROLLBACK")) {
            return false;
        }
    }
    return Execute(m_db, "BEGIN IMMEDIATE") && PrepareSchema(m_db);
}

void CDatabase::Abort() {
    const std::lock_guard lock(m_mutex);
    if (m_openCount > 0) {
        m_aborted = true;
    }
}

bool CDatabase::Close() {
    const std::lock_guard lock(m_mutex);
    if (m_openCount == 0) {
        return false;
    }
    if (--m_openCount > 0) {
        return true;
    }
    const bool committed = !m_aborted && Execute(m_db, "COMMIT");
    Discard();
    return committed;
}

void CDatabase::Discard() {
    if (m_db != nullptr) {
        if (!sqlite3_get_autocommit(m_db)) {
            Execute(m_db, "ROLLBACK");
        }
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_openCount = 0;
    m_aborted = false;
}

}  // namespace dorvane
