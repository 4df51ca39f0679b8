#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AldlFrame.h"
#include "tests/support/Hex.h"

namespace test_support {

using Milliseconds = std::chrono::milliseconds;

// Writes total bytes (chunk over and over) to the descriptor at the tool's full speed while reading
// and dropping whatever comes back, so that the emulator's answers never hold it up; between runs
// after each turn. False when the line would not take them within limit.
bool Flood(int fd, const Bytes& chunk, size_t total, Milliseconds limit,
           const std::function<void()>& between = nullptr);

// The tool's end of a virtual line: the far side of the emulator's pseudo-terminal, opened raw
// through the link the emulator made.
class ToolLine {
public:
    ToolLine() = default;
    ~ToolLine();
    ToolLine(const ToolLine&) = delete;
    ToolLine& operator=(const ToolLine&) = delete;

    // Waits for the link to appear and opens it.
    bool Open(const std::string& linkPath, Milliseconds limit);
    // The tool's end of a TCP line instead: connects to 127.0.0.1:port, retried until limit.
    bool ConnectTcp(uint16_t port, Milliseconds limit);
    void Close();
    // The descriptor, for a test that drives the line at full speed itself; -1 while closed.
    int Fd() const { return m_fd; }

    bool Write(const Bytes& bytes);
    // Up to count bytes, waiting at most limit for all of them.
    Bytes Read(size_t count, Milliseconds limit);
    // The next complete frame (its length from the length byte), or nothing within limit.
    std::optional<Bytes> ReadFrame(Milliseconds limit);
    // Reads until the bytes seen end with pattern; false at the time-out.
    bool ReadUntil(const Bytes& pattern, Milliseconds limit);
    // Drops whatever is waiting now.
    void Drain();

    // The tool's side of the announcement handshake: waits for the emulator's F0 56 F4 C6, answers
    // F4 56 08 AE and waits for the same frame back; retried until limit.
    bool Handshake(Milliseconds limit);
    // A request frame and its answer frame (the answer's data), or nothing within limit.
    std::optional<Bytes> Request(const Bytes& data, Milliseconds limit);

    // The time between writing the last byte of the frame and reading the first byte of the answer,
    // for the turnaround benchmark.
    std::optional<std::chrono::nanoseconds> Turnaround(const Bytes& data, size_t answerLength,
                                                       Milliseconds limit);

private:
    int m_fd = -1;
};

}  // namespace test_support
