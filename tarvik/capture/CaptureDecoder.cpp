/*
 * Turns the bytes of one captured frame into a description of what it says, and prints that as a
 * line of text or a JSON object. DecodeFrame picks the path by protocol: an Unframe function
 * strips the link framing and checks the checksum, then DecodeAldl or DecodeServices looks up the
 * first data byte in that protocol's service table and fills in what else the frame tells. A wrong
 * checksum does not stop the decoding but travels along as a flag. No state is kept between calls,
 * so an answer is described from its own bytes and not matched to its request.
 */
#include "tarvik/capture/CaptureDecoder.h"

#include <cstdio>
#include <numeric>

namespace tarvik {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kNegative = 0x7F;
constexpr uint8_t kPositiveBit = 0x40;

// Where a service's request carries its address and length, counted from the service byte; a
// width of 0 means the request has none. A fixed length is the count the service always moves.
struct ServiceRow {
    uint8_t service;
    const char* name;
    // Either kRequest, which becomes "positive" for an answer, or another kind that is reported
    // unchanged in both directions.
    const char* kind;
    int addressAt, addressWidth;
    int lengthAt, lengthWidth;
    int fixedLength;
};

// The table rows and the decoders share these pointers: row->kind == kRequest compares addresses,
// so a row with its own "request" literal might not compare equal.
constexpr const char* kRequest = "request";
constexpr const char* kHandshake = "handshake";
constexpr const char* kKeepAlive = "keep-alive";

const ServiceRow kAldlServices[] = {
    {0x01, "mode 1", kRequest, 0, 0, 0, 0, 0},    {0x02, "read", kRequest, 1, 2, 0, 0, 64},
    {0x08, "connect", kHandshake, 0, 0, 0, 0, 0}, {0x0D, "security access", kRequest, 0, 0, 0, 0, 0},
    {0x11, "write", kRequest, 1, 2, 0, 0, 1},
};

// No service number here or in kClass2Services has bit 0x40 set, which lets DecodeServices tell a
// request from an answer by the first byte alone. A new row must keep to that.
const ServiceRow kKw2000Services[] = {
    {0x10, "start diagnostic session", kRequest, 0, 0, 0, 0, 0},
    {0x11, "ECU reset", kRequest, 0, 0, 0, 0, 0},
    {0x15, "set overlay page", kRequest, 2, 4, 0, 0, 0},
    {0x16, "read overlay page", kRequest, 0, 0, 0, 0, 0},
    {0x17, "exit flash kernel", kRequest, 0, 0, 0, 0, 0},
    {0x21, "read data by local identifier", kRequest, 0, 0, 0, 0, 0},
    {0x23, "read memory by address", kRequest, 1, 3, 4, 1, 0},
    {0x27, "security access", kRequest, 0, 0, 0, 0, 0},
    {0x30, "input/output control", kRequest, 0, 0, 0, 0, 0},
    {0x38, "start routine by address", kRequest, 1, 3, 0, 0, 0},
    {0x3D, "write memory by address", kRequest, 1, 3, 4, 1, 0},
    {0x3E, "tester present", kKeepAlive, 0, 0, 0, 0, 0},
    {0x81, "start communication", kHandshake, 0, 0, 0, 0, 0},
    {0x82, "stop communication", kRequest, 0, 0, 0, 0, 0},
    {0x83, "access timing parameters", kKeepAlive, 0, 0, 0, 0, 0},
};

// The length can come before the address: in 36 80 00 10 00 12 34, transfer data has the length
// 0x0010 = 16 at offset 2 and the address 0x001234 at offset 4.
const ServiceRow kClass2Services[] = {
    {0x10, "connect", kHandshake, 0, 0, 0, 0, 0},
    {0x23, "read memory", kRequest, 1, 3, 0, 0, 4},
    {0x27, "security access", kRequest, 0, 0, 0, 0, 0},
    {0x2A, "read defined messages", kRequest, 0, 0, 0, 0, 0},
    {0x2C, "define message", kRequest, 3, 3, 0, 0, 0},
    {0x34, "request download", kRequest, 0, 0, 0, 0, 0},
    {0x35, "request upload", kRequest, 3, 3, 1, 2, 0},
    {0x36, "transfer data", kRequest, 4, 3, 2, 2, 0},
    {0x3F, "tester present", kKeepAlive, 0, 0, 0, 0, 0},
};

template <size_t N>
const ServiceRow* FindService(const ServiceRow (&table)[N], uint8_t service) {
    for (const ServiceRow& row : table) {
        if (row.service == service) {
            return &row;
        }
    }
    return nullptr;
}

// Null stands both for a service the table does not list and for a protocol without a table, so
// callers must test the result before using the row.
const ServiceRow* FindService(Protocol protocol, uint8_t service) {
    switch (protocol) {
        case kProtocolAldl:
            return FindService(kAldlServices, service);
        case kProtocolKw2000:
            return FindService(kKw2000Services, service);
        case kProtocolClass2:
            return FindService(kClass2Services, service);
        default:
            return nullptr;
    }
}

struct CodeRow {
    uint8_t code;
    const char* name;
};

const CodeRow kNegativeCodes[] = {
    {0x10, "general reject"},
    {0x11, "service not supported"},
    {0x12, "sub-function not supported or invalid format"},
    {0x21, "busy, repeat request"},
    {0x22, "conditions not correct"},
    {0x31, "request out of range"},
    {0x33, "security access denied"},
    {0x35, "invalid key"},
    {0x36, "exceeded number of attempts"},
    {0x78, "response pending"},
};

// Reads width bytes, most significant first: in 02 10 00, at 1 with width 2 gives 0x10 * 256 + 0 =
// 0x1000. The caller must have checked that the bytes exist, and a width above 4 would overflow
// the result.
uint32_t BigEndian(const Bytes& data, int at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = value * 256 + data[static_cast<size_t>(at + i)];
    }
    return value;
}

// Adds modulo 256, since the cast keeps the low byte. ALDL and Class 2 include the checksum byte
// and expect 0; KW2000 leaves it out and compares.
uint8_t Sum(const uint8_t* bytes, size_t count) {
    return static_cast<uint8_t>(std::accumulate(bytes, bytes + count, 0u));
}

// The data of a frame (service first), taken apart from its link framing.
struct Unframed {
    Bytes data;
    // Starts false so that an Unframe function that gives up early reports a mismatch along with
    // its empty data.
    bool checksumOk = false;
    bool isCommand = false;  // a Class 2 interface command other than a transmit
};

Unframed UnframeAldl(const Bytes& frame) {
    Unframed result;
    // The first byte, the length byte and the checksum are the least a frame can have; the
    // iterators below rely on it.
    if (frame.size() < 3) {
        return result;
    }
    // The length byte is 0x52 plus the size of the whole frame: 0x58 means 6, which fits F4 58 02
    // 10 00 A2, and those bytes add up to 0x200, 0 modulo 256. A byte below 0x55 would declare
    // fewer than three bytes; the 0 used instead matches no frame that gets here.
    const size_t declared = frame[1] >= 0x55 ? frame[1] - 0x52u : 0;
    result.checksumOk = declared == frame.size() && Sum(frame.data(), frame.size()) == 0;
    // Cut by the real size, not the declared one, so a frame with a wrong length byte is still
    // decoded.
    result.data.assign(frame.begin() + 2, frame.end() - 1);
    return result;
}

Unframed UnframeKw2000(const Bytes& frame) {
    Unframed result;
    if (frame.empty()) {
        return result;
    }
    const uint8_t format = frame[0];
    // Bit 0x80 of the format byte adds two bytes to the header, and low six bits of zero add a
    // separate length byte at its end. So 0x82 gives a 3-byte header and a length of 2, while 0x80
    // gives a 4-byte header with the length in frame[3].
    const size_t header = 1 + ((format & 0x80) ? 2u : 0u) + ((format & 0x3F) == 0 ? 1u : 0u);
    if (frame.size() < header + 1) {
        return result;
    }
    const size_t length = (format & 0x3F) != 0 ? (format & 0x3Fu) : frame[header - 1];
    // A frame cut short keeps the data that did arrive, with its last byte taken as the checksum.
    // The size check above ensures that end does not fall before the header's end.
    const size_t end = std::min(frame.size() - 1, header + length);
    result.checksumOk =
        header + length + 1 == frame.size() && Sum(frame.data(), frame.size() - 1) == frame.back();
    result.data.assign(frame.begin() + static_cast<ptrdiff_t>(header),
                       frame.begin() + static_cast<ptrdiff_t>(end));
    return result;
}

// The tool's messages come in the interface's receive forms, the emulator's in transmit commands;
// both carry the message header (type, destination, source) in front of the data and the message
// checksum behind it.
Unframed UnframeClass2(const Bytes& frame, CaptureDirection direction) {
    Unframed result;
    size_t message = 0;
    size_t dataLength = 0;
    if (direction == CaptureDirection::FromEmulator) {
        // Anything from the emulator that does not start with 'X' has no message checksum to
        // check, so it counts as correct.
        if (frame.empty() || frame[0] != 'X') {
            result.isCommand = true;
            result.checksumOk = true;
            return result;
        }
        message = 7;
        if (frame.size() < message + 4) {
            return result;
        }
        // Seven bytes precede the message, and the message spends three on its header and one on
        // its checksum: a 14-byte frame carries 14 - 11 = 3 data bytes.
        dataLength = frame.size() - message - 4;
    } else if (!frame.empty() && frame[0] == 0xFF) {
        message = 3;
        if (frame.size() < 3) {
            return result;
        }
        // The long form has a two-byte count, high byte first, that is two more than the data
        // length: 00 12 is 18, so 16 data bytes. A count below 2 is taken as no data instead of
        // wrapping around.
        const size_t declared = frame[1] * 256u + frame[2];
        dataLength = declared >= 2 ? declared - 2 : 0;
    } else if (!frame.empty() && frame[0] > 0xF4) {
        message = 1;
        // The short form has the count in its first byte: 0xF6 means two data bytes. With 0xFF
        // handled above, this gives 1 to 10.
        dataLength = frame[0] - 0xF4u;
    } else {
        return result;
    }
    // For a frame starting with 0xF6 this is 1 + 3 + 2 = 6, so seven bytes are needed. A shorter
    // frame yields no data, and DecodeServices then calls it unknown.
    const size_t checksumAt = message + 3 + dataLength;
    if (frame.size() <= checksumAt) {
        return result;
    }
    result.checksumOk = Sum(frame.data() + message, checksumAt + 1 - message) == 0;
    result.data.assign(frame.begin() + static_cast<ptrdiff_t>(message + 3),
                       frame.begin() + static_cast<ptrdiff_t>(checksumAt));
    return result;
}

// Reads each field only if the data reaches that far, so a request cut short leaves it unset. In
// the KW2000 request 23 00 12 34 10 the address is 0x001234 and the length 0x10 = 16. A length not
// read from the data comes from the row's fixedLength, if that is above 0.
void AddRequestFields(const ServiceRow& row, const Bytes& data, DecodedFrame* decoded) {
    const auto has = [&data](int at, int width) {
        return width > 0 && static_cast<size_t>(at + width) <= data.size();
    };
    if (has(row.addressAt, row.addressWidth)) {
        decoded->address = BigEndian(data, row.addressAt, row.addressWidth);
    }
    if (has(row.lengthAt, row.lengthWidth)) {
        decoded->length = BigEndian(data, row.lengthAt, row.lengthWidth);
    } else if (row.fixedLength > 0) {
        decoded->length = static_cast<uint32_t>(row.fixedLength);
    }
}

// The secure-access exchange: which step, and how it ended.
void AddSecurityDetail(Protocol protocol, bool positiveAnswer, const Bytes& data, DecodedFrame* decoded) {
    if (data.size() < 2) {
        return;
    }
    const uint8_t step = data[1];
    if (step == 0x01) {
        decoded->detail = positiveAnswer ? "seed" : "seed request";
        return;
    }
    if (step != 0x02) {
        return;
    }
    // An answer without a verdict byte is reported as plain "key", the same as the request that
    // sends one.
    if (!positiveAnswer || data.size() < 3) {
        decoded->detail = "key";
        return;
    }
    const uint8_t verdict = data[2];
    // The accepting verdict is 0xAA in ALDL and 0x34 in the other protocols; any other value
    // counts as a refusal.
    const bool accepted = protocol == kProtocolAldl ? verdict == 0xAA : verdict == 0x34;
    decoded->detail = accepted ? "key accepted" : "key refused";
}

// An ALDL answer repeats the service byte of its request, so only the direction separates the two:
// 02 from the tool is a read request, 02 from the emulator its positive answer.
DecodedFrame DecodeAldl(const CaptureFrame& frame) {
    DecodedFrame decoded;
    const Unframed unframed = UnframeAldl(frame.bytes);
    decoded.checksumOk = unframed.checksumOk;
    const Bytes& data = unframed.data;
    // Tested before the data, so that an announcement is named even when unframing yields nothing.
    if (!frame.bytes.empty() && frame.bytes[0] == 0xF0) {
        decoded.kind = kHandshake;
        decoded.service = "announcement";
        return decoded;
    }
    if (data.empty()) {
        decoded.kind = "unknown";
        return decoded;
    }
    const ServiceRow* row = FindService(kProtocolAldl, data[0]);
    if (row == nullptr) {
        decoded.kind = "unknown";
        return decoded;
    }
    const bool answer = frame.direction == CaptureDirection::FromEmulator;
    decoded.service = row->name;
    decoded.kind = row->kind == kRequest ? (answer ? "positive" : kRequest) : row->kind;
    if (!answer) {
        AddRequestFields(*row, data, &decoded);
    } else if (data[0] == 0x02) {
        // Counts what follows the service byte: 65 data bytes give a length of 64.
        decoded.length = static_cast<uint32_t>(data.size() - 1);
    }
    if (data[0] == 0x0D) {
        AddSecurityDetail(kProtocolAldl, answer, data, &decoded);
    }
    return decoded;
}

// KW2000 and Class 2 answer a service with the service plus 0x40, and refuse it with 0x7F, the
// service and a code (the code last).
DecodedFrame DecodeServices(Protocol protocol, const Bytes& data) {
    DecodedFrame decoded;
    if (data.empty()) {
        decoded.kind = "unknown";
        return decoded;
    }
    const uint8_t first = data[0];
    // A refusal needs three bytes for the service and the code to be separate. A shorter 7F goes
    // on to the lookups below, where in Class 2 it equals 0x3F plus 0x40, the answer to tester
    // present.
    if (first == kNegative && data.size() >= 3) {
        const ServiceRow* row = FindService(protocol, data[1]);
        decoded.kind = "negative";
        // A refused service that the table lacks is shown by its byte, as in "service 99".
        decoded.service = row != nullptr ? row->name : "service " + HexBytes(&data[1], 1);
        decoded.code = data.back();
        decoded.codeName = NegativeCodeName(data.back());
        return decoded;
    }
    if (const ServiceRow* row = FindService(protocol, first)) {
        decoded.service = row->name;
        decoded.kind = row->kind;
        AddRequestFields(*row, data, &decoded);
        if (first == 0x27) {
            AddSecurityDetail(protocol, false, data, &decoded);
        }
        return decoded;
    }
    // Reached only when the byte is no request: 0x67 without the bit is 0x27, an answer to
    // security access.
    const ServiceRow* row = (first & kPositiveBit) ? FindService(protocol, first & ~kPositiveBit) : nullptr;
    if (row == nullptr) {
        decoded.kind = "unknown";
        return decoded;
    }
    decoded.service = row->name;
    decoded.kind = row->kind == kRequest ? "positive" : row->kind;
    const uint8_t service = row->service;
    if (service == 0x27) {
        AddSecurityDetail(protocol, true, data, &decoded);
    } else if (service == 0x23) {
        decoded.length = static_cast<uint32_t>(data.size() - (protocol == kProtocolClass2 ? 3 : 1));
    } else if (protocol == kProtocolClass2 && service == 0x35 && data.size() >= 2) {
        // The byte after the service decides; an answer without it gets no detail.
        decoded.detail = data[1] == 0x54 ? "upload accepted" : "upload refused";
    }
    return decoded;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The fraction is padded to six digits, without which 1000005 would print as 1.5 instead of
// 1.000005.
std::string Seconds(uint64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(microseconds / 1000000),
                  static_cast<unsigned long long>(microseconds % 1000000));
    return text;
}

// digits is a minimum, not a limit: 0x12345 with 4 digits prints in full.
std::string HexValue(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string NegativeCodeName(uint8_t code) {
    for (const CodeRow& row : kNegativeCodes) {
        if (row.code == code) {
            return row.name;
        }
    }
    return "code " + HexValue(code, 2);
}

DecodedFrame DecodeFrame(Protocol protocol, const CaptureFrame& frame) {
    switch (protocol) {
        case kProtocolAldl:
            return DecodeAldl(frame);
        case kProtocolKw2000: {
            const Unframed unframed = UnframeKw2000(frame.bytes);
            DecodedFrame decoded = DecodeServices(protocol, unframed.data);
            // DecodeServices sees only the data and leaves checksumOk at its default of true, so
            // the result of the unframing must be copied in afterwards.
            decoded.checksumOk = unframed.checksumOk;
            return decoded;
        }
        case kProtocolClass2: {
            const Unframed unframed = UnframeClass2(frame.bytes, frame.direction);
            if (unframed.isCommand) {
                DecodedFrame decoded;
                decoded.kind = "interface";
                std::string command(frame.bytes.begin(), frame.bytes.end());
                // Without its line end the command does not break the single line that DecodedLine
                // promises.
                while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
                    command.pop_back();
                }
                decoded.service = command;
                return decoded;
            }
            DecodedFrame decoded = DecodeServices(protocol, unframed.data);
            decoded.checksumOk = unframed.checksumOk;
            return decoded;
        }
        default: {
            // No checksum is checked for such a protocol, so checksumOk stays true.
            DecodedFrame decoded;
            decoded.kind = "unknown";
            return decoded;
        }
    }
}

// Parts that were not decoded are left out, but the raw bytes close the line whatever was
// recognised. The direction prints as T or E because those letters are the enum's values.
std::string DecodedLine(const CaptureFrame& frame, const DecodedFrame& decoded) {
    std::string line =
        Seconds(frame.microseconds) + ' ' + static_cast<char>(frame.direction) + ' ' + decoded.kind;
    if (!decoded.service.empty()) {
        line += ' ' + decoded.service;
    }
    if (!decoded.detail.empty()) {
        line += " (" + decoded.detail + ")";
    }
    if (decoded.address) {
        line += " address=" + HexValue(*decoded.address, 4);
    }
    if (decoded.length) {
        line += " length=" + std::to_string(*decoded.length);
    }
    if (decoded.code) {
        line += " code=" + HexValue(*decoded.code, 2) + " (" + decoded.codeName + ")";
    }
    if (!decoded.checksumOk) {
        line += " CHECKSUM MISMATCH";
    }
    return line + " | " + HexBytes(frame.bytes);
}

// Address, length and code are plain decimal numbers, so 0x1000 appears as 4096. A key without a
// value is omitted rather than set to null; checksum_ok and bytes are present for every frame.
std::string DecodedJson(const CaptureFrame& frame, const DecodedFrame& decoded) {
    std::string json = "{\"time_us\":" + std::to_string(frame.microseconds) + ",\"direction\":\"" +
                       static_cast<char>(frame.direction) + "\",\"kind\":" + JsonString(decoded.kind);
    if (!decoded.service.empty()) {
        json += ",\"service\":" + JsonString(decoded.service);
    }
    if (!decoded.detail.empty()) {
        json += ",\"detail\":" + JsonString(decoded.detail);
    }
    if (decoded.address) {
        json += ",\"address\":" + std::to_string(*decoded.address);
    }
    if (decoded.length) {
        json += ",\"length\":" + std::to_string(*decoded.length);
    }
    if (decoded.code) {
        json +=
            ",\"code\":" + std::to_string(*decoded.code) + ",\"code_name\":" + JsonString(decoded.codeName);
    }
    json += std::string(",\"checksum_ok\":") + (decoded.checksumOk ? "true" : "false");
    return json + ",\"bytes\":" + JsonString(HexBytes(frame.bytes)) + "}";
}

}  // namespace tarvik
