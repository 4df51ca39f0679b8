#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/ToolLine.h"

namespace kw2000_tool {

using test_support::Bytes;
using test_support::Milliseconds;
using Nanoseconds = std::chrono::nanoseconds;

constexpr uint8_t kEcu = 0x11;
constexpr uint8_t kTester = 0xF1;
const Bytes kStartRequest{0x81, kEcu, kTester, 0x81, 0x04};
const Bytes kStartAnswer{0x83, kTester, kEcu, 0xC1, 0xEF, 0x8F, 0xC4};

// The frame with its additive checksum appended.
Bytes WithSum(Bytes frame);
// A request as tools send it most: 80 11 F1 n data checksum.
Bytes Frame(const Bytes& data);
// The form whose format byte carries the length (0x80 + n, no length byte), for up to 63 bytes.
Bytes ShortFrame(const Bytes& data);

// How an answer came, seen from the tool: from the last byte of the request written to the first
// byte of the answer read, and the longest pause between two bytes of the answer.
struct Timing {
    Nanoseconds firstByte{0};
    Nanoseconds largestGap{0};
};

// A KW2000 tool on the far side of a virtual line. A tool that hears its own bytes (the emulator run
// with --echo both, as on a real K-line) writes a request byte by byte, each after its echo came back.
class Kw2000Tool {
public:
    explicit Kw2000Tool(test_support::ToolLine& line, bool hearsOwnBytes = false)
        : m_line(line), m_hearsOwnBytes(hearsOwnBytes) {}

    // Writes the bytes; false when the line refused them or an echo did not come back as written.
    bool Send(const Bytes& bytes, Milliseconds limit);
    // The next frame as the format byte delimits it, whole; nothing within limit.
    std::optional<Bytes> ReadFrame(Milliseconds limit, Timing* timing = nullptr);
    // The answer's data (service first) to a request, or nothing within limit.
    std::optional<Bytes> Request(const Bytes& frame, Milliseconds limit, Timing* timing = nullptr);
    // Start communication, with or without the 0x00 wake-up byte in front; true when the positive
    // answer came exactly.
    bool StartCommunication(bool wakeUp, Milliseconds limit, Timing* timing = nullptr);

    // The data bytes of a frame: after format, addresses and length byte, before the checksum.
    static Bytes DataOf(const Bytes& frame);

private:
    test_support::ToolLine& m_line;
    bool m_hearsOwnBytes;
    std::chrono::steady_clock::time_point m_lastWritten;
};

}  // namespace kw2000_tool
