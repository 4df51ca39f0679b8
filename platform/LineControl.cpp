#include "platform/LineControl.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::line {

namespace {

void Raw(termios2& state) {
    state.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                            IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    state.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    state.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    state.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    state.c_cflag |= CREAD | CLOCAL;
    // With the descriptors non-blocking, an empty line reads as EAGAIN and only a hung-up one as end
    // of file; a tool that reads blocking waits for the first byte, as with cfmakeraw.
    state.c_cc[VMIN] = 1;
    state.c_cc[VTIME] = 0;
}

}  // namespace

bool ApplySettings(int fd, const LineSettings& settings) {
    if (settings.baud == 0 || settings.byteSize < 5 || settings.byteSize > 8) {
        errno = EINVAL;
        return false;
    }
    termios2 state{};
    if (ioctl(fd, TCGETS2, &state) != 0) {
        return false;
    }
    Raw(state);

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    state.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL);
    state.c_cflag |= kSizes[settings.byteSize - 5];
    switch (settings.parity) {
        case Parity::None:
            break;
        case Parity::Even:
            state.c_cflag |= PARENB;
            break;
        case Parity::Odd:
            state.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Mark:
            state.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            state.c_cflag |= PARENB | CMSPAR;
            break;
    }
    // A UART has no one and a half stop bits at 8 data bits; two is the nearest it sends.
    if (settings.stopBits != StopBits::One) {
        state.c_cflag |= CSTOPB;
    }
    // Any rate: BOTHER for output and input, the rate itself in the speed fields.
    state.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    state.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    state.c_ospeed = settings.baud;
    state.c_ispeed = settings.baud;
    return ioctl(fd, TCSETS2, &state) == 0;
}

bool MakeRaw(int fd) {
    termios2 state{};
    if (ioctl(fd, TCGETS2, &state) != 0) {
        return false;
    }
    Raw(state);
    return ioctl(fd, TCSETS2, &state) == 0;
}

uint32_t ReadBaud(int fd) {
    termios2 state{};
    if (ioctl(fd, TCGETS2, &state) != 0) {
        return 0;
    }
    return state.c_ospeed;
}

}  // namespace platform::line
