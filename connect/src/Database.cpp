/*
 * Turns the database library's C calls into strings and lists, and pairs its open and close
 * through the lifetime of a CDatabaseSession. The static reads take no session, so callers keep an
 * open one alive around them. Texts arrive in buffers that start empty, and strnlen bounds their
 * length even when no terminator was written.
 */
#include "connect/src/Database.h"

#include "connect.h"
#include "connect/src/Text.h"
#include "dorvane.h"

namespace connect {

CDatabaseSession::CDatabaseSession(Access access)
    : m_open(DbOpen(access == Access::kWrite ? DORVANE_WRITE : DORVANE_READ) != 0) {}

std::string CDatabaseSession::OpenError() {
    char text[CONNECT_TEXT_SIZE] = "";
    DbGetLastError(text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

// A session that failed to open has nothing to close.
CDatabaseSession::~CDatabaseSession() {
    if (m_open) {
        DbClose();
    }
}

std::vector<std::string> CDatabaseSession::ConnectionNames() const {
    std::vector<std::string> names;
    const int32_t count = GetConnectionCount();
    for (int32_t i = 0; i < count; ++i) {
        char name[CONNECT_TEXT_SIZE] = "";
        // A name that cannot be read is left out, so positions in the result may differ from the
        // database's indexes.
        if (GetConnectionName(i, name, sizeof name) != 0) {
            names.emplace_back(name, strnlen(name, sizeof name));
        }
    }
    return names;
}

bool CDatabaseSession::Read(int32_t (*read)(const char*, char*, int32_t), const std::string& connection,
                            std::string* text) {
    char buffer[CONNECT_TEXT_SIZE] = "";
    if (read(connection.c_str(), buffer, sizeof buffer) == 0) {
        text->clear();
        return false;
    }
    text->assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

std::vector<std::string> CDatabaseSession::SelectedDevices(const std::string& connection) {
    std::vector<std::string> devices;
    const int32_t count = GetSelectedDeviceCount(connection.c_str());
    for (int32_t k = 0; k < count; ++k) {
        char device[CONNECT_TEXT_SIZE] = "";
        if (GetSelectedDevice(connection.c_str(), k, device, sizeof device) != 0) {
            devices.emplace_back(device, strnlen(device, sizeof device));
        }
    }
    return devices;
}

// The exact pass runs first over the whole list: for "Main" in {"MAIN", "Main"} the second is
// returned. The pointer is into names and lasts only until that vector changes.
const std::string* FindConnection(const std::vector<std::string>& names, const std::string& connection) {
    for (const std::string& name : names) {
        if (name == connection) {
            return &name;
        }
    }
    for (const std::string& name : names) {
        if (EqualNoCase(name, connection)) {
            return &name;
        }
    }
    return nullptr;
}

}  // namespace connect
