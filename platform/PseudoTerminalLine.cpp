#include "platform/PseudoTerminalLine.h"

#include <fcntl.h>
#include <stdlib.h>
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
#include "platform/PumpedLine.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

// The locks of the virtual lines this process claims. flock locks belong to an open file: a second
// descriptor of the same lock file in this process would be refused like another emulator, so the
// claims of one process share one descriptor, found by the lock file's identity.
struct HeldLock {
    dev_t device;
    ino_t inode;
    UniqueFd fd;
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
        UniqueFd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!fd) {
            *error =
                "cannot make the lock " + lockPath + " of the line " + linkPath + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat opened {};
        if (fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            *error = lockPath + " is not a lock file of the line " + linkPath;
            return nullptr;
        }
        for (HeldLock& held : HeldLocks()) {
            if (held.device == opened.st_dev && held.inode == opened.st_ino) {
                ++held.claims;
                return std::make_unique<CVirtualLineClaim>(opened.st_dev, opened.st_ino);
            }
        }
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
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
            continue;
        }
        HeldLocks().push_back(HeldLock{opened.st_dev, opened.st_ino, std::move(fd), lockPath, 1});
        return std::make_unique<CVirtualLineClaim>(opened.st_dev, opened.st_ino);
    }
    *error = "cannot lock " + lockPath + " of the line " + linkPath + ": it keeps being replaced";
    return nullptr;
}

namespace {

// The emulator's end of a virtual line: a pumped line whose tool is the far side of a pseudo-terminal.
//
// The far side (the pseudo-terminal's slave) is what the tool opens, through the link. We keep a
// descriptor of it open ourselves for as long as the line exists: then a tool that closes its port
// and opens it again (as tools do when they reconnect) finds the same line, as it would find the same
// serial cable. Without it the last close of the slave would hang up the master. The price is that
// bytes written while no tool has the port open wait in the line for the next one; Purge drops them.
// A tool that hangs the line up (TIOCVHANGUP) kills our descriptor of the far side too: the pump then
// opens the far side again, so the line lives on for the next tool. A vanished far side therefore
// shows only as the master failing (read or write errors, a hang-up of the master).
class CPseudoTerminalLine : public CPumpedLine {
public:
    CPseudoTerminalLine(std::unique_ptr<VirtualLineClaim> claim, UniqueFd master, UniqueFd slave,
                        PumpEvents events, std::string slavePath, std::string linkPath, Echo echo)
        : CPumpedLine(std::move(events), echo),
          m_claim(std::move(claim)),
          m_master(std::move(master)),
          m_slave(std::move(slave)),
          m_slavePath(std::move(slavePath)),
          m_linkPath(std::move(linkPath)) {
        StartPump();
    }

    ~CPseudoTerminalLine() override {
        StopPump();
        RemoveLinkIfOurs();
    }

    bool Configure(const LineSettings& settings) override {
        if (m_failed) {
            return false;
        }
        // Our end carries the rate and framing (a pseudo-terminal takes any rate and reads it back);
        // the far side keeps what the tool sets on it.
        return Check(line::ApplySettings(m_master.Get(), settings));
    }

    bool Purge() override {
        if (m_failed) {
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearInputLocked();
        // What the tool wrote and the pump has not taken yet, and what we wrote and the tool has not
        // read yet (it waits in the far side's input).
        tcflush(m_master.Get(), TCIFLUSH);
        tcflush(m_slave.Get(), TCIFLUSH);
        return true;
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
                if (TakeToolBytesLocked() != Intake::Open || !SendPendingEchoLocked()) {
                    return Fail();
                }
                const ssize_t n = SendToTool(bytes + written, static_cast<size_t>(length - written));
                if (n > 0) {
                    QueueEchoLocked(bytes + written, static_cast<size_t>(n));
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
            pollfd fd{m_master.Get(), POLLOUT, 0};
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

    uint32_t ReadBackBaud() override { return m_failed ? 0 : line::ReadBaud(m_master.Get()); }

private:
    // The master for the tool's bytes and its echo; the far side for nothing but its hang-up, which
    // poll reports unasked.
    int PreparePoll(pollfd* toolPolls) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool reading = HasRoomLocked();
        const bool echoPending = HasPendingEchoLocked();
        toolPolls[0] = pollfd{m_master.Get(),
                              static_cast<short>((reading ? POLLIN : 0) | (echoPending ? POLLOUT : 0)), 0};
        toolPolls[1] = pollfd{m_slave.Get(), 0, 0};
        return -1;
    }

    bool HandlePoll(const pollfd* toolPolls) override {
        const pollfd& master = toolPolls[0];
        const pollfd& slave = toolPolls[1];
        if ((slave.revents & (POLLHUP | POLLERR | POLLNVAL)) && !ReopenFarSide()) {
            return Fail();
        }
        if (master.revents & (POLLIN | POLLOUT)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (TakeToolBytesLocked() != Intake::Open || !SendPendingEchoLocked()) {
                return Fail();
            }
        } else if (master.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return Fail();  // the far side is gone although we hold it: the line is dead
        }
        return true;
    }

    ssize_t ReceiveFromTool(uint8_t* buffer, size_t size) override {
        return read(m_master.Get(), buffer, size);
    }
    ssize_t SendToTool(const uint8_t* bytes, size_t size) override {
        return write(m_master.Get(), bytes, size);
    }

    // Our descriptor of the far side was hung up: a fresh one keeps the line alive.
    bool ReopenFarSide() {
        UniqueFd fd(open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (!fd) {
            return false;
        }
        line::MakeRaw(fd.Get());  // a hang-up leaves the terminal in its cooked defaults
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slave = std::move(fd);
        return true;
    }

    // A false result from a call: when its error says the far side is gone, the line is failed.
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
    const UniqueFd m_master;
    UniqueFd m_slave;  // replaced only by the pump, under m_mutex
    const std::string m_slavePath;
    const std::string m_linkPath;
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
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) {
        return failWith("cannot create a pseudo-terminal");
    }
    char slaveName[256];
    if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0 ||
        ptsname_r(master.Get(), slaveName, sizeof slaveName) != 0 ||
        fcntl(master.Get(), F_SETFL, fcntl(master.Get(), F_GETFL) | O_NONBLOCK) != 0) {
        return failWith("cannot prepare the pseudo-terminal");
    }
    UniqueFd slave(open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!slave) {
        return failWith(std::string("cannot open ") + slaveName);
    }
    // The far side starts raw: a tool that does not configure its port still gets every byte as is.
    if (!line::MakeRaw(slave.Get()) || !line::MakeRaw(master.Get())) {
        return failWith("cannot set the pseudo-terminal to raw mode");
    }
    PumpEvents events;
    if (!CreatePumpEvents(&events, error) || !MakeLink(slaveName, linkPath, error)) {
        return nullptr;
    }
    return std::make_unique<CPseudoTerminalLine>(std::move(claim), std::move(master), std::move(slave),
                                                 std::move(events), slaveName, linkPath, echo);
}

}  // namespace platform
