/*
 * Wraps one SQLite prepared statement from compiling to finalizing. The binding calls fill
 * parameters in order and remember a failure instead of returning it, so they can be chained. Step
 * then refuses to run, and callers need to check only the final result. Columns may be read only
 * after Step has returned SQLITE_ROW.
 */
#include "suite/dorvane/src/Statement.h"

namespace dorvane {

CStatement::CStatement(sqlite3* db, const char* sql) : m_db(db) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

CStatement::~CStatement() {
    sqlite3_finalize(m_statement);
}

CStatement& CStatement::Text(const char* text) {
    if (m_statement == nullptr || text == nullptr ||
        sqlite3_bind_text(m_statement, m_next, text, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        m_bindFailed = true;
    }
    ++m_next;
    return *this;
}

CStatement& CStatement::Int(int64_t value) {
    if (m_statement == nullptr || sqlite3_bind_int64(m_statement, m_next, value) != SQLITE_OK) {
        m_bindFailed = true;
    }
    ++m_next;
    return *this;
}

CStatement& CStatement::Blob(const void* data, int32_t size) {
    // An empty block is stored as an empty blob, not as NULL (which a null pointer would bind).
    static const char kNothing = 0;
    if (size < 0 || (data == nullptr && size > 0)) {
        m_bindFailed = true;
    } else if (m_statement == nullptr || sqlite3_bind_blob(m_statement, m_next, size == 0 ? &kNothing : data,
                                                           size, SQLITE_TRANSIENT) != SQLITE_OK) {
        m_bindFailed = true;
    }
    ++m_next;
    return *this;
}

int CStatement::Step() {
    // Without this, a parameter whose bind failed would run as NULL.
    if (m_statement == nullptr || m_bindFailed) {
        return SQLITE_MISUSE;
    }
    return sqlite3_step(m_statement);
}

bool CStatement::Run() {
    int result;
    while ((result = Step()) == SQLITE_ROW) {
    }
    return result == SQLITE_DONE;
}

bool CStatement::RunChanging() {
    // sqlite3_changes reports the latest INSERT, UPDATE or DELETE on the connection, so it is
    // asked only after a successful Run.
    return Run() && sqlite3_changes(m_db) > 0;
}

int64_t CStatement::ColumnInt(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string_view CStatement::ColumnText(int column) const {
    // Fetching the text first makes the byte count that of its UTF-8 form. The view lasts until
    // the next step or finalize.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<size_t>(size));
}

std::string_view CStatement::ColumnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<size_t>(size));
}

}  // namespace dorvane
