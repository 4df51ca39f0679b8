#include "tarvik/IoLog.h"

#include <cstdio>
#include <mutex>

#include "platform/Clock.h"

namespace tarvik {

namespace {

constexpr uint16_t kBytesPerLine = 32;
constexpr uint32_t kMsPerHour = 3600000;
constexpr uint32_t kMsPerMinute = 60000;

// The sink, its start time and the clock live behind one lock, and every call of the sink is made
// while it is held: a sink being set or cleared waits for the line in progress, after which the old
// sink is never reached again, and lines leave in the order their callers took the lock.
struct LogState {
    std::mutex lock;
    LogSink* sink = nullptr;
    uint32_t startTime = 0;
    LogClock clock = nullptr;
};

LogState& State() {
    static LogState state;
    return state;
}

uint32_t Now(const LogState& state) {
    return state.clock != nullptr ? state.clock() : platform::TickCount();
}

void AppendLines(const std::vector<std::string>& texts) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.sink == nullptr) {
        return;
    }
    for (const std::string& text : texts) {
        state.sink->AppendLine(FormatLogLine(Now(state) - state.startTime, EscapeControlCharacters(text)));
    }
}

}  // namespace

void SetLogSink(LogSink* sink, uint32_t startTime) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.sink = sink;
    state.startTime = startTime;
}

void SetLogClock(LogClock clock) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.clock = clock;
}

std::string FormatLogLine(uint32_t elapsedMs, const std::string& text) {
    const uint32_t r = elapsedMs % kMsPerHour;  // the hours are dropped
    const long minutes = static_cast<long>(r / kMsPerMinute);
    const long seconds = static_cast<long>((r % kMsPerMinute) / 1000);
    const long milliseconds = static_cast<long>((r % kMsPerMinute) % 1000);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%2.2ld:%2.2ld:%3.3ld  ", minutes, seconds, milliseconds);
    return stamp + text;
}

std::vector<std::string> FormatLogBytes(const uint8_t* bytes, uint16_t length, bool received,
                                        uint16_t limit) {
    if (bytes == nullptr) {
        length = 0;
    }
    if (limit == 0) {
        limit = length;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::string> lines;
    std::string line = received ? "[R] " : "[W] ";
    uint16_t onLine = 0;
    for (uint16_t i = 0; i < length && i < limit; ++i) {
        if (onLine == kBytesPerLine) {
            lines.push_back(std::move(line));
            line = "[+] ";
            onLine = 0;
        }
        line += kDigits[bytes[i] >> 4];
        line += kDigits[bytes[i] & 0x0F];
        line += ' ';
        ++onLine;
    }
    if (limit < length) {
        line += "(MORE)";
    }
    lines.push_back(std::move(line));
    return lines;
}

std::string EscapeControlCharacters(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    const auto escape = [&escaped](uint8_t byte) {
        escaped += "\\x";
        escaped += kDigits[byte >> 4];
        escaped += kDigits[byte & 0x0F];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(byte);  // U+0080 to U+009F: a terminal may take them as controls (CSI is U+009B)
            escape(next);
            ++i;
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}

void LogLine(const std::string& text) {
    AppendLines({text});
}

void LogText(const std::string& text) {
    LogLine(text);
}

void LogBytes(const uint8_t* bytes, uint16_t length, bool received, uint16_t limit) {
    // The lines of one message go out together, never interleaved with another thread's lines.
    AppendLines(FormatLogBytes(bytes, length, received, limit));
}

}  // namespace tarvik
