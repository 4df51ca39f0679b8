#include "tarvik/link/Rs232Port.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/ProgramDirectory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CRs232Port)

namespace {

constexpr char kConfigureRefused[] = "the line settings were refused";
constexpr char kOpenRefused[] = "the device cannot be opened";
constexpr char kVirtualLinePrefix[] = "pty:";

// The one serial line of the process, shared by every port object. Only the share count and the
// last receive time outlive a closing of the line.
struct SharedLine {
    std::atomic<uint32_t> lastReceiveTime{0};
    std::atomic<int> shareCount{0};
    std::atomic<int> open{0};
    std::unique_ptr<platform::SerialDevice> device;
    std::unique_ptr<CRs232Callback> completenessTest;
    std::array<uint8_t, CRs232Port::kBufferSize> staging{};
    std::string portName;  // "Com2"
    std::string lineName;  // where it leads: a device path or "pty:LINK"
    // The last failure to open reported to the log, so a retried failure is reported once.
    std::string lastOpenFailure;
};

SharedLine& Line() {
    static SharedLine line;
    return line;
}

// Options of the process for the next opening of the line.
struct LineOptions {
    std::mutex mutex;
    std::string lineOverride;
    std::string settingsSection;
    platform::Echo echo = platform::Echo::Self;
    CRs232Port::DeviceOpener opener;
};

LineOptions& Options() {
    static LineOptions options;
    return options;
}

std::unique_ptr<CRs232Callback> CreateCompletenessTest(const platform::CRuntimeClass* runtimeClass) {
    if (runtimeClass == nullptr) {
        return nullptr;
    }
    platform::CObject* object = runtimeClass->CreateObject();
    auto* test = dynamic_cast<CRs232Callback*>(object);
    if (test == nullptr) {
        delete object;
    }
    return std::unique_ptr<CRs232Callback>(test);
}

platform::LineSettings ToLineSettings(const CRs232Settings& settings) {
    platform::LineSettings line;
    line.baud = settings.m_baudRate > 0 ? static_cast<uint32_t>(settings.m_baudRate) : 0;
    // A byte size the driver cannot take is passed so that it refuses it, not cut to one it takes.
    line.byteSize = settings.m_byteSize <= 0xFF ? static_cast<uint8_t>(settings.m_byteSize) : 0;
    switch (settings.m_parityIndex) {
        case 1:
            line.parity = platform::Parity::Even;
            break;
        case 2:
            line.parity = platform::Parity::Odd;
            break;
        case 3:
            line.parity = platform::Parity::Mark;
            break;
        case 4:
            line.parity = platform::Parity::Space;
            break;
        default:
            line.parity = platform::Parity::None;
            break;
    }
    switch (settings.m_stopBits) {
        case 15:
            line.stopBits = platform::StopBits::OneAndHalf;
            break;
        case 2:
            line.stopBits = platform::StopBits::Two;
            break;
        default:
            line.stopBits = platform::StopBits::One;
            break;
    }
    return line;
}

void ReportOpenFailure(const std::string& portName, const std::string& lineName, const std::string& reason) {
    const std::string text = "Cannot open " + portName + " (" + lineName + "): " + reason;
    SharedLine& line = Line();
    if (text != line.lastOpenFailure) {
        line.lastOpenFailure = text;
        LogLine(text);
    }
}

// The line that opened, and for a virtual line the path a tool opens as its serial port.
std::string OpenedLineText(const std::string& portName, const std::string& lineName) {
    std::string text = "Line " + portName + " on " + lineName;
    if (lineName.rfind(kVirtualLinePrefix, 0) == 0) {
        text += " (tools open " + lineName.substr(sizeof kVirtualLinePrefix - 1) + ")";
    }
    return text;
}

uint32_t Remaining(uint32_t start, int timeoutMs) {
    const uint32_t elapsed = platform::TickCount() - start;
    const auto timeout = static_cast<uint32_t>(std::max(timeoutMs, 0));
    return elapsed >= timeout ? 0 : timeout - elapsed;
}

}  // namespace

void CRs232Port::SetLineOverride(const std::string& line) {
    LineOptions& options = Options();
    std::lock_guard<std::mutex> guard(options.mutex);
    options.lineOverride = line;
}

void CRs232Port::SetEcho(platform::Echo echo) {
    LineOptions& options = Options();
    std::lock_guard<std::mutex> guard(options.mutex);
    options.echo = echo;
}

void CRs232Port::SetDeviceOpener(DeviceOpener opener) {
    LineOptions& options = Options();
    std::lock_guard<std::mutex> guard(options.mutex);
    options.opener = std::move(opener);
}

void CRs232Port::SetSettingsSection(const std::string& section) {
    LineOptions& options = Options();
    std::lock_guard<std::mutex> guard(options.mutex);
    options.settingsSection = section;
}

bool CRs232Port::IsLineOpen() {
    return Line().open.load() != 0;
}

int CRs232Port::ShareCount() {
    return Line().shareCount.load();
}

uint32_t CRs232Port::LastReceiveTime() {
    return Line().lastReceiveTime.load();
}

void CRs232Port::SetLastReceiveTime(uint32_t tick) {
    Line().lastReceiveTime.store(tick);
}

CRs232Port::CRs232Port() = default;

CRs232Port::~CRs232Port() {
    m_mutex.reset();
    if (m_holdsShare) {
        CRs232Port::Disconnect();
    }
}

void CRs232Port::Initialise(const std::string& mutexName, const std::string& settingsFileName,
                            const platform::CRuntimeClass* callbackClass) {
    SharedLine& line = Line();
    if (line.open.load() == 0) {
        // A test made for an earlier port is no longer used.
        line.completenessTest = CreateCompletenessTest(callbackClass);
    }
    m_mutex = platform::NamedMutex::Open(mutexName);
    m_settingsFileName = settingsFileName;
    m_callbackClass = callbackClass;
    if (!m_holdsShare) {
        line.shareCount.fetch_add(1);
        m_holdsShare = true;
    }
}

int CRs232Port::Lock() {
    if (!m_mutex) {
        return 0;
    }
    return m_mutex->Lock(kLockWaitMs) ? 1 : 0;
}

void CRs232Port::Unlock() {
    if (m_mutex) {
        m_mutex->Unlock();
    }
}

int CRs232Port::Open() {
    SharedLine& line = Line();
    if (!line.device) {
        const std::string settingsPath = platform::SettingsFilePath(m_settingsFileName);
        std::string lineOverride;
        std::string settingsSection;
        platform::Echo echo;
        DeviceOpener opener;
        {
            LineOptions& options = Options();
            std::lock_guard<std::mutex> guard(options.mutex);
            lineOverride = options.lineOverride;
            settingsSection = options.settingsSection;
            echo = options.echo;
            opener = options.opener;
        }
        m_settings.Load(settingsPath, settingsSection);
        const std::string portName = m_settings.PortName();
        const std::string lineName = platform::ResolveLineName(portName, settingsPath, lineOverride);
        std::string error;
        std::unique_ptr<platform::SerialDevice> device =
            opener ? opener(lineName, echo, &error) : platform::OpenSerialDevice(lineName, echo, &error);
        if (!device) {
            ReportOpenFailure(portName, lineName, error.empty() ? kOpenRefused : error);
            m_lineOpened.store(0);
            return 0;
        }
        device->Purge();
        if (!device->Configure(ToLineSettings(m_settings))) {
            // The device is closed again, so the next attempt opens it afresh.
            ReportOpenFailure(portName, lineName, kConfigureRefused);
            m_lineOpened.store(0);
            return 0;
        }
        line.device = std::move(device);
        line.portName = portName;
        line.lineName = lineName;
        line.staging.fill(0);
        if (!line.completenessTest) {
            // A line that failed and closed under a session lost its test with it.
            line.completenessTest = CreateCompletenessTest(m_callbackClass);
        }
        line.open.store(1);
        // The modem lines are driven only here; a virtual line takes them as no-ops.
        line.device->SetDtr(m_settings.m_dtrHighAtStartup != 0);
        line.device->SetRts(true);
        line.lastOpenFailure.clear();
        LogLine(OpenedLineText(portName, lineName));
    }
    m_lineOpened.store(line.open.load());
    return line.open.load();
}

int CRs232Port::OpenForConnect() {
    if (Open() != 0) {
        return 1;
    }
    platform::SleepMs(kOpenRetryPauseMs);
    return 0;
}

void CRs232Port::Close() {
    SharedLine& line = Line();
    line.open.store(0);
    if (line.device) {
        line.device->Purge();
        line.device.reset();
    }
    line.completenessTest.reset();
    line.staging.fill(0);
    line.portName.clear();
    line.lineName.clear();
}

void CRs232Port::LineFailed() {
    SharedLine& line = Line();
    LogLine("Line " + line.portName + " (" + line.lineName +
            ") failed; it is opened again at the next connection");
    Close();
}

int CRs232Port::Connect() {
    return OpenForConnect();
}

void CRs232Port::Disconnect() {
    m_lineOpened.store(0);
    if (!m_holdsShare) {
        return;
    }
    m_holdsShare = false;
    SharedLine& line = Line();
    if (line.shareCount.fetch_sub(1) == 1 && line.device) {
        Close();
    }
}

void CRs232Port::PurgeLine() {
    SharedLine& line = Line();
    if (line.device) {
        line.device->Purge();
    }
}

uint8_t* CRs232Port::GetReceiveData() {
    return m_frameBuffer.data();
}

uint8_t* CRs232Port::GetTransmitData() {
    return m_frameBuffer.data();
}

uint16_t CRs232Port::BuildFrame(int /*address*/, int dataLength) {
    return static_cast<uint16_t>(dataLength);
}

void CRs232Port::Report(const uint8_t* bytes, unsigned count, bool received) const {
    if (m_monitor.load() == 0) {
        return;
    }
    const auto limit = static_cast<uint16_t>(std::clamp(m_monitorLimit, 0, 0xFFFF));
    LogBytes(bytes, static_cast<uint16_t>(std::min(count, 0xFFFFu)), received, limit);
}

uint16_t CRs232Port::EchoLength(const uint8_t* bytes, uint16_t length) const {
    if (m_interfaceEcho == 0) {
        return length;
    }
    if (length > 0 && bytes[0] == 'X') {
        return 7;
    }
    return static_cast<uint16_t>(length + 2);
}

bool CRs232Port::WriteStaged(const uint8_t* bytes, uint16_t length, int timeoutMs) {
    SharedLine& line = Line();
    if (!line.device) {
        return false;
    }
    std::memcpy(line.staging.data(), bytes, length);
    const auto timeout = static_cast<uint32_t>(std::max(timeoutMs, 0));
    if (line.device->Write(line.staging.data(), length, timeout)) {
        return true;
    }
    if (line.device->Failed()) {
        LineFailed();
    }
    return false;
}

int CRs232Port::Send(int address, int dataLength) {
    return SendWithTimeout(address, dataLength, m_defaultTimeoutMs);
}

int CRs232Port::SendWithTimeout(int address, int dataLength, int timeoutMs) {
    const uint16_t frameLength = BuildFrame(address, dataLength);
    // A frame the link refused to build (length 0) or one larger than the buffers is not written.
    if (frameLength == 0 || frameLength > kBufferSize) {
        return 0;
    }
    Report(m_frameBuffer.data(), frameLength, false);
    if (!WriteStaged(m_frameBuffer.data(), frameLength, timeoutMs)) {
        return 0;
    }
    const uint16_t echoLength = EchoLength(m_frameBuffer.data(), frameLength);
    ReadEcho(echoLength);
    return echoLength;
}

int CRs232Port::WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) {
    const auto count = static_cast<uint16_t>(length);
    if (count > kBufferSize || (bytes == nullptr && count > 0)) {
        return 0;
    }
    Report(bytes, count, false);
    if (!WriteStaged(bytes, count, timeoutMs)) {
        return 0;
    }
    uint16_t expected = EchoLength(bytes, count);
    if (static_cast<uint16_t>(echoLength) != 0) {
        expected = static_cast<uint16_t>(echoLength);
    }
    ReadEcho(expected);
    return expected;
}

void CRs232Port::ReadEcho(uint16_t count) {
    SharedLine& line = Line();
    std::array<uint8_t, kBufferSize> scratch;
    // The echo cannot be longer than a write plus the interface's two bytes; more than the scratch
    // buffer holds is left in the queue.
    const unsigned wanted = std::min<unsigned>(count, kBufferSize);
    unsigned got = 0;
    const uint32_t start = platform::TickCount();
    while (line.device) {
        if (got < wanted) {
            const int waiting = line.device->BytesWaiting();
            const int read = waiting > 0
                                 ? line.device->Read(scratch.data() + got,
                                                     std::min<int>(waiting, static_cast<int>(wanted - got)))
                                 : 0;
            if (waiting < 0 || read < 0) {
                LineFailed();
                break;
            }
            if (read > 0) {
                line.lastReceiveTime.store(platform::TickCount());
                got += static_cast<unsigned>(read);
            }
            if (got == wanted && wanted > 0) {
                break;
            }
        }
        const uint32_t remaining = Remaining(start, kEchoWaitMs);
        if (remaining == 0) {
            break;
        }
        if (got >= wanted) {
            platform::SleepMs(remaining);  // an echo of no bytes still waits the full time
        } else {
            line.device->WaitForInput(remaining);
        }
    }
    Report(scratch.data(), got, true);
}

int CRs232Port::Receive() {
    return ReceiveWithTimeout(m_defaultTimeoutMs);
}

int CRs232Port::ReceiveWithTimeout(int timeoutMs) {
    SharedLine& line = Line();
    const uint32_t start = platform::TickCount();
    unsigned count = 0;
    if (!m_pending.empty()) {
        count = static_cast<unsigned>(std::min<size_t>(m_pending.size(), kBufferSize));
        std::memcpy(m_frameBuffer.data(), m_pending.data(), count);
        m_pending.clear();
    } else {
        std::fill_n(m_frameBuffer.begin(), 4, 0);
    }
    while (line.device) {
        const int waiting = line.device->BytesWaiting();
        int read = 0;
        if (waiting > 0 && count < kBufferSize) {
            read = line.device->Read(m_frameBuffer.data() + count,
                                     std::min<int>(waiting, static_cast<int>(kBufferSize - count)));
        }
        if (waiting < 0 || read < 0) {
            LineFailed();
            break;
        }
        if (read > 0) {
            line.lastReceiveTime.store(platform::TickCount());
            count += static_cast<unsigned>(read);
        }
        if (count > 0 && line.completenessTest) {
            // Bytes in front of a frame that belong to none go first; what follows them moves down.
            const unsigned noise =
                std::min(line.completenessTest->LeadingNoise(m_frameBuffer.data(), count), count);
            if (noise > 0) {
                std::memmove(m_frameBuffer.data(), m_frameBuffer.data() + noise, count - noise);
                count -= noise;
            }
        }
        if (count > 0 && line.completenessTest) {
            const unsigned length = line.completenessTest->IsComplete(m_frameBuffer.data(), count);
            if (length > 0 && length <= count) {
                Report(m_frameBuffer.data(), length, true);
                m_pending.assign(m_frameBuffer.begin() + length, m_frameBuffer.begin() + count);
                return static_cast<int>(length);
            }
        }
        const uint32_t remaining = Remaining(start, timeoutMs);
        if (remaining == 0) {
            break;
        }
        if (count >= kBufferSize) {
            // A full buffer without a frame in it: nothing can complete; the bytes go at the time-out.
            platform::SleepMs(remaining);
        } else {
            line.device->WaitForInput(remaining);
        }
    }
    if (count > 0) {
        Report(m_frameBuffer.data(), count, true);
    }
    m_pending.clear();
    // A closed line is waited on like a silent one, so a caller that keeps receiving does not spin.
    if (const uint32_t remaining = Remaining(start, timeoutMs); remaining > 0) {
        platform::SleepMs(remaining);
    }
    return 0;
}

int CRs232Port::WaitForByte(uint8_t value, int timeoutMs) {
    SharedLine& line = Line();
    const uint32_t start = platform::TickCount();
    while (line.device) {
        const int waiting = line.device->BytesWaiting();
        uint8_t byte = 0;
        const int read = waiting > 0 ? line.device->Read(&byte, 1) : 0;
        if (waiting < 0 || read < 0) {
            LineFailed();
            break;
        }
        if (read == 1) {
            Report(&byte, 1, true);
            if (byte == value) {
                return 1;
            }
        }
        const uint32_t remaining = Remaining(start, timeoutMs);
        if (remaining == 0) {
            return 0;
        }
        if (read == 0) {
            line.device->WaitForInput(remaining);
        }
    }
    if (const uint32_t remaining = Remaining(start, timeoutMs); remaining > 0) {
        platform::SleepMs(remaining);
    }
    return 0;
}

}  // namespace tarvik
