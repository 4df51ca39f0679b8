#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace connect {

// The database from construction to destruction: every export opens it around its work and holds
// nothing afterwards. Reads go without the write lock, so they never wait for a writer; a session that
// writes asks for the lock at once.
class CDatabaseSession {
public:
    enum class Access { kRead, kWrite };
    explicit CDatabaseSession(Access access = Access::kRead);
    ~CDatabaseSession();
    CDatabaseSession(const CDatabaseSession&) = delete;
    CDatabaseSession& operator=(const CDatabaseSession&) = delete;

    bool IsOpen() const { return m_open; }
    // Why the database did not open, as the database library tells it.
    static std::string OpenError();

    // Every connection name, in database order.
    std::vector<std::string> ConnectionNames() const;

    // A text read of a connection through a 260-byte buffer; false when the database has none.
    static bool Read(int32_t (*read)(const char*, char*, int32_t), const std::string& connection,
                     std::string* text);
    // Connection's selected device IDs, in order; IDs the database does not return are left out.
    static std::vector<std::string> SelectedDevices(const std::string& connection);

private:
    bool m_open;
};

// The name as the database has it: an exact match, else the first one that differs only in letter case;
// nullptr when none matches.
const std::string* FindConnection(const std::vector<std::string>& names, const std::string& connection);

}  // namespace connect
