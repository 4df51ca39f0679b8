#pragma once
#include <string>

#include "tarvik/IoLog.h"

namespace tarvik {

// The I/O log of the headless program: every line on standard output as the window shows it,
// flushed at once so that a reader at the other end of a pipe sees it as it happens.
class StdoutLogSink : public LogSink {
public:
    void AppendLine(const std::string& line) override;
};

}  // namespace tarvik
