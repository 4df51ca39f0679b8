#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// One prepared statement. Every value reaches SQLite as a bound parameter, never as part of the SQL
// text, so no name or description can change what a statement does. Binding starts at parameter 1 and
// goes on in order.
class CStatement {
public:
    CStatement(sqlite3* db, const char* sql);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool IsValid() const { return m_statement != nullptr; }

    CStatement& Text(const char* text);
    CStatement& Int(int64_t value);
    CStatement& Blob(const void* data, int32_t size);

    // SQLITE_ROW or SQLITE_DONE when it went well; anything else is an error.
    int Step();
    // Runs the statement to its end; true when it did without an error.
    bool Run();
    // True when the statement ran and changed at least one row.
    bool RunChanging();

    int64_t ColumnInt(int column) const;
    std::string_view ColumnText(int column) const;
    std::string_view ColumnBlob(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    int m_next = 1;
    bool m_bindFailed = false;
};

}  // namespace dorvane
