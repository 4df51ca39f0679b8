#include "platform/PseudoTerminalLine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/DescriptorWait.h"
#include "platform/LineControl.h"

namespace platform {

namespace {

// The locks of the virtual lines this process claims. flock locks belong to an open file: a second
// descriptor of the same lock file in this process would be refused like another emulator, so the
// claims of one process share one descriptor, found by the lock file's identity.
struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;
    std::string path;
    int claims;
};

std::mutex& HeldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<HeldLock>& HeldLocks() {
    static std::vector<HeldLock> locks;
    return locks;
}

class CVirtualLineClaim : public VirtualLineClaim {
public:
    CVirtualLineClaim(dev_t device, ino_t inode) : m_device(device), m_inode(inode) {}
    ~CVirtualLineClaim() override {
        std::lock_guard<std::mutex> guard(HeldLocksMutex());
        std::vector<HeldLock>& locks = HeldLocks();
        for (auto it = locks.begin(); it != locks.end(); ++it) {
            if (it->device == m_device && it->inode == m_inode) {
                if (--it->claims == 0) {
                    // Removed while still locked: a program that opened it meanwhile finds, once it
                    // holds the lock, that the name no longer leads to its file, and starts over.
                    unlink(it->path.c_str());
                    close(it->fd);
                    locks.erase(it);
                }
                return;
            }
        }
    }

private:
    const dev_t m_device;
    const ino_t m_inode;
};

}  // namespace

std::unique_ptr<VirtualLineClaim> ClaimVirtualLine(const std::string& linkPath, std::string* error) {
    const std::string lockPath = linkPath + ".lock";
    std::lock_guard<std::mutex> guard(HeldLocksMutex());
    // A lock file removed by its last holder between our opening and our locking is taken again.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error =
                "cannot make the lock " + lockPath + " of the line " + linkPath + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            *error = lockPath + " is not a lock file of the line " + linkPath;
            return nullptr;
        }
        for (HeldLock& held : HeldLocks()) {
            if (held.device == opened.st_dev && held.inode == opened.st_ino) {
                close(fd);
                ++held.claims;
                return std::make_unique<CVirtualLineClaim>(opened.st_dev, opened.st_ino);
            }
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            close(fd);
            if (reason == EWOULDBLOCK) {
                *error = "another emulator serves the line " + linkPath;
            } else {
                *error =
                    "cannot lock " + lockPath + " of the line " + linkPath + ": " + std::strerror(reason);
            }
            return nullptr;
        }
        struct stat named {};
        if (stat(lockPath.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            close(fd);
            continue;
        }
        HeldLocks().push_back(HeldLock{opened.st_dev, opened.st_ino, fd, lockPath, 1});
        return std::make_unique<CVirtualLineClaim>(opened.st_dev, opened.st_ino);
    }
    *error = "cannot lock " + lockPath + " of the line " + linkPath + ": it keeps being replaced";
    return nullptr;
}

namespace {

// The emulator's end of a virtual line.
//
// The far side (the pseudo-terminal's slave) is what the tool opens, through the link. We keep a
// descriptor of it open ourselves for as long as the line exists: then a tool that closes its port
// and opens it again (as tools do when they reconnect) finds the same line, as it would find the same
// serial cable. Without it the last close of the slave would hang up the master. The price is that
// bytes written while no tool has the port open wait in the line for the next one; Purge drops them.
// A tool that hangs the line up (TIOCVHANGUP) kills our descriptor of the far side too: the pump then
// opens the far side again, so the line lives on for the next tool. A vanished far side therefore
// shows only as the master failing (read or write errors, a hang-up of the master).
//
// A pump thread waits on the master: it takes each byte the tool writes, in Both mode sends it
// straight back to the tool (a tool that waits for the echo of every byte gets it within
// milliseconds, whatever the session is doing), and queues it for Read. The master is only ever read
// under the queue's lock, and Write first takes in what the tool has already sent, then writes and
// queues its own echo in the same step: so the queue holds echo and tool bytes exactly in the order
// they were on the line. An eventfd is readable exactly while the queue is not empty, so WaitForInput
// waits on a descriptor; an idle line sleeps in poll.
class CPseudoTerminalLine : public SerialDevice {
public:
    CPseudoTerminalLine(std::unique_ptr<VirtualLineClaim> claim, int master, int slave, int dataEvent,
                        int stopEvent, int roomEvent, std::string slavePath, std::string linkPath, Echo echo)
        : m_claim(std::move(claim)),
          m_master(master),
          m_slave(slave),
          m_dataEvent(dataEvent),
          m_stopEvent(stopEvent),
          m_roomEvent(roomEvent),
          m_slavePath(std::move(slavePath)),
          m_linkPath(std::move(linkPath)),
          m_echo(echo) {
        m_pump = std::thread([this] { Pump(); });
    }

    ~CPseudoTerminalLine() override {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(m_stopEvent, &one, sizeof one);
        m_pump.join();
        RemoveLinkIfOurs();
        close(m_master);
        close(m_slave);
        close(m_dataEvent);
        close(m_stopEvent);
        close(m_roomEvent);
    }

    bool Configure(const LineSettings& settings) override {
        if (m_failed) {
            return false;
        }
        // Our end carries the rate and framing (a pseudo-terminal takes any rate and reads it back);
        // the far side keeps what the tool sets on it.
        return Check(line::ApplySettings(m_master, settings));
    }

    // A pseudo-terminal has no modem lines: driving them does nothing and succeeds.
    bool SetDtr(bool) override { return !m_failed; }
    bool SetRts(bool) override { return !m_failed; }

    bool Purge() override {
        if (m_failed) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasFull = m_input.size() >= kInputQueueSize;
        m_input.clear();
        DrainDataEvent();
        if (wasFull) {
            SignalEvent(m_roomEvent);
        }
        // What the tool wrote and the pump has not taken yet, and what we wrote and the tool has not
        // read yet (it waits in the far side's input).
        tcflush(m_master, TCIFLUSH);
        tcflush(m_slave, TCIFLUSH);
        return true;
    }

    int BytesWaiting() override {
        if (m_failed) {
            return -1;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_input.size() > INT32_MAX ? INT32_MAX : static_cast<int>(m_input.size());
    }

    int Read(uint8_t* buffer, int maxBytes) override {
        if (m_failed) {
            return -1;
        }
        if (maxBytes <= 0) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasFull = m_input.size() >= kInputQueueSize;
        const size_t count = std::min(m_input.size(), static_cast<size_t>(maxBytes));
        std::copy_n(m_input.begin(), count, buffer);
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(count));
        if (m_input.empty()) {
            DrainDataEvent();
        }
        if (wasFull && m_input.size() < kInputQueueSize) {
            SignalEvent(m_roomEvent);  // the pump reads the tool again
        }
        return static_cast<int>(count);
    }

    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override {
        if (m_failed || length < 0) {
            return false;
        }
        const Deadline deadline(timeoutMs);
        int written = 0;
        while (written < length) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // What the tool sent before these bytes comes before their echo, and its own echo
                // goes back to it before our bytes.
                if (!TakeToolBytes() || !SendPendingEcho()) {
                    return Fail();
                }
                const ssize_t n = write(m_master, bytes + written, static_cast<size_t>(length - written));
                if (n > 0) {
                    if (m_echo != Echo::None) {
                        Queue(bytes + written, static_cast<size_t>(n));
                    }
                    written += static_cast<int>(n);
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    return Check(false);
                }
            }
            const uint32_t left = deadline.Remaining();
            if (left == 0) {
                return false;  // the tool does not read: its input is full
            }
            pollfd fd{m_master, POLLOUT, 0};
            if (wait::PollUntil(&fd, 1, left) < 0) {
                return Check(false);
            }
            if (fd.revents & (POLLERR | POLLNVAL)) {
                return Fail();
            }
            if (m_failed) {
                return false;
            }
        }
        return true;
    }

    bool WaitForInput(uint32_t timeoutMs) override {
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
            pollfd fd{m_dataEvent, POLLIN, 0};
            if (wait::PollUntil(&fd, 1, left) < 0) {
                return false;
            }
        }
    }

    bool Failed() const override { return m_failed; }

    uint32_t ReadBackBaud() override { return m_failed ? 0 : line::ReadBaud(m_master); }

private:
    static constexpr size_t kMaxPendingEcho = 64 * 1024;

    void Pump() {
        while (!m_failed) {
            bool echoPending;
            bool reading;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                echoPending = !m_pendingEcho.empty();
                // While the queue is full the tool's bytes wait in the pseudo-terminal, and the tool
                // with them, as with a serial driver whose queue is full.
                reading = m_input.size() < kInputQueueSize;
            }
            // The far side is polled for nothing but its hang-up, which poll reports unasked.
            pollfd fds[4] = {
                {m_master, static_cast<short>((reading ? POLLIN : 0) | (echoPending ? POLLOUT : 0)), 0},
                {m_stopEvent, POLLIN, 0},
                {m_slave, 0, 0},
                {m_roomEvent, POLLIN, 0}};
            if (poll(fds, 4, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail();
                break;
            }
            if (fds[1].revents & POLLIN) {
                break;
            }
            if (fds[3].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] const ssize_t ignored = read(m_roomEvent, &count, sizeof count);
            }
            if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) && !ReopenFarSide()) {
                Fail();
                break;
            }
            if (fds[0].revents & (POLLIN | POLLOUT)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!TakeToolBytes() || !SendPendingEcho()) {
                    Fail();
                    break;
                }
            } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                Fail();  // the far side is gone although we hold it: the line is dead
                break;
            }
        }
    }

    // With m_mutex held: queues what the tool has written (and in Both mode keeps it to be sent
    // back). False when the master failed.
    bool TakeToolBytes() {
        uint8_t buffer[4096];
        for (;;) {
            // No more than the queue holds: the rest waits in the pseudo-terminal.
            const size_t room = m_input.size() < kInputQueueSize ? kInputQueueSize - m_input.size() : 0;
            if (room == 0) {
                return true;
            }
            const ssize_t n = read(m_master, buffer, std::min(sizeof buffer, room));
            if (n > 0) {
                if (m_echo == Echo::Both) {
                    m_pendingEcho.insert(m_pendingEcho.end(), buffer, buffer + n);
                    if (m_pendingEcho.size() > kMaxPendingEcho) {
                        // a tool that never reads its input loses the oldest of its own echo
                        m_pendingEcho.erase(
                            m_pendingEcho.begin(),
                            m_pendingEcho.end() - static_cast<std::ptrdiff_t>(kMaxPendingEcho));
                    }
                }
                Queue(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n < 0 && errno == EAGAIN;
        }
    }

    // With m_mutex held: sends the tool as much of its pending echo as the master takes now.
    bool SendPendingEcho() {
        while (!m_pendingEcho.empty()) {
            const ssize_t n = write(m_master, m_pendingEcho.data(), m_pendingEcho.size());
            if (n > 0) {
                m_pendingEcho.erase(m_pendingEcho.begin(), m_pendingEcho.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n < 0 && errno == EAGAIN;  // the rest when the master has room again
        }
        return true;
    }

    // Our descriptor of the far side was hung up: a fresh one keeps the line alive.
    bool ReopenFarSide() {
        const int fd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        line::MakeRaw(fd);  // a hang-up leaves the terminal in its cooked defaults
        std::lock_guard<std::mutex> lock(m_mutex);
        close(m_slave);
        m_slave = fd;
        return true;
    }

    // With m_mutex held.
    void Queue(const uint8_t* bytes, size_t count) {
        const bool wasEmpty = m_input.empty();
        m_input.insert(m_input.end(), bytes, bytes + count);
        if (wasEmpty && count > 0) {
            SignalDataEvent();
        }
    }

    static void SignalEvent(int event) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(event, &one, sizeof one);
    }

    void SignalDataEvent() { SignalEvent(m_dataEvent); }

    // With m_mutex held: the event is readable only while the queue is not empty.
    void DrainDataEvent() {
        if (m_failed) {
            return;  // a failed line keeps its waiters awake
        }
        uint64_t count;
        [[maybe_unused]] const ssize_t ignored = read(m_dataEvent, &count, sizeof count);
    }

    bool Fail() {
        m_failed = true;
        SignalDataEvent();
        return false;
    }

    bool Check(bool ok) {
        if (!ok && wait::IsVanished(errno)) {
            Fail();
        }
        return ok;
    }

    // The link goes with the line, unless someone has pointed it elsewhere meanwhile.
    void RemoveLinkIfOurs() {
        char target[4096];
        const ssize_t length = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == m_slavePath) {
            unlink(m_linkPath.c_str());
        }
    }

    // Released after the link is gone (members go after the destructor's body).
    std::unique_ptr<VirtualLineClaim> m_claim;
    const int m_master;
    int m_slave;  // replaced only by the pump, under m_mutex
    const int m_dataEvent;
    const int m_stopEvent;
    const int m_roomEvent;  // readable once Read made room in a full queue
    const std::string m_slavePath;
    const std::string m_linkPath;
    const Echo m_echo;
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::deque<uint8_t> m_input;
    std::vector<uint8_t> m_pendingEcho;  // Both: tool bytes to send back that the master did not take yet
    std::thread m_pump;
};

// Points linkPath at target, replacing only an earlier link: a regular file or a folder of that name
// is the user's and stays. The new link is made beside the old one and renamed over it, so a tool
// never sees the name missing.
bool MakeLink(const std::string& target, const std::string& linkPath, std::string* error) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        *error = linkPath + " exists and is not a symbolic link";
        return false;
    }
    const std::string temporary = linkPath + ".new" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        *error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        *error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SerialDevice> OpenPseudoTerminalLine(const std::string& linkPath, Echo echo,
                                                     std::string* error) {
    if (linkPath.empty()) {
        *error = "a virtual line needs the path of its link (pty:/path)";
        return nullptr;
    }
    const auto failWith = [error](const std::string& what) {
        *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    // Before anything is made: the link of another emulator's line is left as it is.
    std::unique_ptr<VirtualLineClaim> claim = ClaimVirtualLine(linkPath, error);
    if (!claim) {
        return nullptr;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return failWith("cannot create a pseudo-terminal");
    }
    char slaveName[256];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, slaveName, sizeof slaveName) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        close(master);
        return failWith("cannot prepare the pseudo-terminal");
    }
    const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) {
        close(master);
        return failWith(std::string("cannot open ") + slaveName);
    }
    // The far side starts raw: a tool that does not configure its port still gets every byte as is.
    if (!line::MakeRaw(slave) || !line::MakeRaw(master)) {
        close(slave);
        close(master);
        return failWith("cannot set the pseudo-terminal to raw mode");
    }
    const int dataEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int roomEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (dataEvent < 0 || stopEvent < 0 || roomEvent < 0) {
        const auto result = failWith("cannot create an event");
        for (int fd : {dataEvent, stopEvent, roomEvent, slave, master}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return result;
    }
    if (!MakeLink(slaveName, linkPath, error)) {
        for (int fd : {dataEvent, stopEvent, roomEvent, slave, master}) {
            close(fd);
        }
        return nullptr;
    }
    return std::make_unique<CPseudoTerminalLine>(std::move(claim), master, slave, dataEvent, stopEvent,
                                                 roomEvent, slaveName, linkPath, echo);
}

}  // namespace platform
