#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "tarvik/IoLog.h"

namespace test_support {

// A log sink that keeps the texts of the log lines, without their stamps ("MM:SS:mmm  ").
class RecordingLog : public tarvik::LogSink {
public:
    void AppendLine(const std::string& line) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(line.size() > kStampLength ? line.substr(kStampLength) : line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }

private:
    static constexpr size_t kStampLength = 11;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace test_support
