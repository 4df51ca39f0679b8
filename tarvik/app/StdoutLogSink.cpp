#include "tarvik/app/StdoutLogSink.h"

#include <cstdio>

namespace tarvik {

void StdoutLogSink::AppendLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace tarvik
