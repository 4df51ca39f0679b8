#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// Where log lines go: the window's I/O list, or standard output when headless.
class LogSink {
public:
    virtual ~LogSink() = default;
    // One finished line, time stamp included ("MM:SS:mmm  text"). Called from any thread, one call at
    // a time, in the order of the log calls. It runs under the log's lock: it must neither log itself
    // nor wait for a thread that may be setting the sink (queue the line instead).
    virtual void AppendLine(const std::string& line) = 0;
};

// Sets the program-wide sink and the start time of the stamps (a TickCount value); null clears it.
// Safe while other threads log: once SetLogSink(nullptr) returns, the old sink is never called again.
void SetLogSink(LogSink* sink, uint32_t startTime);

// The clock of the stamps: platform::TickCount unless replaced (tests fix the stamps this way); null
// restores it.
using LogClock = uint32_t (*)();
void SetLogClock(LogClock clock);

// "%2.2ld:%2.2ld:%3.3ld  %s" of the time since the start, hours dropped.
std::string FormatLogLine(uint32_t elapsedMs, const std::string& text);

// The text with every control character written as \xHH (C0 controls, DEL, and C1 controls in
// their UTF-8 form), so that a name in it (a file, a line, a tool's address) can neither end the
// line and forge the next one nor send a terminal its escape sequences.
std::string EscapeControlCharacters(const std::string& text);

// Appends one stamped line through the sink; does nothing while the sink is clear. The text is one
// line whatever it holds: its control characters are escaped.
void LogLine(const std::string& text);
// The same, for the flash kernel's messages.
void LogText(const std::string& text);
// A message as "[R] " or "[W] " hexadecimal dump lines of at most 32 bytes each ("[+] " for the
// continuation lines); limit 0 shows every byte, a smaller limit ends the dump with "(MORE)".
// The lines of one message go to the sink together.
void LogBytes(const uint8_t* bytes, uint16_t length, bool received, uint16_t limit);
// The texts of those dump lines, without their stamps.
std::vector<std::string> FormatLogBytes(const uint8_t* bytes, uint16_t length, bool received, uint16_t limit);

}  // namespace tarvik
