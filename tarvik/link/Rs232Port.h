#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RuntimeClass.h"
#include "platform/SerialDevice.h"
#include "tarvik/link/AnswerFaults.h"
#include "tarvik/link/FrameAssembler.h"
#include "tarvik/link/KeepAlive.h"
#include "tarvik/link/LineMonitor.h"
#include "tarvik/link/LineOptions.h"
#include "tarvik/link/Port.h"
#include "tarvik/link/Rs232Settings.h"
#include "tarvik/link/SharedLine.h"

namespace tarvik {

class CRs232Callback;

// The port on a serial line. The line itself is one process-wide state shared by every port object
// (CSharedLine): each port holds one share of it from its construction until its first Disconnect
// (or its destruction). Received bytes are cut into frames by the completeness test of the protocol
// (CFrameAssembler); every write is followed by reading back its echo, which the single-wire line
// (or the bus interface) returns, and both are told to the monitor (CLineMonitor).
//
// Threads: the session thread runs the port; the window thread may write a test message through it
// (Lock, WriteRaw, Unlock) at the same time. Each operation holds the device it started with, so a
// device that fails and is closed by one thread is never released under another; writes are whole.
// The named mutex of Lock stays the lock between exchanges, also across processes.
class CRs232Port : public CPort {
    DECLARE_DYNCREATE(CRs232Port)

public:
    static constexpr int kBufferSize = kFrameBufferSize;  // frame, staging and echo buffers
    static constexpr uint32_t kLockWaitMs = 300000;
    static constexpr uint32_t kEchoWaitMs = 1000;
    // A reception's time-out does not cut off a frame whose bytes are still coming this close apart.
    static constexpr uint32_t kFrameGapMs = 50;
    // The longest a wait of the port goes without looking for a stop request.
    static constexpr uint32_t kStopSliceMs = 20;
    // A Connect whose line cannot be opened waits this long before it returns, as a handshake with a
    // silent tool would, so the session retrying it does not spin.
    static constexpr uint32_t kOpenRetryPauseMs = 500;

    CRs232Port();
    ~CRs232Port() override;
    CRs232Port(const CRs232Port&) = delete;
    CRs232Port& operator=(const CRs232Port&) = delete;

    // 1 when the named mutex is now held. Callers go on without it after the wait.
    int Lock() override;
    int LockWithin(uint32_t timeoutMs) override;
    void Unlock() override;
    int Connect() override;
    // Ends the keep-alive loop, then gives up this port's share of the line (closing it with the last).
    void Disconnect() override;
    // Framed and written as it stands: handshakes, set-up commands, keep-alive exchanges.
    int Send(int address, int dataLength) override;
    // The responder's answer: framed and written, with the faults of the session due on it.
    int SendAnswer(int dataLength, uint8_t requestService) override;
    int Receive() override;
    uint8_t* GetReceiveData() override;
    uint8_t* GetTransmitData() override;
    // The whole frame the last Receive gave, from its first byte (header and checksum included).
    const uint8_t* ReceivedFrame() const { return m_frameBuffer.data(); }
    int WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) override;
    bool InputWaiting() override;
    // Puts the link's header and checksum around the dataLength bytes in the frame buffer; the frame
    // length, or 0 when it cannot be framed. The plain serial port sends the buffer unchanged.
    virtual uint16_t BuildFrame(int address, int dataLength);
    // Starts the keep-alive loop of a protocol port that has one (SetKeepAlive); the plain serial
    // port has none and starts nothing.
    void StartKeepAlive() override;
    bool KeepAliveRunning() const { return m_keepAlive.Running(); }

    // Opens and configures the line unless it is open already; the shared open flag.
    int Open();
    // Shuts the line down and resets the shared line state (the share count and last receive time stay).
    void Close();
    // Frames and writes the data, then reads back its echo; the echo length, or 0 when nothing was written.
    int SendWithTimeout(int address, int dataLength, int timeoutMs);
    // One complete frame within timeoutMs: its length, or 0.
    int ReceiveWithTimeout(int timeoutMs);
    // Reads count echo bytes and drops them, waiting at most kEchoWaitMs for them.
    void ReadEcho(uint16_t count);
    // Consumes bytes until one equals value: 1 when found, 0 at the time-out.
    int WaitForByte(uint8_t value, int timeoutMs);
    // Drops what is waiting in both directions.
    void PurgeLine();

    // The shared line.
    static bool IsLineOpen();
    static int ShareCount();
    static uint32_t LastReceiveTime();
    static void SetLastReceiveTime(uint32_t tick);

    // How this port opens the line (its override, echo, settings section and opener); taken when
    // this port is the one that opens it. Set before the port is used, on the thread that made it.
    // The lock of a virtual or TCP line is named after that line: such a line belongs to one
    // emulator, and emulators on different lines of one machine must not wait for each other's
    // exchanges. A serial device keeps the shared name, which other programs on its port take too.
    void SetLineOptions(LineOptions options);
    const LineOptions& GetLineOptions() const { return m_lineOptions; }

    int LineOpenedByThisPort() const { return m_lineOpened.load(); }
    const CRs232Settings& Settings() const { return m_line.Settings(); }

protected:
    // Takes a share of the line, names its lock (opened with the line options) and, unless the line
    // is open already, makes a new object of callbackClass the line's completeness test.
    void Initialise(const std::string& mutexName, const platform::CRuntimeClass* callbackClass);
    uint8_t* FrameBuffer() { return m_frameBuffer.data(); }
    // Open for a connection attempt; when the line cannot be opened, waits kOpenRetryPauseMs first.
    int OpenForConnect();
    // The data bytes the keep-alive loop sends after CKeepAlive::kIdleMs of silence; set in the
    // protocol port's constructor.
    void SetKeepAlive(std::vector<uint8_t> request) {
        m_keepAlive.SetExchange({CKeepAlive::kIdleMs, CKeepAlive::kPassMs, std::move(request)});
    }
    // Ends the keep-alive loop and waits for its thread (one exchange at most). The most-derived
    // port calls it in its destructor: the loop calls this port's virtual functions.
    void StopKeepAlive() { m_keepAlive.Stop(); }
    // A frame on the line, to the line options' frame tap (a capture). Receive and the writes tell
    // it of theirs; a handshake the port reads byte by byte tells it of its own.
    void Tap(bool fromTool, const uint8_t* bytes, unsigned count) const;

    // Set to the shared open flag by Open, cleared by Disconnect; the keep-alive loop runs while set.
    std::atomic<int> m_lineOpened{0};
    // What the line returns for a write: the bus interface answers with its own lengths.
    EchoKind m_echoKind = EchoKind::Plain;

private:
    // Frames and writes the data with the faults of the plan (none: as it stands), each one that
    // changes the answer logged; then reads back the echo. The echo length, or 0 when nothing went out.
    int SendFrame(int address, int dataLength, int timeoutMs, const AnswerFaultPlan& plan);
    bool WriteStaged(const uint8_t* bytes, uint16_t length, int timeoutMs);
    // Drops the bytes in front of the assembler's candidate frame, reporting them.
    void DropFront();
    // Drops what the assembler holds when the line says a tool has left since it was read.
    void ForgetDepartedTool(const platform::SerialDevice& device);
    // Wait for input on the device, or only for time, as WaitForInput and SleepMs do, but never
    // longer than kStopSliceMs past a stop request.
    void WaitForInputUnlessStopped(platform::SerialDevice& device, uint32_t ms) const;
    void SleepUnlessStopped(uint32_t ms) const;

    CSharedLine m_line;
    // The frame being received and, later, the frame being sent.
    std::array<uint8_t, kBufferSize> m_frameBuffer{};
    // The bytes received and not yet handed out as a frame: what came after the last complete frame
    // goes in front of the next reception. Used by the one thread receiving at a time.
    CFrameAssembler m_assembler;
    // The line's count of departed tools when the assembler's bytes were read, and when the last
    // of them came.
    uint32_t m_toolsGone = 0;
    uint32_t m_lastArrival = 0;
    LineOptions m_lineOptions;
    CLineMonitor m_monitorOut{m_monitor, m_monitorLimit, m_lineOptions};
    // Last, so that it goes first should a port leave it running.
    CKeepAlive m_keepAlive{*this};
};

}  // namespace tarvik
