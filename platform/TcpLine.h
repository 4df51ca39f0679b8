#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/PseudoTerminalLine.h"
#include "platform/SerialDevice.h"

namespace platform {

// Where a TCP line listens: "tcp:[HOST:]PORT". HOST is a numeric IPv4 address, an IPv6 address in
// brackets ([::1]) or "localhost", 127.0.0.1 when left out; PORT is 1 to 65535, or 0 for a free
// port the system picks (the log then names it).
struct TcpEndpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

// False with a one-line reason when the name is not a well-formed TCP line.
bool ParseTcpLine(const std::string& line, TcpEndpoint* endpoint, std::string* error);

// Listens on the line's address for the caller's whole run, so that a port in use or an address
// that is not this machine's is found before anything starts, and a tool can connect while the
// line is closed between sessions. A TCP line opened while its claim lives takes the claim's
// listening socket. Null with *error when the address cannot be listened on.
std::unique_ptr<VirtualLineClaim> ClaimTcpLine(const std::string& line, std::string* error);

// A serial line carried over TCP: the emulator listens and takes one tool at a time; the bytes are
// those of the serial line, with the echo of a virtual line. A second tool while one is connected is
// accepted and closed at once; a tool that goes away leaves the line waiting for the next, as a
// serial line does when a tool closes its port. A tool that ends its input (closes its sending half)
// has finished sending, not gone: what it sent is answered, and it gives the line up to the next
// tool, or once it hangs up or has been answered and left quiet for two seconds. With no descriptor
// left to take a tool with, the line says so once and tries again every half second. Baud rate,
// framing and modem lines do not exist there: they are taken and ignored. What happens to tools is
// told to `notices`.
std::unique_ptr<SerialDevice> OpenTcpLine(const std::string& line, Echo echo, std::string* error,
                                          LineNoticeHandler notices = {});

}  // namespace platform
