#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// The far end of a serial line carried over TCP, reached as a tool reaches it: a connection to
// "tcp:[HOST:]PORT" (platform/TcpLine.h for the form). The bytes are those of the line, without
// any echo; baud rate, framing and modem lines do not exist there and are taken and ignored. The
// far end closing the connection makes the device failed. Null with *error when the address is not
// well formed or the connection is refused or not made within timeoutMs.
std::unique_ptr<SerialDevice> ConnectTcpLine(const std::string& line, uint32_t timeoutMs, std::string* error);

}  // namespace platform
