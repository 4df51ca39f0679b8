/*
 * Connects to a TCP line as a tool does and wraps the socket as a serial device. ConnectTcpLine
 * parses the name, connects without blocking so that the time-out holds, and gives the descriptor
 * to the device, which owns it from then on. Failure is final: once m_failed is set, the calls
 * here report it, and a new connection needs a new object.
 */
#include "platform/TcpClientLine.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/DescriptorLine.h"
#include "platform/DescriptorWait.h"
#include "platform/TcpLine.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// A tool's connection to a TCP line: the bytes of the line, and no modem lines or framing.
class CTcpClientLine : public CDescriptorLine {
public:
    explicit CTcpClientLine(UniqueFd fd) : CDescriptorLine(std::move(fd)) {}

    bool Configure(const LineSettings&) override { return !m_failed; }
    bool SetDtr(bool) override { return !m_failed; }
    bool SetRts(bool) override { return !m_failed; }

    bool Purge() override {
        uint8_t buffer[4096];
        // Reads and discards until nothing waits or the line fails; m_failed then tells the two
        // apart. Bytes already handed to the socket for sending are not recalled.
        while (Read(buffer, sizeof buffer) > 0) {
        }
        return !m_failed;
    }

    int BytesWaiting() override {
        if (m_failed) {
            return -1;
        }
        int count = 0;
        // FIONREAD gives 0 both for a quiet connection and for a closed one, so only a zero count
        // needs the second check. Bytes that came before the close are still counted and can be
        // read first.
        if (ioctl(m_fd.Get(), FIONREAD, &count) != 0 || (count == 0 && PeerClosed())) {
            m_failed = true;
            return -1;
        }
        return count;
    }

    uint32_t ReadBackBaud() override { return 0; }

private:
    // Every error of a connection ends it: it is not made again.
    bool Gone(int) const override { return true; }

    ssize_t Receive(uint8_t* buffer, size_t size) override {
        return recv(m_fd.Get(), buffer, size, MSG_DONTWAIT);
    }
    ssize_t Transmit(const uint8_t* bytes, size_t size) override {
        // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of
        // SIGPIPE.
        return send(m_fd.Get(), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // A readable socket with nothing to read has been closed by the far end.
    bool PeerClosed() {
        pollfd fd{m_fd.Get(), POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) {
            return false;
        }
        uint8_t byte = 0;
        // MSG_PEEK leaves the byte in the queue: one that arrives between the count and this check
        // is not lost to the next Read.
        const ssize_t n = recv(m_fd.Get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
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
    // Numeric forms only, so getaddrinfo does no name lookup, which could take longer than
    // timeoutMs. That is why "localhost" is replaced by its address above.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int result = getaddrinfo(host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found);
        result != 0) {
        *error = "cannot connect to " + where + ": " + gai_strerror(result);
        return nullptr;
    }
    UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = "cannot connect to " + where + ": " + std::strerror(errno);
        freeaddrinfo(found);
        return nullptr;
    }
    int result = connect(fd.Get(), found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd wait{fd.Get(), POLLOUT, 0};
        result = wait::PollUntil(&wait, 1, timeoutMs);
        // This value stands if the wait ends without the socket becoming ready, and the caller
        // then reads of a time-out.
        int socketError = ETIMEDOUT;
        socklen_t size = sizeof socketError;
        if (result > 0) {
            // Writable means only that the attempt has ended; SO_ERROR tells how, with 0 for a
            // connection made.
            getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &socketError, &size);
        }
        // Put into errno so that the message below serves an immediate failure of connect and a
        // late one alike.
        errno = socketError;
        result = socketError == 0 ? 0 : -1;
    }
    if (result != 0) {
        *error = "cannot connect to " + where + ": " + std::strerror(errno);
        return nullptr;
    }
    // A line's bytes go out as they come: small frames must not wait for more.
    const int one = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<CTcpClientLine>(std::move(fd));
}

}  // namespace platform
