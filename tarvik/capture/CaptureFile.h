#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// A capture is a text file: the header line "# tarvik capture 1 protocol=PROTOCOL", then one line
// per frame, "MICROSECONDS DIRECTION HEX": the time since the capture began, T for a frame from the
// tool and E for one from the emulator (or the controller behind a proxy), and the frame's bytes as
// two-digit hexadecimal separated by spaces. Echoes are never frames. Lines that are empty or begin
// with '#' after the header are comments.
enum class CaptureDirection : char { FromTool = 'T', FromEmulator = 'E' };

struct CaptureFrame {
    uint64_t microseconds = 0;
    CaptureDirection direction = CaptureDirection::FromTool;
    std::vector<uint8_t> bytes;
};

struct Capture {
    std::string protocol;  // as the header names it: "aldl", "kw2000", "class2"
    std::vector<CaptureFrame> frames;
};

inline constexpr int kCaptureFormatVersion = 1;

std::string CaptureHeaderLine(const std::string& protocol);
// One frame's line, without its line end.
std::string CaptureFrameLine(const CaptureFrame& frame);
// Bytes as "F4 57 01 00 B4".
std::string HexBytes(const uint8_t* bytes, size_t count);
inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}

// Reads a whole capture. False with *error naming the file and, for a bad line, its number and what
// is wrong with it ("capture.txt line 3: bad byte 'G1'"). A last line without its line end is read
// as any other: a capture cut short by a crash ends that way.
bool ReadCapture(const std::string& path, Capture* capture, std::string* error);
// The same from text already read; name goes into the messages.
bool ParseCapture(const std::string& text, const std::string& name, Capture* capture, std::string* error);

}  // namespace tarvik
