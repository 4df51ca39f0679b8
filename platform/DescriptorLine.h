#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/SerialDevice.h"
#include "platform/UniqueFd.h"

namespace platform {

// A line that is one non-blocking descriptor, read and written directly: a terminal device, or a
// tool's connection to a TCP line. Reads never wait; writes wait on the descriptor for room; a
// descriptor that reports itself gone (end of input, a hang-up, an error that Gone names) makes the
// line failed for good.
class CDescriptorLine : public SerialDevice {
public:
    CDescriptorLine(const CDescriptorLine&) = delete;
    CDescriptorLine& operator=(const CDescriptorLine&) = delete;

    int Read(uint8_t* buffer, int maxBytes) override;
    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override;
    // Waits on the descriptor; BytesWaiting tells bytes from a hang-up.
    bool WaitForInput(uint32_t timeoutMs) override;
    bool Failed() const override { return m_failed; }

protected:
    explicit CDescriptorLine(UniqueFd fd) : m_fd(std::move(fd)) {}

    // Whether an error of a call on the descriptor means the far end is gone.
    virtual bool Gone(int error) const = 0;
    virtual ssize_t Receive(uint8_t* buffer, size_t size);
    virtual ssize_t Transmit(const uint8_t* bytes, size_t size);

    // A false result from a call: when its error says the far end is gone, the line is failed.
    bool Check(bool ok);

    const UniqueFd m_fd;
    std::atomic<bool> m_failed{false};
};

}  // namespace platform
