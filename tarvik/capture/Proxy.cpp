/*
 * Relays bytes between two serial lines with one thread a direction, recording frames on the way.
 * Pump reads its line, DropEcho takes out what the line merely returned, and Pass captures the
 * rest before writing it to the other line. The threads share the cutters under m_framesMutex, the
 * expected echo of a line under that echo's own mutex, and the m_stop and m_failed flags, either
 * of which ends both loops. Stop joins the threads before it expires the cutters and closes the
 * capture, so no pump can record after that.
 */
#include "tarvik/capture/Proxy.h"

#include <array>
#include <chrono>
#include <utility>

#include "platform/Clock.h"
#include "tarvik/IoLog.h"

namespace tarvik {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr uint32_t kWriteTimeoutMs = 1000;

}  // namespace

CProxy::CProxy(Protocol protocol, ProxySide tool, ProxySide controller,
               std::unique_ptr<CCaptureWriter> capture)
    : m_protocol(protocol),
      m_tool(std::move(tool)),
      m_controller(std::move(controller)),
      m_capture(std::move(capture)),
      m_toolFrames(protocol, CaptureDirection::FromTool),
      m_controllerFrames(protocol, CaptureDirection::FromEmulator) {}

CProxy::~CProxy() {
    Stop();
}

void CProxy::Start() {
    m_fromTool = std::thread([this] { Pump(m_tool, m_controller, CaptureDirection::FromTool); });
    m_fromController = std::thread([this] { Pump(m_controller, m_tool, CaptureDirection::FromEmulator); });
}

// The destructor calls this again after an explicit Stop, and it may run without Start: a thread
// that is not joinable is skipped.
void CProxy::Stop() {
    m_stop.store(true);
    if (m_fromTool.joinable()) {
        m_fromTool.join();
    }
    if (m_fromController.joinable()) {
        m_fromController.join();
    }
    if (m_capture) {
        ExpireFrames(CaptureDirection::FromTool);
        ExpireFrames(CaptureDirection::FromEmulator);
        m_capture->Close();
    }
}

bool CProxy::WaitForFailure(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_failMutex);
    // The predicate is tested before the wait, so a failure that came earlier returns true at
    // once.
    return m_failChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_failed.load(); });
}

void CProxy::SideFailed(const ProxySide& side, const std::string& what) {
    LogLine("proxy: " + side.name + " " + what);
    {
        // Set under the mutex so the change cannot fall between a waiter's test and its sleep,
        // where the notification would be lost and the waiter would sleep out its timeout.
        std::lock_guard<std::mutex> guard(m_failMutex);
        m_failed.store(true);
    }
    m_failChanged.notify_all();
}

size_t CProxy::DropEcho(ProxySide& side, EchoExpected& echo, uint8_t* bytes, size_t count) {
    if (!side.echoes) {
        return count;
    }
    std::lock_guard<std::mutex> guard(echo.mutex);
    // Kept bytes are moved to the front of the same buffer: with 10 20 expected and 10 20 30
    // arriving, bytes[0] becomes 30 and the result is 1.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!echo.bytes.empty() && echo.bytes.front() == bytes[i]) {
            echo.bytes.pop_front();
            continue;
        }
        // A byte that is not the echo: the far end is talking, and what was still expected of the
        // echo did not come back.
        echo.bytes.clear();
        bytes[kept++] = bytes[i];
    }
    return kept;
}

void CProxy::CaptureFrames(CaptureDirection direction, const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> guard(m_framesMutex);
    for (const CFrameCutter::Bytes& frame : Cutter(direction).Take(bytes, count)) {
        if (m_capture) {
            m_capture->Record(direction, frame.data(), frame.size());
        }
        // The bus interface answers each of the emulator's commands on the tool's side.
        if (m_protocol == kProtocolClass2 && direction == CaptureDirection::FromEmulator) {
            // "C1" with its carriage return makes the tool's cutter pass over 1 byte, an "XB"
            // command 7. Pass writes the command only after this, so the count stands before the
            // interface can answer.
            m_toolFrames.ExpectEcho(CFrameCutter::InterfaceEchoLength(frame));
        }
    }
}

void CProxy::ExpireFrames(CaptureDirection direction) {
    std::lock_guard<std::mutex> guard(m_framesMutex);
    const CFrameCutter::Bytes rest = Cutter(direction).Expire();
    if (m_capture && !rest.empty()) {
        m_capture->Record(direction, rest.data(), rest.size());
    }
}

void CProxy::Pass(ProxySide& to, EchoExpected& echo, const uint8_t* bytes, size_t count,
                  CaptureDirection direction) {
    CaptureFrames(direction, bytes, count);
    // Noted before the write: the line can return the first bytes while Write still runs, and the
    // other thread would take them for traffic.
    if (to.echoes) {
        std::lock_guard<std::mutex> guard(echo.mutex);
        echo.bytes.insert(echo.bytes.end(), bytes, bytes + count);
    }
    if (!to.device->Write(bytes, static_cast<int>(count), kWriteTimeoutMs)) {
        SideFailed(to, to.device->Failed() ? "failed: the line closed or broke" : "does not take bytes");
    }
}

void CProxy::Pump(ProxySide& from, ProxySide& to, CaptureDirection direction) {
    EchoExpected& fromEcho = &from == &m_tool ? m_toolEcho : m_controllerEcho;
    EchoExpected& toEcho = &to == &m_tool ? m_toolEcho : m_controllerEcho;
    std::array<uint8_t, kReadChunk> buffer{};
    uint32_t lastArrival = 0;
    bool partial = false;
    while (!m_stop.load() && !m_failed.load()) {
        // With part of a frame held the wait is 50 ms instead of 200, so the gap that ends the
        // frame is noticed soon after it has passed.
        const uint32_t wait = partial ? kFrameGapMs : kWaitMs;
        from.device->WaitForInput(wait);
        const int waiting = from.device->BytesWaiting();
        if (waiting < 0) {
            SideFailed(from, "failed: the line closed or broke");
            break;
        }
        const int read = waiting > 0 ? from.device->Read(buffer.data(), static_cast<int>(buffer.size())) : 0;
        if (read < 0) {
            SideFailed(from, "failed: the line closed or broke");
            break;
        }
        if (read > 0) {
            lastArrival = platform::TickCount();
            const size_t count = DropEcho(from, fromEcho, buffer.data(), static_cast<size_t>(read));
            if (count > 0) {
                Pass(to, toEcho, buffer.data(), count, direction);
            }
        } else if (partial && platform::TickCount() - lastArrival >= kFrameGapMs) {
            ExpireFrames(direction);
        }
        std::lock_guard<std::mutex> guard(m_framesMutex);
        partial = Cutter(direction).HasPartial();
    }
}

}  // namespace tarvik
