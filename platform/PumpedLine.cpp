/*
 * Moves bytes between a tool and the line's callers through a queue filled by a pump thread. Pump
 * polls and passes the results to the derived class's HandlePoll, which can move bytes with
 * TakeToolBytesLocked and SendPendingEchoLocked; Read, BytesWaiting and WaitForInput serve the
 * callers at the other end. Both ends share m_input under m_mutex, and three event descriptors
 * carry wakeups: data to the callers, stop and room to the pump. Once m_failed is set, reads
 * return -1 and waits end with false.
 */
#include "platform/PumpedLine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"

namespace platform {

namespace {

void SignalEvent(const UniqueFd& event) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(event.Get(), &one, sizeof one);
}

// Reading resets the counter to zero however many signals it holds; on an unsignalled event the
// nonblocking read just fails, so draining twice is harmless.
void ConsumeEvent(const UniqueFd& event) {
    uint64_t count;
    [[maybe_unused]] const ssize_t ignored = read(event.Get(), &count, sizeof count);
}

}  // namespace

bool CreatePumpEvents(PumpEvents* events, std::string* error) {
    events->data.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    events->stop.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    events->room.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (events->data && events->stop && events->room) {
        return true;
    }
    *error = std::string("cannot create an event: ") + std::strerror(errno);
    *events = PumpEvents{};
    return false;
}

CPumpedLine::CPumpedLine(PumpEvents events, Echo echo, LineNoticeHandler notices)
    : m_events(std::move(events)), m_echo(echo), m_notices(std::move(notices)) {}

// Only a fallback: the pump calls virtual hooks whose derived part is already gone here, so a
// derived destructor must have stopped it first.
CPumpedLine::~CPumpedLine() {
    StopPump();
}

void CPumpedLine::StartPump() {
    m_pump = std::thread([this] { Pump(); });
}

void CPumpedLine::StopPump() {
    if (m_pump.joinable()) {
        // Nothing consumes the stop event, so a signal sent before the pump reaches poll still
        // ends it.
        SignalEvent(m_events.stop);
        m_pump.join();
    }
}

int CPumpedLine::BytesWaiting() {
    if (m_failed) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_input.size() > INT32_MAX ? INT32_MAX : static_cast<int>(m_input.size());
}

int CPumpedLine::Read(uint8_t* buffer, int maxBytes) {
    if (m_failed) {
        return -1;
    }
    if (maxBytes <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the erase, because only the step from full to not full has to wake the pump.
    const bool wasFull = !HasRoomLocked();
    const size_t count = std::min(m_input.size(), static_cast<size_t>(maxBytes));
    std::copy_n(m_input.begin(), count, buffer);
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(count));
    // Tested and drained under the lock, so no byte can be queued between the two.
    if (m_input.empty()) {
        DrainDataEvent();
    }
    if (wasFull && HasRoomLocked()) {
        SignalEvent(m_events.room);  // the pump reads the tool again
    }
    return static_cast<int>(count);
}

bool CPumpedLine::WaitForInput(uint32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (m_failed) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_input.empty()) {
                return true;
            }
        }
        const uint32_t left = deadline.Remaining();
        if (left == 0) {
            return false;
        }
        // Readable while bytes are queued, and once the line failed; another reader may take the
        // bytes first, which the loop then sees as an empty queue and waits again.
        pollfd fd{m_events.data.Get(), POLLIN, 0};
        if (wait::PollUntil(&fd, 1, left) < 0) {
            return false;
        }
    }
}

void CPumpedLine::Pump() {
    // The tool's descriptors have places 0 and 1, stop has 2 and room 3.
    constexpr int kStop = kToolPolls;
    constexpr int kRoom = kToolPolls + 1;
    while (!m_failed) {
        pollfd fds[kToolPolls + 2];
        // poll skips negative descriptors, so a place left unfilled reports nothing.
        for (pollfd& fd : fds) {
            fd = pollfd{-1, 0, 0};
        }
        const int timeoutMs = PreparePoll(fds);
        fds[kStop] = pollfd{m_events.stop.Get(), POLLIN, 0};
        fds[kRoom] = pollfd{m_events.room.Get(), POLLIN, 0};
        if (poll(fds, kToolPolls + 2, timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail();
            break;
        }
        if (fds[kStop].revents & POLLIN) {
            break;
        }
        // Left unread, the event would make each later poll return at once.
        if (fds[kRoom].revents & POLLIN) {
            ConsumeEvent(m_events.room);
        }
        if (!HandlePoll(fds)) {
            break;
        }
    }
}

CPumpedLine::Intake CPumpedLine::TakeToolBytesLocked() {
    uint8_t buffer[4096];
    for (;;) {
        // No more than the queue holds: the rest waits with the tool.
        const size_t room = HasRoomLocked() ? kInputQueueSize - m_input.size() : 0;
        if (room == 0) {
            return Intake::Open;
        }
        // With 100 bytes of room it asks for 100, not 4096. It must not block, since m_mutex is
        // held.
        const ssize_t n = ReceiveFromTool(buffer, std::min(sizeof buffer, room));
        if (n > 0) {
            if (m_echo == Echo::Both) {
                m_pendingEcho.insert(m_pendingEcho.end(), buffer, buffer + n);
                // With 65000 bytes pending and 1000 added, the first 464 go, leaving 65536.
                if (m_pendingEcho.size() > kMaxPendingEcho) {
                    // a tool that never reads its input loses the oldest of its own echo
                    m_pendingEcho.erase(m_pendingEcho.begin(),
                                        m_pendingEcho.end() - static_cast<std::ptrdiff_t>(kMaxPendingEcho));
                }
            }
            Queue(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return Intake::Ended;
        }
        return errno == EAGAIN ? Intake::Open : Intake::Broken;
    }
}

bool CPumpedLine::SendPendingEchoLocked() {
    while (!m_pendingEcho.empty()) {
        const ssize_t n = SendToTool(m_pendingEcho.data(), m_pendingEcho.size());
        if (n > 0) {
            m_pendingEcho.erase(m_pendingEcho.begin(), m_pendingEcho.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full descriptor is no failure: the rest stays in order for a later call. A send of
        // zero bytes counts as failed.
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

void CPumpedLine::ClearInputLocked() {
    const bool wasFull = !HasRoomLocked();
    m_input.clear();
    DrainDataEvent();
    if (wasFull) {
        SignalEvent(m_events.room);
    }
}

bool CPumpedLine::Fail() {
    // Set before the signal, so a woken waiter finds the flag.
    m_failed = true;
    SignalEvent(m_events.data);
    return false;
}

void CPumpedLine::Notify(const std::vector<std::string>& notices) const {
    if (!m_notices) {
        return;
    }
    for (const std::string& text : notices) {
        m_notices(text);
    }
}

void CPumpedLine::Queue(const uint8_t* bytes, size_t count) {
    const bool wasEmpty = m_input.empty();
    m_input.insert(m_input.end(), bytes, bytes + count);
    // Later bytes need no signal, as the event stays readable until drained; an empty batch must
    // not make it readable with nothing queued.
    if (wasEmpty && count > 0) {
        SignalEvent(m_events.data);
    }
}

// With m_mutex held: the event is readable only while the queue is not empty.
void CPumpedLine::DrainDataEvent() {
    if (m_failed) {
        return;  // a failed line keeps its waiters awake
    }
    ConsumeEvent(m_events.data);
}

}  // namespace platform
