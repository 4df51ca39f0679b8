#include "tarvik/app/StdoutLogSink.h"

#include <utility>

namespace tarvik {

StdoutLogSink::StdoutLogSink(std::FILE* output) : m_output(output), m_writer(&StdoutLogSink::Write, this) {}

StdoutLogSink::~StdoutLogSink() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void StdoutLogSink::AppendLine(const std::string& line) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_lines.size() >= kMaxWaitingLines) {
            ++m_dropped;
            return;
        }
        m_lines.push_back(line);
    }
    m_wake.notify_one();
}

void StdoutLogSink::Write() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_lines.empty() || m_dropped > 0; });
        if (m_lines.empty() && m_dropped == 0) {
            return;  // stopped, and everything written
        }
        std::deque<std::string> lines;
        lines.swap(m_lines);
        const size_t dropped = std::exchange(m_dropped, 0);
        lock.unlock();
        for (const std::string& line : lines) {
            std::fwrite(line.data(), 1, line.size(), m_output);
            std::fputc('\n', m_output);
        }
        if (dropped > 0) {
            std::fprintf(m_output, "(%zu log lines dropped: the output was not read)\n", dropped);
        }
        std::fflush(m_output);
        lock.lock();
    }
}

}  // namespace tarvik
