// Ostrand: a TCP connection to the instrument at a connection's server address, and the one request
// it knows, the list of booted devices.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dorvane.h"
#include "ostrand.h"

namespace {

using Clock = std::chrono::steady_clock;

// The object behind the void* handle. It owns the socket, and pending must outlive a single read
// because one recv can bring the start of the next line along. Nothing here locks it, so calls on
// one handle must not overlap.
struct COstrandConnection {
    int socket;
    std::string pending;  // received bytes not yet taken as a line
};

// A value counts only when the whole text is a number from 1 to 65535: "7500" is used, while
// "7500x", "0" and "65536" fall back to OSTRAND_PORT.
uint16_t InstrumentPort() {
    const char* text = getenv("OSTRAND_PORT");
    if (text != nullptr && text[0] != '\0') {
        char* end = nullptr;
        const long port = std::strtol(text, &end, 10);
        if (*end == '\0' && port > 0 && port < 65536) {
            return static_cast<uint16_t>(port);
        }
    }
    return OSTRAND_PORT;
}

// An empty string stands for each way this can fail: the database does not open, the read reports
// 0, or the stored address is empty. The database is closed again before the result is looked at,
// so it stays open only for this one read.
std::string ServerAddress(const std::string& connection) {
    char address[260] = "";
    if (DbOpen(0) == 0) {
        return {};
    }
    const bool read = GetServerAddress(connection.c_str(), address, sizeof address) != 0;
    DbClose();
    return read ? std::string(address, strnlen(address, sizeof address)) : std::string();
}

// Clamped at 0 because poll takes a negative time-out as "wait for ever"; with 0 a deadline that
// has passed still gets one immediate check.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects without blocking longer than the time-out.
int ConnectTo(const std::string& address, uint16_t port) {
    // Only a dotted IPv4 address gets through inet_pton; a host name gives -1 without any lookup.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    // On a non-blocking socket EINPROGRESS is the normal start of a connect. The socket turns
    // writable when the attempt ends, whether well or badly, so SO_ERROR has to be read to tell
    // the two apart. The descriptor stays non-blocking afterwards, which is why the send and
    // receive code waits with poll.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (poll(&wait, 1, OSTRAND_TIMEOUT_MS) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// send may take only part of the text, so sent marks where the next try goes on. A full buffer or
// an interrupting signal leads to the poll below; other errors end the attempt.
bool SendAll(int fd, const std::string& text, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < text.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the whole process.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd wait{fd, POLLOUT, 0};
        if (poll(&wait, 1, MillisecondsLeft(deadline)) != 1) {
            return false;
        }
    }
    return true;
}

// The next line without its LF (and a CR before it); false at the end of the stream or of the time.
bool ReadLine(COstrandConnection& connection, std::string* line, Clock::time_point deadline) {
    // Buffered bytes are searched before the socket is waited on, so lines that arrived together
    // come out one per call. If "DEVICE F4\r\nEND\n" arrives at once, the first call returns
    // "DEVICE F4" and leaves "END\n", which the next call returns without touching the socket.
    for (;;) {
        const size_t end = connection.pending.find('\n');
        if (end != std::string::npos) {
            *line = connection.pending.substr(0, end);
            connection.pending.erase(0, end + 1);
            if (!line->empty() && line->back() == '\r') {
                line->pop_back();
            }
            return true;
        }
        pollfd wait{connection.socket, POLLIN, 0};
        if (poll(&wait, 1, MillisecondsLeft(deadline)) != 1) {
            return false;
        }
        char buffer[512];
        const ssize_t n = recv(connection.socket, buffer, sizeof buffer, 0);
        // A recv of 0 means the peer has closed; an unfinished line in pending is then not
        // delivered. EAGAIN and EINTR only send the loop round to wait again.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (n > 0) {
            connection.pending.append(buffer, static_cast<size_t>(n));
        }
    }
}

}  // namespace

extern "C" {

// The text before the first dot is the connection's name: "Bench.F4" looks up "Bench". Without a
// dot, find gives npos and the whole text is the name. The device part has no influence on the
// result.
void* OstrandNew(const char* qualifiedName, int32_t /*flags*/) {
    try {
        if (qualifiedName == nullptr) {
            return nullptr;
        }
        const std::string name(qualifiedName);
        const std::string address = ServerAddress(name.substr(0, name.find('.')));
        if (address.empty()) {
            return nullptr;
        }
        const int fd = ConnectTo(address, InstrumentPort());
        return fd < 0 ? nullptr : new COstrandConnection{fd, {}};
    } catch (...) {
        // Exceptions such as a failed allocation must not cross the C interface, so they become
        // the same null as other failures.
        return nullptr;
    }
}

int32_t OstrandSystemGetDaqDevices(void* handle, OstrandDeviceFunction callback, void* user) {
    if (handle == nullptr) {
        return -1;
    }
    try {
        auto& connection = *static_cast<COstrandConnection*>(handle);
        // One deadline covers sending and all the reading, so a long list does not get a fresh
        // time-out per line. Time spent in the callback counts against it too.
        const auto deadline = Clock::now() + std::chrono::milliseconds(OSTRAND_TIMEOUT_MS);
        if (!SendAll(connection.socket, "DEVICES\n", deadline)) {
            return -1;
        }
        int32_t count = 0;
        std::string line;
        while (ReadLine(connection, &line, deadline)) {
            if (line == "END") {
                return count;
            }
            // rfind with position 0 tests only the start of the line, and 7 is the length of
            // "DEVICE ". The name points into line, which the next read overwrites, so a callback
            // that wants to keep it must copy it.
            if (line.rfind("DEVICE ", 0) == 0) {
                if (callback != nullptr) {
                    callback(user, count, line.c_str() + 7);
                }
                ++count;
            } else {
                return -1;  // "UNSUPPORTED", or something this form does not know
            }
        }
        // The stream or the time ended before "END". The callback may already have received some
        // names, so a caller should drop them when it gets -1.
        return -1;
    } catch (...) {
        return -1;
    }
}

// Takes back ownership of what OstrandNew returned; the handle must not be used afterwards. Null
// is accepted, so a failed OstrandNew needs no special case.
void OstrandDelete(void* handle) {
    if (handle == nullptr) {
        return;
    }
    auto* connection = static_cast<COstrandConnection*>(handle);
    close(connection->socket);
    delete connection;
}

}  // extern "C"
