#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tarvik {

// Splits a client's bytes into its request lines. A line longer than the limit is not kept: its
// bytes are dropped up to its end, and it is handed over as one overlong line, so that the client
// gets its error and its next line is read as usual.
class CControlLines {
public:
    static constexpr size_t kMaxLine = 1u << 20;

    struct Line {
        std::string text;  // without the line end (LF, or CR LF)
        bool overlong = false;
    };

    explicit CControlLines(size_t maxLine = kMaxLine) : m_maxLine(maxLine) {}

    // The lines the bytes complete, in order.
    std::vector<Line> Append(const char* bytes, size_t count);

private:
    const size_t m_maxLine;
    std::string m_partial;
    bool m_overlong = false;  // the line in progress passed the limit; its rest is dropped
};

}  // namespace tarvik
