#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "tarvik/responders/tests/ScriptedPort.h"

namespace tarvik_test {

// A bus message in the interface's short receive form (data of 1 to 10 bytes), or its long form
// when asked or when the data does not fit: count byte or FF and a 16-bit length, the header from the
// tool (0x6C, the module 0x10, the tool 0xF0), the data, and the interface's trailing bytes.
inline Bytes Class2Frame(const Bytes& data, bool longForm = false) {
    Bytes frame;
    if (longForm || data.empty() || data.size() > 10) {
        const size_t length = data.size() + 2;
        frame = {0xFF, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    } else {
        frame = {static_cast<uint8_t>(0xF4 + data.size())};
    }
    const size_t header = frame.size();
    frame.insert(frame.end(), {0x6C, 0x10, 0xF0});
    frame.insert(frame.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (size_t i = header; i < frame.size(); ++i) {
        sum = static_cast<uint8_t>(sum + frame[i]);
    }
    frame.push_back(static_cast<uint8_t>(-sum));
    frame.insert(frame.end(), frame[0] == 0xFF ? 1 : 3, 0x00);
    return frame;
}

// A Class 2 port on scripted frames, with the data positions of the bus interface's forms, its lock
// and its raw writes recorded.
class Class2FakePort : public ScriptedPort {
public:
    int Lock() override {
        ++m_locks;
        m_held = true;
        return 1;
    }
    // A busy port (another holder of its lock) refuses after the wait.
    int LockWithin(uint32_t timeoutMs) override {
        m_lockWaitMs = timeoutMs;
        return m_busy ? 0 : Lock();
    }
    void Unlock() override {
        ++m_unlocks;
        m_held = false;
    }
    int Receive() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_held) {
            ++m_unlockedUses;
        }
        return NextFrame();
    }
    uint8_t* GetReceiveData() override { return m_buffer + (m_buffer[0] == 0xFF ? 6 : 4); }
    uint8_t* GetTransmitData() override { return m_buffer + 10; }
    int Send(int /*address*/, int dataLength) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_held) {
            ++m_unlockedUses;
        }
        RecordSent(10, dataLength);
        return 7;
    }
    int WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_held) {
            ++m_unlockedUses;
        }
        m_raw.emplace_back(bytes, bytes + length);
        m_rawTimeoutMs = timeoutMs;
        m_rawEchoLength = echoLength;
        return length + 2;
    }

    std::vector<Bytes> Raw() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_raw;
    }

    std::atomic<bool> m_busy{false};
    std::atomic<uint32_t> m_lockWaitMs{0};
    std::atomic<int> m_locks{0};
    std::atomic<int> m_unlocks{0};
    // Receives, sends and raw writes made without the lock held.
    std::atomic<int> m_unlockedUses{0};
    int m_rawTimeoutMs = 0;
    int m_rawEchoLength = -1;

private:
    std::atomic<bool> m_held{false};
    std::vector<Bytes> m_raw;
};

}  // namespace tarvik_test
