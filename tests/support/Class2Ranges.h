#pragma once

namespace test_support {

// The description of a characterization file with RAM 0x2000..0x2FFF and ROM 0x8000..0xFFFF, the
// ranges a Class 2 emulator takes from it.
inline constexpr char kClass2Ranges[] = R"({
  "memoryMap": {"blocks": [
    {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true},
    {"type": 0, "start": "0x008000", "size": "0x008000", "read": true}]}})";

}  // namespace test_support
