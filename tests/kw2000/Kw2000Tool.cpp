/*
 * Plays the tool's side of a KW2000 exchange over a ToolLine. Free functions build requests with
 * their header and checksum, and the class writes them, reads one answer back and strips it to its
 * data. Send notes when the last byte went out, and ReadFrame measures the answer's delay from
 * that moment, so timings mean something only after a Send. Every wait counts down to a deadline
 * fixed at the start of the call.
 */
#include "tests/kw2000/Kw2000Tool.h"

#include <algorithm>
#include <numeric>

namespace kw2000_tool {

namespace {

using Clock = std::chrono::steady_clock;

// One format byte, two addresses if bit 7 is set, and a length byte if the low six bits are zero:
// 0x83 gives 3, 0x80 gives 4.
size_t HeaderLength(uint8_t format) {
    return 1 + ((format & 0x80) != 0 ? 2 : 0) + ((format & 0x3F) == 0 ? 1 : 0);
}

Milliseconds Left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : Milliseconds(0);
}

}  // namespace

Bytes WithSum(Bytes frame) {
    // The cast keeps the sum modulo 256: 81 11 F1 81 adds up to 0x204, so 0x04 is appended.
    frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin(), frame.end(), 0u)));
    return frame;
}

Bytes Frame(const Bytes& data) {
    Bytes frame{0x80, kEcu, kTester, static_cast<uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return WithSum(frame);
}

Bytes ShortFrame(const Bytes& data) {
    // Empty data would leave 0x80, which announces a separate length byte.
    Bytes frame{static_cast<uint8_t>(0x80 | (data.size() & 0x3F)), kEcu, kTester};
    frame.insert(frame.end(), data.begin(), data.end());
    return WithSum(frame);
}

Bytes Kw2000Tool::DataOf(const Bytes& frame) {
    if (frame.empty()) {
        return {};
    }
    const size_t header = HeaderLength(frame[0]);
    // The extra byte is the checksum, so the end() - 1 below never falls before the data.
    if (frame.size() < header + 1) {
        return {};
    }
    return Bytes(frame.begin() + static_cast<long>(header), frame.end() - 1);
}

bool Kw2000Tool::Send(const Bytes& bytes, Milliseconds limit) {
    if (!m_hearsOwnBytes) {
        const bool written = m_line.Write(bytes);
        m_lastWritten = Clock::now();
        return written;
    }
    const auto deadline = Clock::now() + limit;
    for (uint8_t byte : bytes) {
        if (!m_line.Write({byte})) {
            return false;
        }
        m_lastWritten = Clock::now();
        const Bytes echo = m_line.Read(1, Left(deadline));
        // An echo that timed out is empty and so fails here too.
        if (echo != Bytes{byte}) {
            return false;
        }
    }
    return true;
}

std::optional<Bytes> Kw2000Tool::ReadFrame(Milliseconds limit, Timing* timing) {
    const auto deadline = Clock::now() + limit;
    Bytes frame;
    auto lastByte = Clock::now();
    Nanoseconds largestGap{0};
    // One byte at a time, so that the pauses between them show.
    auto next = [&]() -> bool {
        const Bytes one = m_line.Read(1, Left(deadline));
        if (one.empty()) {
            return false;
        }
        const auto now = Clock::now();
        if (frame.empty()) {
            if (timing != nullptr) {
                timing->firstByte = now - m_lastWritten;
            }
        } else {
            largestGap = std::max<Nanoseconds>(largestGap, now - lastByte);
        }
        lastByte = now;
        frame.push_back(one[0]);
        return true;
    };
    if (!next()) {
        return std::nullopt;
    }
    const size_t header = HeaderLength(frame[0]);
    while (frame.size() < header) {
        if (!next()) {
            return std::nullopt;
        }
    }
    // With 80 F1 11 05 the header is 4 and its last byte gives 5, so reading stops at 10 bytes,
    // checksum included.
    const size_t length = (frame[0] & 0x3F) != 0 ? (frame[0] & 0x3Fu) : frame[header - 1];
    while (frame.size() < header + length + 1) {
        if (!next()) {
            return std::nullopt;
        }
    }
    // Set only for a whole frame, whereas firstByte is already filled in when a later byte times
    // out.
    if (timing != nullptr) {
        timing->largestGap = largestGap;
    }
    return frame;
}

std::optional<Bytes> Kw2000Tool::Request(const Bytes& frame, Milliseconds limit, Timing* timing) {
    if (!Send(frame, limit)) {
        return std::nullopt;
    }
    const std::optional<Bytes> answer = ReadFrame(limit, timing);
    if (!answer) {
        return std::nullopt;
    }
    return DataOf(*answer);
}

bool Kw2000Tool::StartCommunication(bool wakeUp, Milliseconds limit, Timing* timing) {
    Bytes request = kStartRequest;
    if (wakeUp) {
        request.insert(request.begin(), 0x00);
    }
    if (!Send(request, limit)) {
        return false;
    }
    const std::optional<Bytes> answer = ReadFrame(limit, timing);
    // ReadFrame does not verify checksums; comparing the whole frame covers it here.
    return answer && *answer == kStartAnswer;
}

}  // namespace kw2000_tool
