#pragma once
#include <unistd.h>

#include <utility>

namespace platform {

// The one owner of an open file descriptor: closed when the owner goes, handed on by moving. A
// descriptor that is no longer owned is -1. Close is there for the callers that must know whether
// the last close succeeded (a file just written, whose close reports a failed write).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Close(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }

    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes what is owned and takes fd instead.
    void Reset(int fd = -1) {
        Close();
        m_fd = fd;
    }
    // Closes what is owned; false only when close reported an error (errno says which).
    bool Close() {
        if (m_fd < 0) {
            return true;
        }
        return ::close(std::exchange(m_fd, -1)) == 0;
    }

private:
    int m_fd = -1;
};

}  // namespace platform
