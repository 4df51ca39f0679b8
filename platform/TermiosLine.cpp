#include "platform/TermiosLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"
#include "platform/LineControl.h"

namespace platform {

namespace {

// A real serial device. The driver echoes nothing: on a single-wire line the hardware does.
class CTermiosLine : public SerialDevice {
public:
    explicit CTermiosLine(int fd) : m_fd(fd) {}
    ~CTermiosLine() override { close(m_fd); }

    bool Configure(const LineSettings& settings) override {
        if (m_failed) {
            return false;
        }
        return Check(line::ApplySettings(m_fd, settings));
    }

    bool SetDtr(bool high) override { return SetModemLine(TIOCM_DTR, high); }
    bool SetRts(bool high) override { return SetModemLine(TIOCM_RTS, high); }

    bool Purge() override { return !m_failed && Check(tcflush(m_fd, TCIOFLUSH) == 0); }

    int BytesWaiting() override {
        if (m_failed || HungUp()) {
            return -1;
        }
        int count = 0;
        if (!Check(ioctl(m_fd, FIONREAD, &count) == 0)) {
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
        for (;;) {
            const ssize_t n = read(m_fd, buffer, static_cast<size_t>(maxBytes));
            if (n > 0) {
                return static_cast<int>(n);
            }
            if (n == 0) {
                // A raw non-blocking terminal reports "nothing there" as EAGAIN; end of file means
                // the device was hung up.
                m_failed = true;
                return -1;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                return 0;
            }
            Check(false);
            return -1;
        }
    }

    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override {
        if (m_failed || length < 0) {
            return false;
        }
        const Deadline deadline(timeoutMs);
        int written = 0;
        while (written < length) {
            const ssize_t n = write(m_fd, bytes + written, static_cast<size_t>(length - written));
            if (n > 0) {
                written += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return Check(false);
            }
            const uint32_t left = deadline.Remaining();
            if (left == 0) {
                return false;
            }
            pollfd fd{m_fd, POLLOUT, 0};
            if (wait::PollUntil(&fd, 1, left) < 0) {
                return Check(false);
            }
            if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                m_failed = true;
                return false;
            }
        }
        return true;
    }

    bool WaitForInput(uint32_t timeoutMs) override {
        const Deadline deadline(timeoutMs);
        for (;;) {
            const int waiting = BytesWaiting();
            if (waiting != 0) {
                return waiting > 0;
            }
            const uint32_t left = deadline.Remaining();
            if (left == 0) {
                return false;
            }
            pollfd fd{m_fd, POLLIN, 0};
            const int result = wait::PollUntil(&fd, 1, left);
            if (result < 0) {
                return Check(false);
            }
            if (result > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                m_failed = true;
                return false;
            }
        }
    }

    bool Failed() const override { return m_failed; }

    uint32_t ReadBackBaud() override { return m_failed ? 0 : line::ReadBaud(m_fd); }

private:
    // A false result from a call: when its error says the device is gone, the device is failed.
    bool Check(bool ok) {
        if (!ok && wait::IsVanished(errno)) {
            m_failed = true;
        }
        return ok;
    }

    // A hung-up terminal polls as hung up at once; a healthy one is never reported so.
    bool HungUp() {
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            m_failed = true;
        }
        return m_failed;
    }

    bool SetModemLine(int line, bool high) {
        if (m_failed) {
            return false;
        }
        if (ioctl(m_fd, high ? TIOCMBIS : TIOCMBIC, &line) == 0) {
            return true;
        }
        // A pseudo-terminal has no modem lines (ENOTTY): nothing to drive, and nothing wrong.
        if (errno == ENOTTY || errno == EINVAL) {
            return true;
        }
        return Check(false);
    }

    int m_fd;
    std::atomic<bool> m_failed{false};
};

}  // namespace

std::unique_ptr<SerialDevice> OpenTermiosLine(const std::string& path, std::string* error,
                                              TermiosAccess access) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        *error = path + " is not a serial device";
        close(fd);
        return nullptr;
    }
    const bool exclusive = access == TermiosAccess::Exclusive;
    if (exclusive) {
        ioctl(fd, TIOCEXCL);
    }
    // Binary from the start, as a COM port always is; Configure sets rate and framing.
    if (!line::MakeRaw(fd)) {
        *error = "cannot set " + path + " to raw mode: " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (exclusive) {
        tcflush(fd, TCIOFLUSH);
    }
    return std::make_unique<CTermiosLine>(fd);
}

}  // namespace platform
