#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"
#include "tarvik/link/LineOptions.h"

namespace link_test {

using Bytes = std::vector<uint8_t>;

// The far side of a scripted line, shared by the test and the device the port owns: bytes arrive at
// scripted times, every write is recorded and comes back as its echo (as the single-wire line returns
// it), and a scripted tool may answer each write.
class ScriptedLine {
public:
    // Bytes that arrive afterMs from now.
    void Feed(const Bytes& bytes, uint32_t afterMs = 0);
    // How many bytes of each write come back as its echo; -1 for all of them.
    void SetEchoBytes(int count);
    // The tool: its answer to a write (empty for none), arriving toolDelayMs after the write; with a
    // byte spacing, each further byte of it byteSpacingMs after the one before, as a slow line brings them.
    void SetTool(std::function<Bytes(const Bytes& written)> tool, uint32_t toolDelayMs = 5,
                 uint32_t byteSpacingMs = 0);
    // From now on every call fails, as a pulled-out adapter does.
    void Fail();
    void SetConfigureResult(bool ok);

    std::vector<Bytes> Writes();
    size_t BytesWaiting();  // arrived and not yet read
    int WaitCalls();
    int Purges();
    platform::LineSettings Configured();
    bool Dtr();
    bool Rts();

private:
    friend class ScriptedSerialDevice;
    struct Arrival {
        uint32_t due;
        Bytes bytes;
    };
    void ScheduleLocked(const Bytes& bytes, uint32_t afterMs);
    void MoveDueLocked();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_input;
    std::vector<Arrival> m_scheduled;
    std::vector<Bytes> m_writes;
    int m_echoBytes = -1;
    std::function<Bytes(const Bytes&)> m_tool;
    uint32_t m_toolDelayMs = 5;
    uint32_t m_byteSpacingMs = 0;
    bool m_failed = false;
    bool m_configureResult = true;
    platform::LineSettings m_configured;
    bool m_dtr = false;
    bool m_rts = false;
    int m_purges = 0;
    int m_waitCalls = 0;
};

class ScriptedSerialDevice : public platform::SerialDevice {
public:
    explicit ScriptedSerialDevice(std::shared_ptr<ScriptedLine> line) : m_line(std::move(line)) {}

    bool Configure(const platform::LineSettings& settings) override;
    bool SetDtr(bool high) override;
    bool SetRts(bool high) override;
    bool Purge() override;
    int BytesWaiting() override;
    int Read(uint8_t* buffer, int maxBytes) override;
    bool Write(const uint8_t* bytes, int length, uint32_t timeoutMs) override;
    bool WaitForInput(uint32_t timeoutMs) override;
    bool Failed() const override;
    uint32_t ReadBackBaud() override;

private:
    std::shared_ptr<ScriptedLine> m_line;
};

// The device opener of a port's line options: each opening gets a device on the current scripted
// line, or fails with the given reason. It outlives every port given its opener.
class ScriptedOpener {
public:
    ScriptedOpener();

    tarvik::DeviceOpener Opener();

    std::shared_ptr<ScriptedLine> Line() { return m_line; }
    // Later openings get a fresh line (a new device, as after re-plugging an adapter).
    std::shared_ptr<ScriptedLine> NewLine();
    void FailWith(const std::string& reason);  // empty: open again
    std::vector<std::string> Names();          // the line names asked for, in order
    std::vector<platform::Echo> Echoes();

private:
    std::mutex m_mutex;
    std::shared_ptr<ScriptedLine> m_line;
    std::string m_failure;
    std::vector<std::string> m_names;
    std::vector<platform::Echo> m_echoes;
};

}  // namespace link_test
