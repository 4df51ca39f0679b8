#include "platform/TcpClientLine.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"
#include "platform/TcpLine.h"

namespace platform {

namespace {

class CTcpClientLine : public SerialDevice {
public:
    explicit CTcpClientLine(int fd) : m_fd(fd) {}
    ~CTcpClientLine() override { close(m_fd); }
    CTcpClientLine(const CTcpClientLine&) = delete;
    CTcpClientLine& operator=(const CTcpClientLine&) = delete;

    bool Configure(const LineSettings&) override { return !m_failed; }
    bool SetDtr(bool) override { return !m_failed; }
    bool SetRts(bool) override { return !m_failed; }

    bool Purge() override {
        uint8_t buffer[4096];
        while (Read(buffer, sizeof buffer) > 0) {
        }
        return !m_failed;
    }

    int BytesWaiting() override {
        if (m_failed) {
            return -1;
        }
        int count = 0;
        if (ioctl(m_fd, FIONREAD, &count) != 0) {
            m_failed = true;
            return -1;
        }
        if (count == 0 && PeerClosed()) {
            m_failed = true;
            return -1;
        }
        return count;
    }

    int Read(uint8_t* buffer, int maxBytes) override {
        if (m_failed) {
            return -1;
        }
        if (maxBytes <= 0) {
            return 0;
        }
        const ssize_t n = recv(m_fd, buffer, static_cast<size_t>(maxBytes), MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return 0;
        }
        m_failed = true;  // closed by the far end, or broken
        return -1;
    }

    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override {
        if (m_failed || length < 0) {
            return false;
        }
        const Deadline deadline(timeoutMs);
        int written = 0;
        while (written < length) {
            const ssize_t n = send(m_fd, bytes + written, static_cast<size_t>(length - written),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                m_failed = true;
                return false;
            }
            const uint32_t left = deadline.Remaining();
            if (left == 0) {
                return false;
            }
            pollfd fd{m_fd, POLLOUT, 0};
            wait::PollUntil(&fd, 1, left);
        }
        return true;
    }

    bool WaitForInput(uint32_t timeoutMs) override {
        if (m_failed) {
            return false;
        }
        pollfd fd{m_fd, POLLIN, 0};
        const int result = wait::PollUntil(&fd, 1, timeoutMs);
        if (result < 0 || (fd.revents & (POLLERR | POLLNVAL)) != 0) {
            m_failed = true;
            return false;
        }
        // A closed connection is readable too; BytesWaiting then tells it apart.
        return result > 0 && BytesWaiting() > 0;
    }

    bool Failed() const override { return m_failed; }
    uint32_t ReadBackBaud() override { return 0; }

private:
    // A readable socket with nothing to read has been closed by the far end.
    bool PeerClosed() {
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) {
            return false;
        }
        uint8_t byte = 0;
        const ssize_t n = recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }

    const int m_fd;
    std::atomic<bool> m_failed{false};
};

}  // namespace

std::unique_ptr<SerialDevice> ConnectTcpLine(const std::string& line, uint32_t timeoutMs,
                                             std::string* error) {
    TcpEndpoint endpoint;
    if (!ParseTcpLine(line, &endpoint, error)) {
        return nullptr;
    }
    std::string host = endpoint.host == "localhost" ? "127.0.0.1" : endpoint.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string where = host + " port " + std::to_string(endpoint.port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int result = getaddrinfo(host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found);
        result != 0) {
        *error = "cannot connect to " + where + ": " + gai_strerror(result);
        return nullptr;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = "cannot connect to " + where + ": " + std::strerror(errno);
        freeaddrinfo(found);
        return nullptr;
    }
    int result = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        result = wait::PollUntil(&wait, 1, timeoutMs);
        int socketError = ETIMEDOUT;
        socklen_t size = sizeof socketError;
        if (result > 0) {
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &size);
        }
        errno = socketError;
        result = socketError == 0 ? 0 : -1;
    }
    if (result != 0) {
        *error = "cannot connect to " + where + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    // A line's bytes go out as they come: small frames must not wait for more.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<CTcpClientLine>(fd);
}

}  // namespace platform
