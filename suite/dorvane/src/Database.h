#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace dorvane {

// The process's one connection to the database file, open from the outermost DbOpen to its DbClose
// and holding one transaction all that time. An outermost open for writing takes the write lock at
// once; one for reading begins deferred, so it neither waits for nor holds up a writer.
class CDatabase {
public:
    static CDatabase& Instance();

    // The schema version this library writes and reads (PRAGMA user_version).
    static constexpr int kSchemaVersion = 1;
    // How long an open waits while another process has the database open.
    static constexpr int kBusyTimeoutMs = 5000;

    bool Open(bool writing);
    bool Close();
    // Marks the open transaction as failed: the outermost close rolls it back instead of committing.
    void Abort();
    // Why the last outermost open failed, empty after one that succeeded.
    const std::string& LastError() const { return m_lastError; }

    // Held around every call, so threads of one process take turns.
    std::recursive_mutex& Mutex() { return m_mutex; }
    // The connection while the database is open, else nullptr.
    sqlite3* Handle() const { return m_openCount > 0 ? m_db : nullptr; }

    // The file: DORVANE_DATABASE, else the one in the user's data directory.
    static std::string Path();

private:
    bool OpenOutermost(bool writing);
    void Discard();

    std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    int m_openCount = 0;
    bool m_aborted = false;
    std::string m_lastError;
};

}  // namespace dorvane
