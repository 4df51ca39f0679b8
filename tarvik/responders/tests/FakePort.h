#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "tarvik/link/Port.h"

namespace tarvik_test {

using Bytes = std::vector<uint8_t>;

// An ALDL frame around the given data: identifier 0xF4, length byte 0x55 + n, data, checksum.
inline Bytes AldlFrame(const Bytes& data) {
    Bytes frame;
    frame.reserve(data.size() + 3);
    frame.push_back(0xF4);
    frame.push_back(static_cast<uint8_t>(0x55 + data.size()));
    for (uint8_t b : data) {
        frame.push_back(b);
    }
    uint8_t sum = 0;
    for (uint8_t b : frame) {
        sum = static_cast<uint8_t>(sum + b);
    }
    frame.push_back(static_cast<uint8_t>(-sum));
    return frame;
}

// A port that hands out scripted frames and records what is sent. The frame buffer is filled with
// stale bytes, as earlier traffic would leave it, so a responder that reads past a short frame
// sees something other than zeros.
class FakePort : public tarvik::CPort {
public:
    FakePort() {
        std::memset(m_buffer, 0x5A, sizeof m_buffer);
        ++Alive();
    }
    ~FakePort() override { --Alive(); }

    // Ports not yet destroyed, to show that a session releases what it created.
    static std::atomic<int>& Alive() {
        static std::atomic<int> alive{0};
        return alive;
    }

    void Script(const Bytes& frame) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_frames.push_back(frame);
    }

    int Connect() override {
        ++m_connects;
        return m_connectResult;
    }
    void Disconnect() override { ++m_disconnects; }
    int Receive() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_receives;
        if (m_frames.empty()) {
            return 0;
        }
        const Bytes frame = m_frames.front();
        m_frames.pop_front();
        std::memcpy(m_buffer, frame.data(), frame.size());
        return static_cast<int>(frame.size());
    }
    uint8_t* GetReceiveData() override { return m_buffer + 2; }
    uint8_t* GetTransmitData() override { return m_buffer + 2; }
    int Send(int /*address*/, int dataLength) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sent.emplace_back(m_buffer + 2, m_buffer + 2 + dataLength);
        return dataLength + 3;
    }

    std::vector<Bytes> Sent() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sent;
    }
    void ClearSent() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sent.clear();
    }

    std::atomic<int> m_connectResult{1};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
    std::atomic<int> m_receives{0};

private:
    std::mutex m_mutex;
    std::deque<Bytes> m_frames;
    std::vector<Bytes> m_sent;
    uint8_t m_buffer[kFrameBufferSize];
};

}  // namespace tarvik_test
