#pragma once
#include <cstdint>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kAldlDeviceId = 0xF4;

// An ALDL frame around the data: identifier, length byte 0x55 + n, data, and the checksum that
// makes the frame's bytes sum to zero.
inline Bytes AldlFrame(const Bytes& data) {
    Bytes frame;
    frame.reserve(data.size() + 3);
    frame.push_back(kAldlDeviceId);
    frame.push_back(static_cast<uint8_t>(0x55 + data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : frame) {
        sum = static_cast<uint8_t>(sum + b);
    }
    frame.push_back(static_cast<uint8_t>(-sum));
    return frame;
}

}  // namespace test_support
