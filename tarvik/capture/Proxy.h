#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SerialDevice.h"
#include "tarvik/Configuration.h"
#include "tarvik/capture/CaptureWriter.h"
#include "tarvik/capture/FrameCutter.h"

namespace tarvik {

// One side of the proxy: an open line and what the log calls it.
struct ProxySide {
    std::unique_ptr<platform::SerialDevice> device;
    std::string name;  // "the tool side (pty:/tmp/tool)"
    // The line returns every byte written to it (a single-wire line on a real device): those bytes
    // are no traffic of the far end and are neither passed on nor captured.
    bool echoes = false;
};

// Sits between a tool and a controller: every byte from one side is written to the other as it
// comes, unchanged, and the frames are captured as they pass, cut by the protocol's framing. One
// thread a direction waits on its line and passes its bytes on at once.
class CProxy {
public:
    // Waits on a line no longer than this, so a stop is seen in time; a frame whose bytes stop
    // coming for kFrameGapMs is captured as far as it came.
    static constexpr uint32_t kWaitMs = 200;
    static constexpr uint32_t kFrameGapMs = 50;

    // capture may be null: the bytes are passed on and nothing is written.
    CProxy(Protocol protocol, ProxySide tool, ProxySide controller, std::unique_ptr<CCaptureWriter> capture);
    ~CProxy();
    CProxy(const CProxy&) = delete;
    CProxy& operator=(const CProxy&) = delete;

    void Start();
    // Ends both directions and writes the rest of the capture.
    void Stop();
    // A side failed (its line closed or broke); the log has said which and why.
    bool Failed() const { return m_failed.load(); }
    // Waits until a side fails or timeoutMs passed; true when one failed.
    bool WaitForFailure(uint32_t timeoutMs);

private:
    // Bytes a line returned of what the proxy wrote to it; dropped as they come back.
    struct EchoExpected {
        std::mutex mutex;
        std::deque<uint8_t> bytes;
    };

    void Pump(ProxySide& from, ProxySide& to, CaptureDirection direction);
    // The bytes of the far end: what arrived, less the line's echo of the proxy's own writes.
    size_t DropEcho(ProxySide& side, EchoExpected& echo, uint8_t* bytes, size_t count);
    void Pass(ProxySide& to, EchoExpected& echo, const uint8_t* bytes, size_t count,
              CaptureDirection direction);
    void CaptureFrames(CaptureDirection direction, const uint8_t* bytes, size_t count);
    void ExpireFrames(CaptureDirection direction);
    void SideFailed(const ProxySide& side, const std::string& what);

    CFrameCutter& Cutter(CaptureDirection direction) {
        return direction == CaptureDirection::FromTool ? m_toolFrames : m_controllerFrames;
    }

    Protocol m_protocol;
    ProxySide m_tool;
    ProxySide m_controller;
    EchoExpected m_toolEcho;
    EchoExpected m_controllerEcho;
    std::unique_ptr<CCaptureWriter> m_capture;

    // Guards both cutters: a Class 2 command from the controller tells the tool's cutter what the
    // interface answers, and its frame is captured before the bytes are passed on, so a request is
    // always in the capture before its answer.
    std::mutex m_framesMutex;
    CFrameCutter m_toolFrames;
    CFrameCutter m_controllerFrames;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_failMutex;
    std::condition_variable m_failChanged;
    std::thread m_fromTool;
    std::thread m_fromController;
};

}  // namespace tarvik
