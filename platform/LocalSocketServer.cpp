/*
 * Serves local clients over a Unix stream socket from one polling thread. Setting up claims the
 * path, replacing a dead socket, and remembers the identity of the file made so that only this one
 * is removed at the end. Each poll round flushes waiting output, reads from clients and then
 * accepts new ones, reporting to the handler as it goes. Output that a client does not take at
 * once stays in its entry until poll reports room. An eventfd in the same poll set lets other
 * threads cut the wait short.
 */
#include "platform/LocalSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/DescriptorWait.h"

namespace platform {

namespace {

constexpr int kBacklog = 16;
constexpr size_t kReadChunk = 65536;
// A client that sends requests without reading the answers is not read from while this much waits
// for it, so that its answers cannot fill the memory.
constexpr size_t kMaxWaitingOutput = 8u << 20;

std::string ErrorText(int error) {
    return std::strerror(error);
}

// The path must leave room for a terminating zero, which the memset has already put there; a path
// that just fills sun_path is refused.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// Whether a program listens on the socket at the address: a socket left by one that is gone
// refuses the connection.
bool SomeoneListens(const sockaddr_un& address) {
    const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe && connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::unique_ptr<LocalSocketServer> LocalSocketServer::Listen(const std::string& path,
                                                             const std::string& refusal, std::string* error) {
    sockaddr_un address;
    if (!MakeAddress(path, &address)) {
        *error = "the control socket " + path + " cannot be used: its path must be 1 to " +
                 std::to_string(sizeof address.sun_path - 1) + " bytes long";
        return nullptr;
    }
    struct stat existing;
    // lstat does not follow links, so a symbolic link at the path counts as a file that is not a
    // socket and is left alone.
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            *error = "the control socket " + path + " cannot be made: a file that is not a socket is there";
            return nullptr;
        }
        if (SomeoneListens(address)) {
            *error = "the control socket " + path + " is in use by another program";
            return nullptr;
        }
        // The socket of an emulator that is gone.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = "the control socket " + path +
                     " left by an earlier run cannot be removed: " + ErrorText(errno);
            return nullptr;
        }
    }
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) {
        *error = "the control socket cannot be made: " + ErrorText(errno);
        return nullptr;
    }
    // The message is built first because closing and unlinking may change errno. The path is
    // removed only once bind has made it; before that it may belong to someone else.
    auto fail = [&](const std::string& what, bool bound) {
        *error = "the control socket " + path + " " + what + ": " + ErrorText(errno);
        listener.Reset();
        if (bound) {
            unlink(path.c_str());
        }
        return nullptr;
    };
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail("cannot be made", false);
    }
    // Only this user may connect; the peer check on every client is the rule, the mode keeps
    // others from even trying.
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        return fail("cannot be made private", true);
    }
    // Device and inode identify this socket file, and the destructor compares them before it
    // unlinks the path.
    struct stat made;
    if (stat(path.c_str(), &made) != 0) {
        return fail("cannot be made", true);
    }
    if (listen(listener.Get(), kBacklog) != 0) {
        return fail("cannot listen", true);
    }
    UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return fail("cannot be polled", true);
    }
    return std::unique_ptr<LocalSocketServer>(
        new LocalSocketServer(std::move(listener), std::move(wake), path, refusal,
                              static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_ino)));
}

LocalSocketServer::LocalSocketServer(UniqueFd socket, UniqueFd wake, std::string path, std::string refusal,
                                     uint64_t device, uint64_t inode)
    : m_socket(std::move(socket)),
      m_wake(std::move(wake)),
      m_path(std::move(path)),
      m_refusal(std::move(refusal)),
      m_device(device),
      m_inode(inode) {}

LocalSocketServer::~LocalSocketServer() {
    // Closed before the path goes, so that nobody reaches a socket that is going.
    m_clients.clear();
    m_socket.Reset();
    m_wake.Reset();
    // A later program may have replaced the path with its own socket: that one stays.
    struct stat now;
    if (lstat(m_path.c_str(), &now) == 0 && static_cast<uint64_t>(now.st_dev) == m_device &&
        static_cast<uint64_t>(now.st_ino) == m_inode) {
        unlink(m_path.c_str());
    }
}

// Entry 0 is the listener, entry 1 the wake-up and the rest are the clients present when the round
// starts. On a time-out or poll error no handler method is called.
void LocalSocketServer::Poll(uint32_t timeoutMs, Handler& handler) {
    std::vector<pollfd> fds;
    fds.reserve(m_clients.size() + 2);
    fds.push_back({m_socket.Get(), POLLIN, 0});
    fds.push_back({m_wake.Get(), POLLIN, 0});
    for (const auto& [client, state] : m_clients) {
        // Even with no events asked for, poll still reports a hang-up or error, so a client held
        // back by its full queue is noticed when it goes.
        short events = 0;
        if (state.output.size() < kMaxWaitingOutput) {
            events |= POLLIN;
        }
        if (!state.output.empty()) {
            events |= POLLOUT;
        }
        fds.push_back({client, events, 0});
    }
    if (wait::PollUntil(fds.data(), fds.size(), timeoutMs) <= 0) {
        return;
    }
    // One read sets the eventfd counter back to zero however many wake-ups came; left unread, it
    // would end every later poll at once.
    if ((fds[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(m_wake.Get(), &count, sizeof count);
    }
    std::vector<char> buffer(kReadChunk);
    for (size_t i = 2; i < fds.size(); ++i) {
        const int client = fds[i].fd;
        // Looked up afresh because a handler call earlier in this loop may have closed this
        // client.
        auto found = m_clients.find(client);
        if (found == m_clients.end() || fds[i].revents == 0) {
            continue;
        }
        if ((fds[i].revents & POLLOUT) != 0 && !Flush(client, found->second)) {
            Close(client);
            handler.OnClosed(client);
            continue;
        }
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        // One chunk per client and round, so a busy client cannot hold up the others. A hang-up
        // also comes through here: bytes still buffered are delivered first, and a later recv
        // returning 0 closes the client.
        const ssize_t got = recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            handler.OnBytes(client, buffer.data(), static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Close(client);
            handler.OnClosed(client);
        }
    }
    // Accepting comes last because the system reuses descriptor numbers: a new client given the
    // number of one closed in the loop above would otherwise be matched with the old one's events.
    if ((fds[0].revents & POLLIN) != 0) {
        AcceptAll(handler);
    }
}

// Takes connections until accept4 fails, which on this non-blocking listener is also how an empty
// queue shows.
void LocalSocketServer::AcceptAll(Handler& handler) {
    for (;;) {
        UniqueFd socket(accept4(m_socket.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket) {
            return;
        }
        const int client = socket.Get();
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel supplies the peer's user, so the client cannot choose it; if it cannot be
        // read, the client is refused too. The refusal line is sent once, without waiting, and
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
            [[maybe_unused]] const ssize_t sent =
                send(client, m_refusal.data(), m_refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            socket.Reset();
            handler.OnRefused("a client of user " + std::to_string(peer.uid) + " (process " +
                              std::to_string(peer.pid) + ") was refused");
            continue;
        }
        // Entered before the handler hears of it, so that OnAccepted can already call Send or
        // Close.
        m_clients.emplace(client, Client{std::move(socket), {}});
        handler.OnAccepted(client);
    }
}

// Bytes for a client no longer in the map are dropped. No handler method is called from here, so
// handlers may send from within their own calls.
void LocalSocketServer::Send(int client, const std::string& bytes) {
    auto found = m_clients.find(client);
    if (found == m_clients.end()) {
        return;
    }
    found->second.output += bytes;
    // Most answers go out at once; a failed client is found by the next poll.
    if (!Flush(client, found->second)) {
        found->second.output.clear();
    }
}

// A full socket buffer or an interruption counts as success: the rest stays queued, and Poll asks
// for POLLOUT while it does.
bool LocalSocketServer::Flush(int client, Client& state) {
    while (!state.output.empty()) {
        const ssize_t sent =
            send(client, state.output.data(), state.output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            state.output.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;
        }
        return false;
    }
    return true;
}

// Erasing the entry drops its socket and queued output together; the handler is not told, so Poll
// calls OnClosed itself.
void LocalSocketServer::Close(int client) {
    m_clients.erase(client);
}

// The count stays in the eventfd until Poll reads it, so a wake-up sent between two polls is not
// lost.
void LocalSocketServer::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake.Get(), &one, sizeof one);
}

}  // namespace platform
