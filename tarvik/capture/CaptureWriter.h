#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tarvik/capture/CaptureFile.h"

namespace tarvik {

// Writes a capture as the frames pass. Record only appends to a buffer (it is called from the line's
// threads, which must not wait on the disk); a thread of the writer's own writes the buffer out at
// most kFlushMs after its oldest line came, and Close writes the rest. A program that is killed
// loses at most the frames of the last kFlushMs, and the file always ends with a whole line.
class CCaptureWriter {
public:
    static constexpr uint32_t kFlushMs = 100;

    // Null with *error ("cannot write capture FILE: reason") when the file cannot be made.
    static std::unique_ptr<CCaptureWriter> Open(const std::string& path, const std::string& protocol,
                                                std::string* error);
    ~CCaptureWriter();
    CCaptureWriter(const CCaptureWriter&) = delete;
    CCaptureWriter& operator=(const CCaptureWriter&) = delete;

    // A frame that passed now; any thread.
    void Record(CaptureDirection direction, const uint8_t* bytes, size_t count);
    // Writes what is buffered and closes the file; later frames are dropped.
    void Close();

    const std::string& Path() const { return m_path; }

private:
    CCaptureWriter(std::string path, std::FILE* file);
    void FlushLoop();
    // Writes the text and flushes it to the system; a failure is logged once and ends the capture.
    void WriteOut(const std::string& text);

    const std::string m_path;
    std::FILE* m_file;
    const std::chrono::steady_clock::time_point m_start;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_buffer;
    std::chrono::steady_clock::time_point m_bufferSince;
    bool m_closing = false;
    bool m_failed = false;
    std::thread m_flusher;
};

}  // namespace tarvik
