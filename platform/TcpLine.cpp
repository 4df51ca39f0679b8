#include "platform/TcpLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"
#include "platform/PumpedLine.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

constexpr int kPendingTools = 4;

bool IsNumericPort(const std::string& text, uint16_t* port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long value = std::stoul(text);
    if (value > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

// A socket address for the endpoint's host; false when the host is not a numeric address.
bool MakeAddress(const TcpEndpoint& endpoint, sockaddr_storage* address, socklen_t* length) {
    std::memset(address, 0, sizeof *address);
    const std::string host = endpoint.host == "localhost" ? "127.0.0.1" : endpoint.host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        *length = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        *length = sizeof *v6;
        return true;
    }
    return false;
}

// "127.0.0.1:5000" or "[::1]:5000".
std::string AddressText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
}

// The listening socket of a TCP line, shared by its claim and the line opened on it.
struct Listener {
    Listener(UniqueFd socket, std::string address) : fd(std::move(socket)), text(std::move(address)) {}

    const UniqueFd fd;
    const std::string text;  // the address it listens on, the port as the system gave it
};

std::shared_ptr<Listener> Listen(const std::string& line, std::string* error) {
    TcpEndpoint endpoint;
    if (!ParseTcpLine(line, &endpoint, error)) {
        return nullptr;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    MakeAddress(endpoint, &address, &length);  // the parser checked the host
    const std::string where = "port " + std::to_string(endpoint.port) + " on " + endpoint.host;
    UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = "cannot make a socket for " + where + ": " + std::strerror(errno);
        return nullptr;
    }
    // A line closed and opened again between sessions takes its port back at once, although the
    // last tool's connection still lingers; a port that another program listens on stays refused.
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int reason = errno;
        if (reason == EADDRINUSE) {
            *error = where + " is in use";
        } else if (reason == EADDRNOTAVAIL) {
            *error = endpoint.host + " is not an address of this machine";
        } else {
            *error = "cannot listen on " + where + ": " + std::strerror(reason);
        }
        return nullptr;
    }
    if (listen(fd.Get(), kPendingTools) != 0) {
        *error = "cannot listen on " + where + ": " + std::strerror(errno);
        return nullptr;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    return std::make_shared<Listener>(std::move(fd), AddressText(bound));
}

// The listeners claimed in this process, by line name.
struct ClaimedListener {
    std::string line;
    std::weak_ptr<Listener> listener;
};

std::mutex& ClaimsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ClaimedListener>& Claims() {
    static std::vector<ClaimedListener> claims;
    return claims;
}

// With ClaimsMutex held: the live listener claimed for the line, or null.
std::shared_ptr<Listener> FindClaimedLocked(const std::string& line) {
    std::vector<ClaimedListener>& claims = Claims();
    claims.erase(std::remove_if(claims.begin(), claims.end(),
                                [](const ClaimedListener& c) { return c.listener.expired(); }),
                 claims.end());
    for (const ClaimedListener& claim : claims) {
        if (claim.line == line) {
            return claim.listener.lock();
        }
    }
    return nullptr;
}

class CTcpLineClaim : public VirtualLineClaim {
public:
    explicit CTcpLineClaim(std::shared_ptr<Listener> listener) : m_listener(std::move(listener)) {}

private:
    std::shared_ptr<Listener> m_listener;
};

// The emulator's end of a TCP line: a pumped line whose tool is the connection it took.
//
// The pump also waits on the listening socket: it takes a new tool when none is connected, and turns
// away any other at once. What the emulator writes while no tool is connected goes nowhere, as on a
// serial line with nothing plugged in, and its echo comes back all the same.
class CTcpLine : public CPumpedLine {
public:
    CTcpLine(std::shared_ptr<Listener> listener, PumpEvents events, Echo echo, LineNoticeHandler notices)
        : CPumpedLine(std::move(events), echo, std::move(notices)), m_listener(std::move(listener)) {
        StartPump();
    }

    ~CTcpLine() override { StopPump(); }

    // There is no line to configure: rate, framing and modem lines are taken and ignored.
    bool Configure(const LineSettings&) override { return !m_failed; }

    bool Purge() override {
        if (m_failed) {
            return false;
        }
        std::vector<std::string> notices;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_client && !m_clientFinished) {
                // What the tool has sent until now; a tool that keeps sending does not hold the
                // purge up.
                int waiting = 0;
                ioctl(m_client.Get(), FIONREAD, &waiting);
                uint8_t buffer[4096];
                while (waiting > 0) {
                    const ssize_t n =
                        ReceiveFromTool(buffer, std::min(sizeof buffer, static_cast<size_t>(waiting)));
                    if (n > 0) {
                        waiting -= static_cast<int>(n);
                        continue;
                    }
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n == 0 || errno != EAGAIN) {
                        notices.push_back(DropClientLocked());
                    }
                    break;
                }
            }
            ClearInputLocked();
        }
        Notify(notices);
        return true;
    }

    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override {
        if (m_failed || length < 0) {
            return false;
        }
        const Deadline deadline(timeoutMs);
        std::vector<std::string> notices;
        int written = 0;
        bool complete = true;
        while (written < length) {
            int client = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_client && (!TakeToolBytes() || !SendPendingEchoLocked())) {
                    notices.push_back(DropClientLocked());
                }
                if (!m_client) {
                    // No tool: the bytes go nowhere, and the line still returns them.
                    QueueEchoLocked(bytes + written, static_cast<size_t>(length - written));
                    break;
                }
                const ssize_t n = SendToTool(bytes + written, static_cast<size_t>(length - written));
                if (n > 0) {
                    QueueEchoLocked(bytes + written, static_cast<size_t>(n));
                    written += static_cast<int>(n);
                    m_clientActivity = TickCount();
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    notices.push_back(DropClientLocked());
                    continue;
                }
                client = m_client.Get();
            }
            const uint32_t left = deadline.Remaining();
            if (left == 0) {
                complete = false;  // the tool does not read: its side is full
                break;
            }
            pollfd fd{client, POLLOUT, 0};
            wait::PollUntil(&fd, 1, left);
        }
        Notify(notices);
        return complete;
    }

    uint32_t ReadBackBaud() override { return 0; }
    std::string ToolAddress() const override { return m_listener->text; }
    uint32_t ToolsGone() const override { return m_toolsGone.load(); }

private:
    // How long the listener rests when no descriptor is left to take a tool with.
    static constexpr uint32_t kAcceptPauseMs = 500;
    // How long a tool that has finished sending keeps the line once its input has been taken and
    // nothing more was written to it.
    static constexpr uint32_t kFinishedLingerMs = 2000;

    // The listener for the next tool, and the connected tool.
    int PreparePoll(pollfd* toolPolls) override {
        int client;
        short clientEvents;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            client = m_client.Get();
            // A tool that has finished sending is no longer read (its end of input would wake the
            // poll for ever), nor one whose bytes fill the queue: it waits, as a tool waits for
            // a serial driver whose queue is full. A hang-up or an error is still reported.
            const bool reading = !m_clientFinished && HasRoomLocked();
            clientEvents =
                static_cast<short>((reading ? POLLIN : 0) | (HasPendingEchoLocked() ? POLLOUT : 0));
        }
        // While no descriptor is left for a new tool, the listener rests: its pending tool would
        // wake the poll at once, again and again.
        int timeoutMs = -1;
        if (m_acceptPause) {
            const uint32_t resting = m_acceptPause->Remaining();
            if (resting == 0) {
                m_acceptPause.reset();
            } else {
                timeoutMs = static_cast<int>(resting);
            }
        }
        if (const int lingering = LingerLeft(&client); lingering >= 0) {
            timeoutMs = timeoutMs < 0 ? lingering : std::min(timeoutMs, lingering);
        }
        toolPolls[0] = pollfd{m_acceptPause ? -1 : m_listener->fd.Get(), POLLIN, 0};
        toolPolls[1] = pollfd{client, clientEvents, 0};
        return timeoutMs;
    }

    bool HandlePoll(const pollfd* toolPolls) override {
        const pollfd& listener = toolPolls[0];
        const pollfd& client = toolPolls[1];
        std::vector<std::string> notices;
        if (listener.revents & POLLIN) {
            Accept(&notices);
        } else if (listener.revents & (POLLERR | POLLNVAL)) {
            return Fail();
        }
        if (client.fd >= 0 && client.revents != 0) {
            const bool hungUp = (client.revents & (POLLHUP | POLLERR)) != 0;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_client.Get() == client.fd &&
                ((hungUp && m_clientFinished) || !TakeToolBytes() || !SendPendingEchoLocked())) {
                notices.push_back(DropClientLocked());
            }
        }
        Notify(notices);
        return true;
    }

    ssize_t ReceiveFromTool(uint8_t* buffer, size_t size) override {
        return recv(m_client.Get(), buffer, size, MSG_DONTWAIT);
    }
    ssize_t SendToTool(const uint8_t* bytes, size_t size) override {
        return send(m_client.Get(), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // How long a tool that has finished sending may still wait for answers (ms), or -1 when there is
    // none; a tool whose time is up is let go, and *client is then -1. A tool that closed its
    // connection altogether looks the same as one that closed only its sending half until a write
    // to it fails, so it goes once its input is answered and the line has been quiet this long.
    int LingerLeft(int* client) {
        std::vector<std::string> notices;
        int left = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_client || !m_clientFinished) {
                return -1;
            }
            const uint32_t since = ElapsedMs(m_clientActivity);
            if (!InputEmptyLocked() || since < kFinishedLingerMs) {
                left = static_cast<int>(InputEmptyLocked() ? kFinishedLingerMs - since : kFinishedLingerMs);
            } else {
                notices.push_back(DropClientLocked());
                *client = -1;
            }
        }
        Notify(notices);
        return left;
    }

    void Accept(std::vector<std::string>* notices) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        UniqueFd fd(accept4(m_listener->fd.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                            SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The tool stays queued and is taken once a descriptor is free again; said once.
                if (!m_acceptFailing) {
                    m_acceptFailing = true;
                    notices->push_back("TCP line " + m_listener->text + ": cannot take a tool now (" +
                                       std::strerror(errno) + "); trying again every " +
                                       std::to_string(kAcceptPauseMs) + " ms");
                }
                m_acceptPause.emplace(kAcceptPauseMs);
            }
            return;  // otherwise gone before it was taken: the next one is tried
        }
        m_acceptFailing = false;
        const std::string name = AddressText(peer);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client && (m_clientFinished || HasFinishedSending(m_client.Get()))) {
            // The tool that has finished sending gives the line up to the next, with whatever it
            // sent that was not read yet.
            notices->push_back(DropClientLocked());
        }
        if (m_client) {
            notices->push_back("TCP line " + m_listener->text + ": tool at " + name + " refused, " +
                               m_clientName + " is connected");
            return;  // closed at once
        }
        const int on = 1;
        setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // answers go out whole, at once
        m_client = std::move(fd);
        m_clientName = name;
        notices->push_back("TCP line " + m_listener->text + ": tool at " + name + " connected");
    }

    // With m_mutex held: the tool closed its end; the line waits for the next.
    // What the tool sent and the line has not handed out yet goes with it: the next tool's first
    // request must not be read behind the end of the last one's.
    std::string DropClientLocked() {
        m_client.Reset();
        m_clientFinished = false;
        DropPendingEchoLocked();
        ClearInputLocked();
        m_toolsGone.fetch_add(1);
        return "TCP line " + m_listener->text + ": tool at " + m_clientName + " went away";
    }

    // With m_mutex held: takes in what the tool has sent. The end of the tool's input means it has
    // finished sending (it may have closed only its sending half, as `printf ... | socat` does):
    // what it sent is still answered, and the connection stays until the tool hangs up, a write to
    // it fails or the next tool comes. False when the connection broke.
    bool TakeToolBytes() {
        if (m_clientFinished) {
            return true;
        }
        switch (TakeToolBytesLocked()) {
            case Intake::Open:
                return true;
            case Intake::Ended:
                m_clientFinished = true;
                m_clientActivity = TickCount();
                return true;
            case Intake::Broken:
                break;
        }
        return false;
    }

    // Whether the tool has closed its sending half, although what it sent may not all be read yet.
    static bool HasFinishedSending(int client) {
        pollfd fd{client, POLLRDHUP, 0};
        return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    const std::shared_ptr<Listener> m_listener;
    UniqueFd m_client;              // the connected tool, under m_mutex
    bool m_clientFinished = false;  // the tool has ended its input; it still hears the answers
    uint32_t m_clientActivity = 0;  // when it ended its input, or was last written to since
    std::string m_clientName;
    std::atomic<uint32_t> m_toolsGone{0};
    // The pump's own: while set, the listener is not polled (no descriptor was left to take a tool).
    std::optional<Deadline> m_acceptPause;
    bool m_acceptFailing = false;  // said once until a tool is taken again
};

}  // namespace

bool ParseTcpLine(const std::string& line, TcpEndpoint* endpoint, std::string* error) {
    if (!IsTcpLine(line)) {
        *error = "'" + line + "' is not a TCP line (tcp:[HOST:]PORT)";
        return false;
    }
    const std::string rest = line.substr(sizeof kTcpLinePrefix - 1);
    TcpEndpoint parsed;
    std::string portText = rest;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            *error = "'" + line + "': an IPv6 address goes as tcp:[ADDRESS]:PORT";
            return false;
        }
        parsed.host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
    } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
        parsed.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (parsed.host.find(':') != std::string::npos) {
            *error = "'" + line + "': an IPv6 address goes in brackets, tcp:[ADDRESS]:PORT";
            return false;
        }
    }
    if (!IsNumericPort(portText, &parsed.port)) {
        *error = "'" + line + "': the port '" + portText + "' is not a number from 0 to 65535";
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (parsed.host.empty() || !MakeAddress(parsed, &address, &length)) {
        *error = "'" + line + "': the host '" + parsed.host +
                 "' is not a numeric address of this machine (or localhost)";
        return false;
    }
    *endpoint = parsed;
    return true;
}

std::unique_ptr<VirtualLineClaim> ClaimTcpLine(const std::string& line, std::string* error) {
    std::lock_guard<std::mutex> guard(ClaimsMutex());
    std::shared_ptr<Listener> listener = FindClaimedLocked(line);
    if (!listener) {
        listener = Listen(line, error);
        if (!listener) {
            return nullptr;
        }
        Claims().push_back(ClaimedListener{line, listener});
    }
    return std::make_unique<CTcpLineClaim>(std::move(listener));
}

std::unique_ptr<SerialDevice> OpenTcpLine(const std::string& line, Echo echo, std::string* error,
                                          LineNoticeHandler notices) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> guard(ClaimsMutex());
        listener = FindClaimedLocked(line);
    }
    if (!listener) {
        listener = Listen(line, error);
        if (!listener) {
            return nullptr;
        }
    }
    PumpEvents events;
    if (!CreatePumpEvents(&events, error)) {
        return nullptr;
    }
    return std::make_unique<CTcpLine>(std::move(listener), std::move(events), echo, std::move(notices));
}

}  // namespace platform
