#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ToolLine.h"
#include "tools/class2bus/BusInterface.h"

namespace class2_tool {

using Bytes = std::vector<uint8_t>;
using Milliseconds = std::chrono::milliseconds;

// The far side of the emulator's virtual line played by the test: the bus interface (answering the
// emulator's commands as the simulator does) with a tool on the bus behind it, whose messages the
// test writes and reads directly.
class InterfaceLine {
public:
    bool Open(const std::string& linkPath, Milliseconds limit) { return m_line.Open(linkPath, limit); }
    void Close() { m_line.Close(); }

    // Serves the emulator's commands for about `limit`.
    void Pump(Milliseconds limit);
    // The data of the next bus message from the emulator (its header checked), or nothing in time.
    std::optional<Bytes> Next(Milliseconds limit);
    // A message from the tool (header 6C, the module 0x10, the tool 0xF0), in the receive form.
    bool Send(const Bytes& data);
    std::optional<Bytes> Request(const Bytes& data, Milliseconds limit);
    // Waits for the interface set-up, then sends 10 02 until the emulator answers 50 02.
    bool Connect(Milliseconds limit);

    // Every command the emulator has written, in order.
    const std::vector<Bytes>& Commands() const { return m_commands; }
    bool SetUp() const { return m_interface.SetUp(); }
    // The serial line under the interface, for bytes that are no message (noise).
    test_support::ToolLine& Line() { return m_line; }

private:
    test_support::ToolLine m_line;
    class2bus::CBusInterface m_interface;
    std::chrono::steady_clock::time_point m_lastByte = std::chrono::steady_clock::now();
    std::deque<Bytes> m_messages;
    std::vector<Bytes> m_commands;
};

std::string Hex(const Bytes& bytes);

}  // namespace class2_tool
