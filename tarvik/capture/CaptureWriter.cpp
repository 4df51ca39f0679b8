/*
 * Writes a capture to disk without making the recording threads wait for the file. Record formats
 * a frame and appends it to a buffer under m_mutex; a background thread in FlushLoop swaps the
 * buffer out and passes it to WriteOut with the mutex released. Close stops that thread, writes
 * the rest and closes the file.
 */
#include "tarvik/capture/CaptureWriter.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tarvik/IoLog.h"

namespace tarvik {

std::unique_ptr<CCaptureWriter> CCaptureWriter::Open(const std::string& path, const std::string& protocol,
                                                     std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot write capture " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string header = CaptureHeaderLine(protocol) + "\n";
    // Flushed at once, so that a file that cannot be written is reported to the caller before any
    // frame is recorded.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
        *error = "cannot write capture " + path + ": " + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<CCaptureWriter>(new CCaptureWriter(path, file));
}

CCaptureWriter::CCaptureWriter(std::string path, std::FILE* file)
    : m_path(std::move(path)), m_file(file), m_start(std::chrono::steady_clock::now()) {
    // Started in the body, when all members are constructed, because the thread uses them
    // immediately.
    m_flusher = std::thread([this] { FlushLoop(); });
}

CCaptureWriter::~CCaptureWriter() {
    Close();
}

void CCaptureWriter::Record(CaptureDirection direction, const uint8_t* bytes, size_t count) {
    // ParseFrame would refuse a line without bytes.
    if (count == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    CaptureFrame frame;
    frame.microseconds =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count());
    frame.direction = direction;
    frame.bytes.assign(bytes, bytes + count);
    const std::string line = CaptureFrameLine(frame) + "\n";
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_closing || m_failed) {
        return;
    }
    // Only the first line in an empty buffer starts the flush interval and wakes the flusher;
    // later ones join that batch.
    if (m_buffer.empty()) {
        m_bufferSince = now;
        m_changed.notify_one();
    }
    m_buffer += line;
}

void CCaptureWriter::FlushLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_buffer.empty(); });
        if (m_closing) {
            return;  // Close writes the rest
        }
        // Wakes early only for closing, so lines gather until kFlushMs after the first.
        m_changed.wait_until(lock, m_bufferSince + std::chrono::milliseconds(kFlushMs),
                             [this] { return m_closing; });
        if (m_closing) {
            return;
        }
        std::string text;
        text.swap(m_buffer);
        lock.unlock();
        WriteOut(text);
        lock.lock();
    }
}

// Call without holding m_mutex, which the failure path locks. Only the first failure is logged.
void CCaptureWriter::WriteOut(const std::string& text) {
    if (text.empty() || m_file == nullptr) {
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size() && std::fflush(m_file) == 0) {
        return;
    }
    // Saved first, since later calls can change errno.
    const std::string reason = std::strerror(errno);
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        first = !m_failed;
        m_failed = true;
    }
    if (first) {
        LogLine("capture: cannot write " + m_path + ": " + reason + "; the capture ends here");
    }
}

void CCaptureWriter::Close() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_closing) {
            return;
        }
        m_closing = true;
        m_changed.notify_all();
    }
    // Joined without the mutex, which the flusher needs in order to finish. Afterwards no other
    // thread writes, so the rest lands behind the last batch.
    if (m_flusher.joinable()) {
        m_flusher.join();
    }
    std::string rest;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        rest.swap(m_buffer);
    }
    WriteOut(rest);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

}  // namespace tarvik
