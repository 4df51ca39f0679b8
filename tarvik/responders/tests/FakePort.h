#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "tarvik/responders/tests/ScriptedPort.h"
#include "tests/support/AldlFrame.h"

namespace tarvik_test {

using test_support::AldlFrame;

// An ALDL port on scripted frames: the data follows the identifier and the length byte.
class FakePort : public ScriptedPort {
public:
    FakePort() { ++Alive(); }
    ~FakePort() override { --Alive(); }

    // Ports not yet destroyed, to show that a session releases what it created.
    static std::atomic<int>& Alive() {
        static std::atomic<int> alive{0};
        return alive;
    }

    int Connect() override {
        ++m_connects;
        return m_connectResult;
    }
    void Disconnect() override { ++m_disconnects; }
    int Receive() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_receives;
        return NextFrame();
    }
    uint8_t* GetReceiveData() override { return m_buffer + 2; }
    uint8_t* GetTransmitData() override { return m_buffer + 2; }
    int Send(int /*address*/, int dataLength) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        RecordSent(2, dataLength);
        return dataLength + 3;
    }

    std::atomic<int> m_connectResult{1};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
    std::atomic<int> m_receives{0};
};

}  // namespace tarvik_test
