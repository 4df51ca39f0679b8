#pragma once
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tarvik/IoLog.h"

namespace tarvik {

// The I/O log of the headless program: every line on standard output as the window shows it,
// flushed at once so that a reader at the other end of a pipe sees it as it happens.
//
// The lines are written by a thread of the sink's own: a reader that stops reading fills the pipe
// and stalls that thread, never the session that logs. While the output stalls at most
// kMaxWaitingLines wait; further lines are dropped and a line says how many once the output moves
// again.
class StdoutLogSink : public LogSink {
public:
    static constexpr size_t kMaxWaitingLines = 100000;

    explicit StdoutLogSink(std::FILE* output = stdout);
    // Writes what still waits, then ends the writer.
    ~StdoutLogSink() override;
    StdoutLogSink(const StdoutLogSink&) = delete;
    StdoutLogSink& operator=(const StdoutLogSink&) = delete;

    void AppendLine(const std::string& line) override;

private:
    void Write();

    std::FILE* m_output;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    size_t m_dropped = 0;
    bool m_stop = false;
    std::thread m_writer;
};

}  // namespace tarvik
