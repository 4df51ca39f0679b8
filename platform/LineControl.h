#pragma once
#include <cstdint>

#include "platform/SerialDevice.h"

// Line state of a terminal device through the kernel's termios2 interface, which takes any baud rate
// (8192 has no B constant). Kept apart because <asm/termbits.h> cannot live beside <termios.h>.
namespace platform::line {

// Raw binary line with the given rate, byte size, parity and stop bits: no flow control, no character
// processing, no echo by the driver, reads that return at once. False when the driver refuses or
// the settings are impossible (byte size outside 5..8, rate 0); errno tells why.
bool ApplySettings(int fd, const LineSettings& settings);

// Raw binary line, rate and framing left as they are (the far side of a virtual line).
bool MakeRaw(int fd);

// The output rate the driver reports, 0 when it cannot be read.
uint32_t ReadBaud(int fd);

}  // namespace platform::line
