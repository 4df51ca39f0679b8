#pragma once
#include <poll.h>

#include <cerrno>
#include <cstdint>

#include "platform/Deadline.h"

// Waiting on descriptors for the serial devices: poll with a deadline that survives interruptions.
namespace platform::wait {

// Polls the descriptors until one has an event or timeoutMs passed; a signal does not cut the wait
// short. Returns what poll returns (0 at the time-out, -1 on an error other than EINTR).
inline int PollUntil(pollfd* fds, nfds_t count, uint32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    for (;;) {
        const uint32_t left = deadline.Remaining();
        const int result = poll(fds, count, left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// The errors by which a device tells that it is gone (adapter pulled, line hung up).
inline bool IsVanished(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == EBADF;
}

}  // namespace platform::wait
