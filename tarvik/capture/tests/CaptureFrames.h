#pragma once
// Frames of the three protocols built around their data, for the capture tests.
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

namespace tarvik::capture_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t Sum(const Bytes& bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// F4, 0x55 + n, data, the two's complement checksum.
inline Bytes Aldl(const Bytes& data) {
    Bytes frame{0xF4, static_cast<uint8_t>(0x55 + data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(static_cast<uint8_t>(-Sum(frame)));
    return frame;
}

// 80, target, source, n, data, the additive checksum.
inline Bytes Kw2000(const Bytes& data, uint8_t target = 0x11, uint8_t source = 0xF1) {
    Bytes frame{0x80, target, source, static_cast<uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Sum(frame));
    return frame;
}

// The bus interface's short receive form of a tool message: F4 + k, 6C 10 F0, data, the message
// checksum and three status bytes.
inline Bytes Class2FromTool(const Bytes& data) {
    Bytes message{0x6C, 0x10, 0xF0};
    message.insert(message.end(), data.begin(), data.end());
    Bytes frame{static_cast<uint8_t>(0xF4 + data.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(static_cast<uint8_t>(-Sum(message)));
    frame.insert(frame.end(), {0x00, 0x00, 0x00});
    return frame;
}

// The emulator's transmit command: "XB", n + 3 in four hexadecimal digits, CR, 64 F0 10, data,
// the message checksum.
inline Bytes Class2FromEmulator(const Bytes& data) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(data.size() + 3));
    Bytes frame{'X', 'B'};
    frame.insert(frame.end(), digits, digits + 4);
    frame.push_back('\r');
    Bytes message{0x64, 0xF0, 0x10};
    message.insert(message.end(), data.begin(), data.end());
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(static_cast<uint8_t>(-Sum(message)));
    return frame;
}

}  // namespace tarvik::capture_test
