#include "tarvik/capture/Proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "tarvik/capture/tests/CaptureFrames.h"
#include "tests/support/TempDirectory.h"

namespace tarvik {
namespace {

using namespace capture_test;
using Clock = std::chrono::steady_clock;

// A line the test plays the far end of: Feed puts bytes into the proxy's input, Written shows what
// the proxy wrote. An echoing line (a single-wire line on a real device) also returns every byte
// the proxy writes to its input.
class FakeLine : public platform::SerialDevice {
public:
    explicit FakeLine(bool echoes) : m_echoes(echoes) {}

    void Feed(const Bytes& bytes) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
        m_changed.notify_all();
    }
    // Waits until the proxy has written at least count bytes; what it wrote.
    Bytes WaitForWritten(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_written.size() >= count; });
        return m_written;
    }

    bool Configure(const platform::LineSettings&) override { return true; }
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }
    bool Purge() override { return true; }
    int BytesWaiting() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<int>(m_input.size());
    }
    int Read(uint8_t* buffer, int maxBytes) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        const int count = std::min(maxBytes, static_cast<int>(m_input.size()));
        std::copy_n(m_input.begin(), count, buffer);
        m_input.erase(m_input.begin(), m_input.begin() + count);
        return count;
    }
    bool Write(const uint8_t* bytes, int length, uint32_t) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_written.insert(m_written.end(), bytes, bytes + length);
        if (m_echoes) {
            m_input.insert(m_input.end(), bytes, bytes + length);
        }
        m_changed.notify_all();
        return true;
    }
    bool WaitForInput(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !m_input.empty(); });
    }
    bool Failed() const override { return false; }
    uint32_t ReadBackBaud() override { return 0; }

private:
    const bool m_echoes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_input;
    Bytes m_written;
};

// Both ways the bytes pass unchanged, frames are captured as the protocol cuts them (two in one
// write are two, one in pieces is one), and a real line's echo of the proxy's own writes is neither
// passed back nor captured.
TEST(ProxyTest, BytesPassUnchangedAndFramesAreCapturedWithoutTheEcho) {
    test_support::TempDirectory folder;
    const std::string path = folder.File("capture.txt");
    std::string error;
    std::unique_ptr<CCaptureWriter> writer = CCaptureWriter::Open(path, "kw2000", &error);
    ASSERT_TRUE(writer) << error;
    auto toolLine = std::make_unique<FakeLine>(false);
    auto controllerLine = std::make_unique<FakeLine>(true);
    FakeLine* tool = toolLine.get();
    FakeLine* controller = controllerLine.get();
    CProxy proxy(kProtocolKw2000, {std::move(toolLine), "the tool side", false},
                 {std::move(controllerLine), "the controller side", true}, std::move(writer));
    proxy.Start();

    const Bytes start{0x81, 0x11, 0xF1, 0x81, 0x04};
    const Bytes read = Kw2000({0x23, 0x00, 0x10, 0x00, 0x04});
    Bytes both = start;
    both.insert(both.end(), read.begin(), read.end());
    tool->Feed(both);  // two frames in one write
    EXPECT_EQ(controller->WaitForWritten(both.size()), both);

    const Bytes answer = Kw2000({0x63, 1, 2, 3, 4}, 0xF1, 0x11);
    controller->Feed(Bytes(answer.begin(), answer.begin() + 3));  // one frame in two pieces
    controller->Feed(Bytes(answer.begin() + 3, answer.end()));
    EXPECT_EQ(tool->WaitForWritten(answer.size()), answer);
    proxy.Stop();

    EXPECT_EQ(controller->WaitForWritten(0), both) << "the echo went back to the controller";
    EXPECT_EQ(tool->WaitForWritten(0), answer) << "the echo reached the tool";
    Capture capture;
    ASSERT_TRUE(ReadCapture(path, &capture, &error)) << error;
    ASSERT_EQ(capture.frames.size(), 3u);
    EXPECT_EQ(capture.frames[0].direction, CaptureDirection::FromTool);
    EXPECT_EQ(capture.frames[0].bytes, start);
    EXPECT_EQ(capture.frames[1].bytes, read);
    EXPECT_EQ(capture.frames[2].direction, CaptureDirection::FromEmulator);
    EXPECT_EQ(capture.frames[2].bytes, answer);
}

}  // namespace
}  // namespace tarvik
