#pragma once
#include <atomic>
#include <cstdint>

#include "tarvik/link/LineOptions.h"

namespace tarvik {

// What the line returns for each write. A plain line echoes every byte written. The bus interface
// answers a command starting with 'X' (a transmit command) with 7 bytes, and any other command with
// its length plus 2.
enum class EchoKind { Plain, BusInterface };
uint16_t EchoLength(EchoKind kind, const uint8_t* bytes, uint16_t length);

// Tells of the bytes on a port's line: every byte written and read to the I/O log while the monitor
// is on (at most limit bytes of one message, 0 for all), and every frame to the line options' frame
// tap. Reads the port's switches as they are at each call: the window flips the monitor while the
// session thread runs the port.
class CLineMonitor {
public:
    CLineMonitor(const std::atomic<int>& monitor, const int& limit, const LineOptions& options)
        : m_monitor(monitor), m_limit(limit), m_options(options) {}
    CLineMonitor(const CLineMonitor&) = delete;
    CLineMonitor& operator=(const CLineMonitor&) = delete;

    void Report(const uint8_t* bytes, unsigned count, bool received) const;
    // Echoes are no frames and are not tapped; nor is a frame of no bytes.
    void Tap(bool fromTool, const uint8_t* bytes, unsigned count) const;

private:
    const std::atomic<int>& m_monitor;
    const int& m_limit;
    const LineOptions& m_options;
};

}  // namespace tarvik
