/*
 * Moves bytes over one non-blocking descriptor, waiting in poll where a caller allows time. Read
 * and Write go through the overridable Receive and Transmit and retry calls that a signal
 * interrupts. Errors pass through Check, where Gone decides whether m_failed is set; from then on
 * Read and Write refuse at once.
 */
#include "platform/DescriptorLine.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"

namespace platform {

// Returns the number of bytes read, 0 when nothing is there yet and -1 on an error or a failed
// line.
int CDescriptorLine::Read(uint8_t* buffer, int maxBytes) {
    if (m_failed) {
        return -1;
    }
    if (maxBytes <= 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = Receive(buffer, static_cast<size_t>(maxBytes));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            // A raw non-blocking terminal or socket reports "nothing there" as EAGAIN; end of input
            // means the far end hung up.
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

bool CDescriptorLine::Write(const uint8_t* bytes, int length, uint32_t timeoutMs) {
    if (m_failed || length < 0) {
        return false;
    }
    // One deadline spans all retries, so partial progress does not extend the time-out. Transmit
    // is tried before the time is checked, so a time-out of 0 still sends what fits.
    const Deadline deadline(timeoutMs);
    int written = 0;
    while (written < length) {
        const ssize_t n = Transmit(bytes + written, static_cast<size_t>(length - written));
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
        pollfd fd{m_fd.Get(), POLLOUT, 0};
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

bool CDescriptorLine::WaitForInput(uint32_t timeoutMs) {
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
        pollfd fd{m_fd.Get(), POLLIN, 0};
        const int result = wait::PollUntil(&fd, 1, left);
        if (result < 0) {
            return Check(false);
        }
        // POLLHUP is not tested here: the next pass asks BytesWaiting, so input that arrived
        // before the hang-up still counts.
        if (result > 0 && (fd.revents & (POLLERR | POLLNVAL))) {
            m_failed = true;
            return false;
        }
    }
}

ssize_t CDescriptorLine::Receive(uint8_t* buffer, size_t size) {
    return read(m_fd.Get(), buffer, size);
}

ssize_t CDescriptorLine::Transmit(const uint8_t* bytes, size_t size) {
    return write(m_fd.Get(), bytes, size);
}

// Reads errno, so it must run before any other call can change it.
bool CDescriptorLine::Check(bool ok) {
    if (!ok && Gone(errno)) {
        m_failed = true;
    }
    return ok;
}

}  // namespace platform
