/*
 * Defines the text form of a capture in both directions: the functions that format the header and
 * the frame lines, and the parser that reads them back. ReadCapture loads a file and passes its
 * text to ParseCapture, which takes the first line through ParseHeader and each later line that is
 * not blank or a comment through ParseFrame. The first bad line ends the parse with a message. A
 * change to the format has to be made on both the writing and the parsing side.
 */
#include "tarvik/capture/CaptureFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tarvik/NumberText.h"

namespace tarvik {

namespace {

constexpr char kHeaderStart[] = "# tarvik capture ";
constexpr char kProtocolKey[] = "protocol=";

// The words of a line, split at blanks and tabs.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Needs *protocol to be empty on entry, since that is how a missing name is noticed. Words other
// than protocol= are ignored, and if it is repeated the last one counts. The name itself is not
// checked against known protocols.
bool ParseHeader(const std::string& line, std::string* protocol, std::string* problem) {
    if (line.compare(0, sizeof kHeaderStart - 1, kHeaderStart) != 0) {
        *problem = "not a capture: the first line must be \"" + CaptureHeaderLine("PROTOCOL") + "\"";
        return false;
    }
    const std::vector<std::string> words = Words(line.substr(sizeof kHeaderStart - 1));
    if (words.empty() || words[0] != std::to_string(kCaptureFormatVersion)) {
        *problem = "capture format version " + (words.empty() ? std::string("missing") : words[0]) +
                   " is not " + std::to_string(kCaptureFormatVersion);
        return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].compare(0, sizeof kProtocolKey - 1, kProtocolKey) == 0) {
            *protocol = words[i].substr(sizeof kProtocolKey - 1);
        }
    }
    if (protocol->empty()) {
        *problem = "the header names no protocol";
        return false;
    }
    return true;
}

bool ParseFrame(const std::string& line, CaptureFrame* frame, std::string* problem) {
    const std::vector<std::string> words = Words(line);
    // A frame therefore has at least one byte.
    if (words.size() < 3) {
        *problem = "expected MICROSECONDS DIRECTION HEX";
        return false;
    }
    const std::string& time = words[0];
    const auto [end, result] = std::from_chars(time.data(), time.data() + time.size(), frame->microseconds);
    // The whole word must be digits: "12a" stops before its end and fails, as does a number too
    // large for 64 bits.
    if (result != std::errc() || end != time.data() + time.size()) {
        *problem = "bad time '" + time + "'";
        return false;
    }
    if (words[1] == "T") {
        frame->direction = CaptureDirection::FromTool;
    } else if (words[1] == "E") {
        frame->direction = CaptureDirection::FromEmulator;
    } else {
        *problem = "bad direction '" + words[1] + "' (T or E)";
        return false;
    }
    frame->bytes.clear();
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A word that is not exactly two characters gets -1 and is refused, so "F" or "0F4" is not
        // taken as a byte. "F4" gives 15 * 16 + 4 = 244.
        const int high = word.size() == 2 ? HexDigit(word[0]) : -1;
        const int low = word.size() == 2 ? HexDigit(word[1]) : -1;
        if (high < 0 || low < 0) {
            *problem = "bad byte '" + word + "'";
            return false;
        }
        frame->bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

std::string CaptureHeaderLine(const std::string& protocol) {
    return kHeaderStart + std::to_string(kCaptureFormatVersion) + " " + kProtocolKey + protocol;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a blank for each byte, one more than needed because no blank precedes the
    // first.
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string CaptureFrameLine(const CaptureFrame& frame) {
    return std::to_string(frame.microseconds) + ' ' + static_cast<char>(frame.direction) + ' ' +
           HexBytes(frame.bytes);
}

bool ParseCapture(const std::string& text, const std::string& name, Capture* capture, std::string* error) {
    // Filled separately and moved out at the end, so a failed parse leaves *capture as it was.
    Capture parsed;
    size_t lineNumber = 0;
    size_t start = 0;
    bool headerSeen = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // A last line without a line feed ends with the text; start then moves past the end
            // and the loop stops.
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string problem;
        // The header begins with '#' too, so it must be handled before the test that drops
        // comments. An empty first line is refused here.
        if (!headerSeen) {
            if (!ParseHeader(line, &parsed.protocol, &problem)) {
                *error = name + " line 1: " + problem;
                return false;
            }
            headerSeen = true;
            continue;
        }
        // The test for no words comes first, so line[0] is read only from a line that has
        // characters.
        if (Words(line).empty() || line[0] == '#') {
            continue;
        }
        CaptureFrame frame;
        if (!ParseFrame(line, &frame, &problem)) {
            *error = name + " line " + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
        parsed.frames.push_back(std::move(frame));
    }
    if (!headerSeen) {
        *error = name + ": empty file, not a capture";
        return false;
    }
    *capture = std::move(parsed);
    return true;
}

bool ReadCapture(const std::string& path, Capture* capture, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    // An empty file leaves the string empty, which ParseCapture reports.
    content << in.rdbuf();
    return ParseCapture(content.str(), path, capture, error);
}

}  // namespace tarvik
