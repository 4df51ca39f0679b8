/*
 * Plays the diagnostic tool at the far end of the emulator's line, over a pseudo-terminal or a
 * loopback TCP connection. Both ways of opening leave one non-blocking descriptor, and the
 * byte-level Write and Read wait on it with poll against a deadline. Frames, pattern searches, the
 * handshake and the request calls are built on those two. Bytes are consumed as they are read,
 * with no buffer between calls, so a late answer left on the line is what the next call reads
 * first.
 */
#include "tests/support/ToolLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 1.9 ms left gives 1. The floor of 0 matters because poll
// takes a negative time-out as waiting forever.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Expects a non-blocking descriptor, as ToolLine's are; on a blocking one a write larger than the
// free space could hold the loop past limit.
bool Flood(int fd, const Bytes& chunk, size_t total, Milliseconds limit,
           const std::function<void()>& between) {
    const auto deadline = Clock::now() + limit;
    size_t sent = 0;
    size_t offset = 0;
    while (sent < total) {
        if (Clock::now() > deadline) {
            return false;
        }
        pollfd fds{fd, POLLIN | POLLOUT, 0};
        // Polling in slices of 100 ms brings the loop back to the deadline check even when the
        // line is stuck.
        if (poll(&fds, 1, 100) <= 0) {
            continue;
        }
        if (fds.revents & POLLIN) {
            uint8_t drop[65536];
            [[maybe_unused]] const ssize_t ignored = read(fd, drop, sizeof drop);
        }
        if (fds.revents & POLLOUT) {
            // The write stops at the end of the chunk or at total, whichever is nearer, and offset
            // then wraps. A chunk of 10 with a total of 25 goes out as 10, 10 and 5 when the line
            // takes it all; after a short write the next one resumes at the byte not yet taken.
            const size_t count = std::min(chunk.size() - offset, total - sent);
            const ssize_t n = write(fd, chunk.data() + offset, count);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                offset = (offset + static_cast<size_t>(n)) % chunk.size();
            }
        }
        if (between) {
            between();
        }
    }
    return true;
}

ToolLine::~ToolLine() {
    Close();
}

bool ToolLine::Open(const std::string& linkPath, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (m_fd < 0) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. A line that
        // is already open skips this loop and keeps its descriptor.
        m_fd = ::open(linkPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            break;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(Milliseconds(20));
    }
    termios settings{};
    if (tcgetattr(m_fd, &settings) == 0) {
        // Raw mode turns off echo, newline translation and signal characters, which would
        // otherwise alter or swallow binary frame bytes such as 0x0D or 0x03.
        cfmakeraw(&settings);
        tcsetattr(m_fd, TCSANOW, &settings);
    }
    return true;
}

bool ToolLine::ConnectTcp(uint16_t port, Milliseconds limit) {
    Close();
    const auto deadline = Clock::now() + limit;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        // Each attempt takes a new socket, since one whose connect failed is not reliably usable
        // again.
        Close();
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(Milliseconds(20));
    }
    // Without TCP_NODELAY small frames could be held back to be merged, which would distort the
    // turnaround times. Non-blocking mode is set after connect, so that connect itself can simply
    // wait for its result.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void ToolLine::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ToolLine::Write(const Bytes& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + Milliseconds(5000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // The deadline is checked only when the line takes nothing, so steady progress may run
        // past the five seconds.
        if (Clock::now() > deadline) {
            return false;
        }
        pollfd fds{m_fd, POLLOUT, 0};
        ::poll(&fds, 1, 10);
    }
    return true;
}

// A short result means the time ran out. A limit of 0 still returns bytes that are already
// waiting, which Drain relies on.
Bytes ToolLine::Read(size_t count, Milliseconds limit) {
    Bytes bytes;
    const auto deadline = Clock::now() + limit;
    while (bytes.size() < count) {
        pollfd fds{m_fd, POLLIN, 0};
        const int ready = ::poll(&fds, 1, RemainingMs(deadline));
        if (ready <= 0) {
            break;
        }
        uint8_t buffer[512];
        // Never asks for more than count, so the bytes of a following frame stay on the line for
        // the next call.
        const size_t want = std::min(count - bytes.size(), sizeof buffer);
        const ssize_t n = ::read(m_fd, buffer, want);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The emulator closed its end; a hang-up keeps polling ready, so pause instead of spinning.
            std::this_thread::sleep_for(Milliseconds(10));
        }
        if (Clock::now() > deadline) {
            break;
        }
    }
    return bytes;
}

std::optional<Bytes> ToolLine::ReadFrame(Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Bytes header = Read(2, limit);
    if (header.size() < 2 || header[1] < 0x55) {
        return std::nullopt;
    }
    // The whole frame is the length byte minus 0x52, and two bytes are already read. For 0x56 that
    // is 4 - 2 = 2: one data byte and the checksum. The checksum is not verified here.
    const size_t rest = static_cast<size_t>(header[1] - 0x52) - 2;
    // The added millisecond makes up for the rounding down in RemainingMs.
    const Bytes tail = Read(rest, Milliseconds(RemainingMs(deadline) + 1));
    if (tail.size() < rest) {
        return std::nullopt;
    }
    header.insert(header.end(), tail.begin(), tail.end());
    return header;
}

bool ToolLine::ReadUntil(const Bytes& pattern, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Bytes seen;
    while (Clock::now() < deadline) {
        // Reading single bytes leaves everything after the pattern on the line.
        const Bytes one = Read(1, Milliseconds(RemainingMs(deadline) + 1));
        if (one.empty()) {
            continue;
        }
        seen.push_back(one[0]);
        if (seen.size() >= pattern.size() &&
            std::equal(pattern.begin(), pattern.end(), seen.end() - pattern.size())) {
            return true;
        }
    }
    return false;
}

// Ends at the first read that finds nothing waiting.
void ToolLine::Drain() {
    while (!Read(4096, Milliseconds(0)).empty()) {
    }
}

bool ToolLine::Handshake(Milliseconds limit) {
    const Bytes announcement{0xF0, 0x56, kAldlDeviceId, 0xC6};
    const Bytes answer = AldlFrame({0x08});  // F4 56 08 AE
    const auto deadline = Clock::now() + limit;
    // The limit is checked between attempts, so the last one may overrun it by the wait for the
    // echo. Without an echo, the next attempt starts from a new announcement.
    while (Clock::now() < deadline) {
        if (!ReadUntil(announcement, Milliseconds(RemainingMs(deadline) + 1))) {
            return false;
        }
        if (!Write(answer)) {
            return false;
        }
        // The emulator answers within its 500 ms attempt; what comes first may be more announcements.
        if (ReadUntil(answer, Milliseconds(3000))) {
            return true;
        }
    }
    return false;
}

std::optional<Bytes> ToolLine::Request(const Bytes& data, Milliseconds limit) {
    if (!Write(AldlFrame(data))) {
        return std::nullopt;
    }
    // The next bytes on the line are taken as the answer, without comparing the identifier, so old
    // bytes must be drained beforehand.
    const std::optional<Bytes> frame = ReadFrame(limit);
    if (!frame) {
        return std::nullopt;
    }
    // Drops the identifier, length byte and checksum. ReadFrame returns at least three bytes, so
    // the range is valid even for an answer without data.
    return Bytes(frame->begin() + 2, frame->end() - 1);
}

// answerLength counts the whole answer, framing included, and must be at least 1, since
// answerLength - 1 is unsigned and would wrap.
std::optional<std::chrono::nanoseconds> ToolLine::Turnaround(const Bytes& data, size_t answerLength,
                                                             Milliseconds limit) {
    if (!Write(AldlFrame(data))) {
        return std::nullopt;
    }
    const auto written = Clock::now();
    const Bytes first = Read(1, limit);
    if (first.empty()) {
        return std::nullopt;
    }
    // The clock stops at the first byte, so the answer's length does not count. The rest is still
    // read, to confirm the answer and keep it out of the next measurement.
    const auto elapsed = Clock::now() - written;
    const Bytes rest = Read(answerLength - 1, limit);
    if (rest.size() != answerLength - 1) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

}  // namespace test_support
