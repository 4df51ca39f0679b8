#include "platform/TermiosLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/DescriptorLine.h"
#include "platform/DescriptorWait.h"
#include "platform/LineControl.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// A real serial device. The driver echoes nothing: on a single-wire line the hardware does.
class CTermiosLine : public CDescriptorLine {
public:
    explicit CTermiosLine(UniqueFd fd) : CDescriptorLine(std::move(fd)) {}

    bool Configure(const LineSettings& settings) override {
        if (m_failed) {
            return false;
        }
        return Check(line::ApplySettings(m_fd.Get(), settings));
    }

    bool SetDtr(bool high) override { return SetModemLine(TIOCM_DTR, high); }
    bool SetRts(bool high) override { return SetModemLine(TIOCM_RTS, high); }

    bool Purge() override { return !m_failed && Check(tcflush(m_fd.Get(), TCIOFLUSH) == 0); }

    int BytesWaiting() override {
        if (m_failed || HungUp()) {
            return -1;
        }
        int count = 0;
        if (!Check(ioctl(m_fd.Get(), FIONREAD, &count) == 0)) {
            return -1;
        }
        return count;
    }

    uint32_t ReadBackBaud() override { return m_failed ? 0 : line::ReadBaud(m_fd.Get()); }

private:
    bool Gone(int error) const override { return wait::IsVanished(error); }

    // A hung-up terminal polls as hung up at once; a healthy one is never reported so.
    bool HungUp() {
        pollfd fd{m_fd.Get(), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            m_failed = true;
        }
        return m_failed;
    }

    bool SetModemLine(int line, bool high) {
        if (m_failed) {
            return false;
        }
        if (ioctl(m_fd.Get(), high ? TIOCMBIS : TIOCMBIC, &line) == 0) {
            return true;
        }
        // A pseudo-terminal has no modem lines (ENOTTY): nothing to drive, and nothing wrong.
        if (errno == ENOTTY || errno == EINVAL) {
            return true;
        }
        return Check(false);
    }
};

}  // namespace

std::unique_ptr<SerialDevice> OpenTermiosLine(const std::string& path, std::string* error,
                                              TermiosAccess access) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd.Get())) {
        *error = path + " is not a serial device";
        return nullptr;
    }
    const bool exclusive = access == TermiosAccess::Exclusive;
    if (exclusive) {
        ioctl(fd.Get(), TIOCEXCL);
    }
    // Binary from the start, as a COM port always is; Configure sets rate and framing.
    if (!line::MakeRaw(fd.Get())) {
        *error = "cannot set " + path + " to raw mode: " + std::strerror(errno);
        return nullptr;
    }
    if (exclusive) {
        tcflush(fd.Get(), TCIOFLUSH);
    }
    return std::make_unique<CTermiosLine>(std::move(fd));
}

}  // namespace platform
