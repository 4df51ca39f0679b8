#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

// The bytes as a test's message shows them: "0A FF 12 ".
inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

}  // namespace test_support
