#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    uint32_t baud = 8192;  // any rate, 8192 included
    uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

// How the echo of a single-wire line comes about on a virtual line (a pseudo-terminal):
// - Self: every byte the emulator writes is also put in front of its own input, as the line returns it;
// - None: the far end produces the echo (a bus interface does);
// - Both: as Self, and the tool also hears each of its own bytes at once, as on a real K-line.
// A real device echoes in hardware; the echo mode does not apply to it.
enum class Echo { Self, None, Both };

// An open serial line: a real device (termios) or the emulator's end of a virtual line. No call
// blocks beyond its time-out, and no call throws: failures are results. A device that vanished (an
// adapter pulled out) reports failures from then on; the caller closes it and opens it again later.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    virtual bool Configure(const LineSettings& settings) = 0;
    // Modem lines. On a virtual line they do nothing and succeed.
    virtual bool SetDtr(bool high) = 0;
    virtual bool SetRts(bool high) = 0;
    // Drops what is waiting in both directions.
    virtual bool Purge() = 0;
    // Number of received bytes waiting to be read; -1 when the device failed.
    virtual int BytesWaiting() = 0;
    // Reads at most maxBytes of what is waiting, never waits; returns the count read (0 when nothing
    // waits) or -1 when the device failed.
    virtual int Read(uint8_t* buffer, int maxBytes) = 0;
    // Writes all bytes, waiting at most timeoutMs for the line to take them; false on failure.
    virtual bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) = 0;
    // Waits until at least one byte is waiting or timeoutMs passed (waits on the descriptor, never
    // spins). True when bytes are waiting; false at the time-out or on failure.
    virtual bool WaitForInput(uint32_t timeoutMs) = 0;
    // The device has failed (vanished); it stays failed until closed and opened again.
    virtual bool Failed() const = 0;
    // The configured baud rate as the driver reports it (0 when unknown).
    virtual uint32_t ReadBackBaud() = 0;
    // Where a tool reaches a line that is not a file, such as "127.0.0.1:5000"; empty for others.
    virtual std::string ToolAddress() const { return {}; }
    // How many tools have left a line that tells them apart (a TCP line), 0 for others. A tool that
    // leaves takes what it sent and was not read yet with it; a reader that still holds bytes read
    // before the count changed holds the last tool's bytes.
    virtual uint32_t ToolsGone() const { return 0; }
};

// How many received bytes a line keeps for its reader, as a serial driver's input queue does: while
// that many wait, a virtual or TCP line reads no more from the tool, which then waits in turn.
inline constexpr size_t kInputQueueSize = 5000;

// Told what happens on a line that its owner does not see through its calls (a tool connecting to
// a TCP line, a second one refused): one line of text each, from any thread. Each line tells the
// handler it was opened with, so two owners in one process hear only their own lines. The handler
// must not block; an empty one drops the texts.
using LineNoticeHandler = std::function<void(const std::string&)>;

// A line name of this form is a virtual line: "pty:" and the path of the link that tools open.
inline constexpr char kVirtualLinePrefix[] = "pty:";
inline bool IsVirtualLine(const std::string& line) {
    return line.compare(0, sizeof kVirtualLinePrefix - 1, kVirtualLinePrefix) == 0;
}
// The link path of a virtual line name (what follows "pty:").
inline std::string VirtualLinkPath(const std::string& line) {
    return IsVirtualLine(line) ? line.substr(sizeof kVirtualLinePrefix - 1) : std::string();
}

// A line name of this form is a TCP line: "tcp:[HOST:]PORT" (platform/TcpLine.h).
inline constexpr char kTcpLinePrefix[] = "tcp:";
inline bool IsTcpLine(const std::string& line) {
    return line.compare(0, sizeof kTcpLinePrefix - 1, kTcpLinePrefix) == 0;
}

// Where a settings name such as "Com2" leads: a device path, or "pty:/path/of/link" for a virtual line.
// The [Devices] section of the settings file maps names (Com2=/dev/ttyUSB0, Com2=pty:/tmp/line); a
// non-empty lineOverride (the --line option) wins over both; without either, ComN is /dev/ttyS(N-1).
std::string ResolveLineName(const std::string& portName, const std::string& settingsPath,
                            const std::string& lineOverride);
// What tells one line from another: a device by the file its path leads to (so that two names of
// one adapter are one line), any other line by its name.
std::string LineIdentity(const std::string& line);

class VirtualLineClaim;

// Claims a "pty:LINK" virtual line for the caller's whole run (ClaimVirtualLine), so that a second
// emulator on the same link is refused at once, or listens on a "tcp:" line's address
// (ClaimTcpLine); a device has nothing to claim (true, *claim empty). False with *error when another
// emulator serves the line, its lock cannot be made or its address cannot be listened on.
bool ClaimSerialLine(const std::string& line, std::unique_ptr<VirtualLineClaim>* claim, std::string* error);

// Opens a device path, a "tcp:" line or a "pty:LINK" virtual line. For a virtual line the pseudo-terminal is
// created and LINK is made a symbolic link to its far side, which a tool opens as its serial port; the link
// is removed when the device is closed. The line tells `notices` what happens on it. On failure returns
// null and sets *error to a one-line reason.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& line, Echo echo, std::string* error,
                                               LineNoticeHandler notices = {});

}  // namespace platform
