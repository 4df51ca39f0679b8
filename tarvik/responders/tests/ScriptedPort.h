#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "tarvik/link/Port.h"

namespace tarvik_test {

using Bytes = std::vector<uint8_t>;

// What the responders' fake ports share: scripted frames handed out one a receive, and the data
// of each send recorded. The frame buffer starts full of stale bytes, as earlier traffic would
// leave it, so a responder that reads past a short frame sees something other than zeros. A fake
// says where its protocol's data sits in the frame.
class ScriptedPort : public tarvik::CPort {
public:
    ScriptedPort() { std::memset(m_buffer, 0x5A, sizeof m_buffer); }

    void Script(const Bytes& frame) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_frames.push_back(frame);
    }
    std::vector<Bytes> Sent() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sent;
    }
    void ClearSent() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sent.clear();
    }
    size_t Pending() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_frames.size();
    }

protected:
    // The next scripted frame put into the frame buffer: its length, or 0 when none is left. The
    // caller holds m_mutex.
    int NextFrame() {
        if (m_frames.empty()) {
            return 0;
        }
        const Bytes frame = m_frames.front();
        m_frames.pop_front();
        std::memcpy(m_buffer, frame.data(), frame.size());
        return static_cast<int>(frame.size());
    }
    // Records the data of a send, dataLength bytes from offset in the frame buffer. The caller holds
    // m_mutex.
    void RecordSent(size_t offset, int dataLength) {
        m_sent.emplace_back(m_buffer + offset, m_buffer + offset + dataLength);
    }

    std::mutex m_mutex;
    uint8_t m_buffer[kFrameBufferSize];

private:
    std::deque<Bytes> m_frames;
    std::vector<Bytes> m_sent;
};

}  // namespace tarvik_test
