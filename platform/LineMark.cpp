/*
 * Stores a 32-bit mark in the two 16-bit pixel fields of a terminal's window size and reads it
 * back. Each call opens the terminal by path and closes it on return; the value stays with the
 * terminal.
 */
#include "platform/LineMark.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

// Opens the terminal without making it ours: no controlling terminal, no wait for a carrier.
UniqueFd OpenTerminal(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

uint32_t ReadLineMark(const std::string& path) {
    const UniqueFd fd = OpenTerminal(path);
    if (!fd) {
        return 0;
    }
    winsize size{};
    if (::ioctl(fd.Get(), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    // The upper half comes from ws_xpixel: 0x0012 and 0x0034 give 0x00120034.
    return (static_cast<uint32_t>(size.ws_xpixel) << 16) | size.ws_ypixel;
}

bool WriteLineMark(const std::string& path, uint32_t mark, std::string* error) {
    const UniqueFd fd = OpenTerminal(path);
    if (!fd) {
        *error = std::strerror(errno);
        return false;
    }
    winsize size{};
    // The record is set as a whole, so it is read first to keep the terminal's rows and columns
    // unchanged.
    bool written = ::ioctl(fd.Get(), TIOCGWINSZ, &size) == 0;
    if (written) {
        size.ws_xpixel = static_cast<unsigned short>(mark >> 16);
        size.ws_ypixel = static_cast<unsigned short>(mark & 0xFFFFu);
        written = ::ioctl(fd.Get(), TIOCSWINSZ, &size) == 0;
    }
    if (!written) {
        *error = std::strerror(errno);
    }
    return written;
}

}  // namespace platform
