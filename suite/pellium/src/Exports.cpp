// The project's exported queries and the error log. Nothing is raised across the interface.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pellium.h"
#include "platform/UserDataDirectory.h"
#include "suite/pellium/src/Project.h"

namespace {

// An unset variable and an empty one both come out as an empty string, which the callers take as
// no project. The variable is looked up anew at each query, so a change to it counts from the next
// call.
std::string ProjectPath() {
    const char* path = getenv("PELLIUM_PROJECT");
    return path == nullptr ? std::string() : std::string(path);
}

std::string ProductSection(int32_t p) {
    return "Product" + std::to_string(p);
}

// n must be at least 1, since n - 1 is computed unsigned and would wrap at 0; ProductValue checks
// this first. With n = 6 the text "Bench.F4" is copied as the five bytes "Bench" and buf[5] takes
// the terminator.
void CopyText(const std::string& text, char* buf, int32_t n) {
    const size_t length = std::min(text.size(), static_cast<size_t>(n) - 1);
    std::memcpy(buf, text.data(), length);
    buf[length] = '\0';
}

// Product p's value of key into buf (n bytes); 1 when the product exists.
int32_t ProductValue(const char* key, char* buf, int32_t p, int32_t n) {
    if (buf == nullptr || n <= 0) {
        return 0;
    }
    // Emptied before the lookup, so that a later return of 0 leaves an empty string and not the
    // caller's old bytes.
    buf[0] = '\0';
    try {
        const std::string path = ProjectPath();
        if (path.empty() || p < 1) {
            return 0;
        }
        // The shared pointer must live until the copy is done: value points into this project, and
        // a call on another thread may replace the cached one meanwhile.
        const auto project = pellium::CProject::Current(path);
        const std::string section = ProductSection(p);
        if (!project->HasSection(section)) {
            return 0;
        }
        const std::string* value = project->Find(section, key);
        // A product that lacks the key still gives 1, with an empty text; 0 is kept for a missing
        // product or a failed call.
        CopyText(value != nullptr ? *value : std::string(), buf, n);
        return 1;
    } catch (...) {
        buf[0] = '\0';
        return 0;
    }
}

std::string ErrorLogPath() {
    const char* path = getenv("PELLIUM_ERROR_LOG");
    if (path != nullptr && path[0] != '\0') {
        return path;
    }
    return platform::UserDataFile("pellium", "errors.log");
}

// Each control byte becomes one space, so a line break in the text cannot split the log line:
// "\r\n" turns into two spaces. The comparison needs the unsigned byte, as a UTF-8 byte from 0x80
// up would be negative in a signed char and count as below 0x20.
void AppendPrintable(std::string& line, const char* text) {
    for (const char* c = text == nullptr ? "" : text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        line += byte < 0x20 || byte == 0x7F ? ' ' : *c;
    }
}

std::string TimeStamp() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[40];
    const size_t length = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The milliseconds go where strftime stopped, and the division cuts rather than rounds: 125999
    // microseconds give ".125".
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ld", static_cast<long>(now.tv_usec / 1000));
    return stamp;
}

}  // namespace

extern "C" {

int32_t GetProductCount(char* buf) {
    int32_t count = 0;
    try {
        const std::string path = ProjectPath();
        if (!path.empty()) {
            const auto project = pellium::CProject::Current(path);
            // The count is the last number before the first gap, so sections 1, 2, 3 and 5 give 3.
            // One project object serves the whole loop, so a file changed meanwhile cannot mix two
            // versions.
            while (count < INT32_MAX && project->HasSection(ProductSection(count + 1))) {
                ++count;
            }
        }
    } catch (...) {
        count = 0;
    }
    if (buf != nullptr) {
        std::snprintf(buf, PELLIUM_COUNT_SIZE, "%d", static_cast<int>(count));
    }
    return count;
}

int32_t GetProductConnection(char* buf, int32_t p, int32_t n) {
    return ProductValue("Connection", buf, p, n);
}

int32_t GetProductTextA(char* buf, int32_t p) {
    return ProductValue("TextA", buf, p, PELLIUM_TEXT_SIZE);
}

int32_t GetProductTextB(char* buf, int32_t p) {
    return ProductValue("TextB", buf, p, PELLIUM_TEXT_SIZE);
}

int32_t GetProductTextC(char* buf, int32_t p) {
    return ProductValue("TextC", buf, p, PELLIUM_TEXT_SIZE);
}

int32_t ReportError(const char* source, const char* text) {
    try {
        const std::string path = ErrorLogPath();
        if (path.empty()) {
            return 0;
        }
        std::string line = TimeStamp() + " ";
        AppendPrintable(line, source);
        line += ": ";
        AppendPrintable(line, text);
        line += '\n';
        // One write of the whole line to a file opened for appending: lines of several processes
        // reporting at once never mix.
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return 0;
        }
        ssize_t written;
        // A write interrupted before it wrote anything returns -1 with EINTR, so repeating it
        // cannot double the line. A partial write is not continued; it makes the result 0.
        do {
            written = write(fd, line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        // Closed before the result is judged, so the descriptor is released after a failed write
        // too.
        const bool closed = close(fd) == 0;
        return written == static_cast<ssize_t>(line.size()) && closed ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
