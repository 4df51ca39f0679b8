#include "platform/StandardInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DescriptorWait.h"

namespace platform {

int ReadStandardInput(uint8_t* buffer, int maxBytes, uint32_t timeoutMs) {
    if (maxBytes <= 0) {
        return 0;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = wait::PollUntil(&in, 1, timeoutMs);
    if (ready == 0) {
        return 0;
    }
    if (ready < 0) {
        return -1;
    }
    // Ready also at the end of the input (a closed pipe polls as hung up), which read tells as 0.
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(maxBytes));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && errno == EAGAIN ? 0 : -1;
    }
}

}  // namespace platform
