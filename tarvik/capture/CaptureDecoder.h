#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvik/Configuration.h"
#include "tarvik/capture/CaptureFile.h"

namespace tarvik {

// What one captured frame means in its protocol's terms.
struct DecodedFrame {
    // "request", "positive", "negative", "handshake", "keep-alive", "interface" (a Class 2 bus
    // interface command) or "unknown" (a service this system does not know: shown as its bytes).
    std::string kind;
    std::string service;  // the service's name; empty for an unknown one
    std::optional<uint32_t> address;
    std::optional<uint32_t> length;
    std::optional<uint8_t> code;  // a negative answer's code, and its name
    std::string codeName;
    std::string detail;  // what else the frame says ("key accepted"); may be empty
    // False when the frame's checksum does not match its bytes, or the frame is shorter than its
    // framing says.
    bool checksumOk = true;
};

DecodedFrame DecodeFrame(Protocol protocol, const CaptureFrame& frame);

// One line of text a frame: "1.234567 T request read address=0x1000 length=64 | F4 58 02 10 00 A2",
// with "CHECKSUM MISMATCH" before the bar when the checksum does not match.
std::string DecodedLine(const CaptureFrame& frame, const DecodedFrame& decoded);
// The same as one JSON object (without a line end).
std::string DecodedJson(const CaptureFrame& frame, const DecodedFrame& decoded);

// The name of a negative answer's code, "code 0xNN" for one without a name.
std::string NegativeCodeName(uint8_t code);

}  // namespace tarvik
