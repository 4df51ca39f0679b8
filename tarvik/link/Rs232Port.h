#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/RuntimeClass.h"
#include "platform/SerialDevice.h"
#include "tarvik/link/KeepAlive.h"
#include "tarvik/link/LineOptions.h"
#include "tarvik/link/Port.h"
#include "tarvik/link/Rs232Settings.h"

namespace tarvik {

class CRs232Callback;

// The port on a serial line. The line itself is one process-wide state shared by every port object:
// each port holds one share of it from its construction until its first Disconnect (or its
// destruction), and the line closes when the last share goes. Received bytes are cut into frames by
// the completeness test of the protocol; every write is followed by reading back its echo, which the
// single-wire line (or the bus interface) returns.
//
// Threads: the session thread runs the port; the window thread may write a test message through it
// (Lock, WriteRaw, Unlock) at the same time. The shared line state is guarded by a lock of its own,
// and each operation holds the device it started with, so a device that fails and is closed by one
// thread is never released under another; writes are whole (one at a time through the staging
// buffer). The named mutex of Lock stays the lock between exchanges, also across processes.
class CRs232Port : public CPort {
    DECLARE_DYNCREATE(CRs232Port)

public:
    static constexpr int kBufferSize = kFrameBufferSize;  // frame, staging and echo buffers
    static constexpr uint32_t kLockWaitMs = 300000;
    static constexpr uint32_t kEchoWaitMs = 1000;
    // A reception's time-out does not cut off a frame whose bytes are still coming this close apart.
    static constexpr uint32_t kFrameGapMs = 50;
    // A Connect whose line cannot be opened waits this long before it returns, as a handshake with a
    // silent tool would, so the session retrying it does not spin.
    static constexpr uint32_t kOpenRetryPauseMs = 500;

    CRs232Port();
    ~CRs232Port() override;
    CRs232Port(const CRs232Port&) = delete;
    CRs232Port& operator=(const CRs232Port&) = delete;

    // 1 when the named mutex is now held. Callers go on without it after the wait.
    int Lock() override;
    void Unlock() override;
    int Connect() override;
    // Ends the keep-alive loop, then gives up this port's share of the line (closing it with the last).
    void Disconnect() override;
    // The responder's answer: framed and written, with the session's faults when it has any.
    int Send(int address, int dataLength) override;
    int Receive() override;
    uint8_t* GetReceiveData() override;
    uint8_t* GetTransmitData() override;
    int WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) override;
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
    bool HoldsShare() const { return m_holdsShare; }
    const CRs232Settings& Settings() const { return m_settings; }

protected:
    // Takes a share of the line, opens the named mutex and, unless the line is open already, makes a
    // new object of callbackClass the line's completeness test.
    void Initialise(const std::string& mutexName, const std::string& settingsFileName,
                    const platform::CRuntimeClass* callbackClass);
    uint8_t* FrameBuffer() { return m_frameBuffer.data(); }
    // Open for a connection attempt; when the line cannot be opened, waits kOpenRetryPauseMs first.
    int OpenForConnect();
    // What the keep-alive loop sends and when; set in the protocol port's constructor.
    void SetKeepAlive(CKeepAlive::Exchange exchange) { m_keepAlive.SetExchange(std::move(exchange)); }
    // Ends the keep-alive loop and waits for its thread (one exchange at most). The most-derived
    // port calls it in its destructor: the loop calls this port's virtual functions.
    void StopKeepAlive() { m_keepAlive.Stop(); }

    // Set to the shared open flag by Open, cleared by Disconnect; the keep-alive loop runs while set.
    std::atomic<int> m_lineOpened{0};
    // Nonzero for the bus interface: its answer to a write is 7 bytes after a command starting with
    // 'X', otherwise the write's length plus 2.
    int m_interfaceEcho = 0;
    std::unique_ptr<platform::NamedMutex> m_mutex;
    std::string m_mutexName;
    std::string m_settingsFileName;
    CRs232Settings m_settings;

private:
    // Send with the faults due on this answer applied; each one that changes the answer is logged.
    int SendWithFaults(int address, int dataLength, int timeoutMs, CAnswerFaults& faults);
    void RememberRequestService(unsigned frameLength);
    uint16_t EchoLength(const uint8_t* bytes, uint16_t length) const;
    bool WriteStaged(const uint8_t* bytes, uint16_t length, int timeoutMs);
    void Report(const uint8_t* bytes, unsigned count, bool received) const;
    // Drops the first bytes of the frame buffer (reporting them) and moves the rest to its start.
    void DropFront(unsigned* first, unsigned* count);

    bool m_holdsShare = false;
    const platform::CRuntimeClass* m_callbackClass = nullptr;
    // The frame being received and, later, the frame being sent.
    std::array<uint8_t, kBufferSize> m_frameBuffer{};
    // Bytes that came after the last complete frame; they go in front of the next reception. At
    // most one frame buffer's worth.
    std::mutex m_pendingMutex;
    std::vector<uint8_t> m_pending;
    LineOptions m_lineOptions;
    // The first data byte of the last request received, for faults that answer one service.
    std::optional<uint8_t> m_requestService;
    // Last, so that it goes first should a port leave it running.
    CKeepAlive m_keepAlive{*this};
};

}  // namespace tarvik
