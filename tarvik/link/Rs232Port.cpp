#include "tarvik/link/Rs232Port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/ProgramDirectory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/AnswerFaults.h"
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CRs232Port)

namespace {

constexpr char kConfigureRefused[] = "the line settings were refused";
constexpr char kOpenRefused[] = "the device cannot be opened";

using DevicePtr = std::shared_ptr<platform::SerialDevice>;
using TestPtr = std::shared_ptr<CRs232Callback>;

// The one serial line of the process, shared by every port object. Only the share count and the
// last receive time outlive a closing of the line.
//
// `mutex` guards the device, the completeness test and the names. An operation takes the device
// (and test) it works with under that lock and holds them for its length: a Close by another thread
// only lets the line go, and the device itself goes when its last user is done with it. `writeMutex`
// guards the staging buffer, so a write from the window thread and one from the session thread go
// out one after the other, never interleaved. Lock order: `writeMutex` is never held while `mutex`
// is taken.
struct SharedLine {
    std::atomic<uint32_t> lastReceiveTime{0};
    std::atomic<int> shareCount{0};
    std::atomic<int> open{0};

    std::mutex mutex;
    DevicePtr device;
    TestPtr completenessTest;
    std::string portName;  // "Com2"
    std::string lineName;  // where it leads: a device path or "pty:LINK"
    // The last failure to open reported to the log, so a retried failure is reported once.
    std::string lastOpenFailure;

    std::mutex writeMutex;
    std::array<uint8_t, CRs232Port::kBufferSize> staging{};
};

SharedLine& Line() {
    static SharedLine line;
    return line;
}

DevicePtr CurrentDevice() {
    SharedLine& line = Line();
    std::lock_guard<std::mutex> guard(line.mutex);
    return line.device;
}

// Whether the device an operation started with is still the line's: a closed or reopened line
// ends the operation as a closed line would.
bool IsCurrent(const DevicePtr& device) {
    return device && CurrentDevice() == device;
}

TestPtr CreateCompletenessTest(const platform::CRuntimeClass* runtimeClass) {
    if (runtimeClass == nullptr) {
        return nullptr;
    }
    platform::CObject* object = runtimeClass->CreateObject();
    auto* test = dynamic_cast<CRs232Callback*>(object);
    if (test == nullptr) {
        delete object;
    }
    return TestPtr(test);
}

// The line that opened, and where a tool reaches it: the path it opens as its serial port on a
// virtual line, the address it connects to on a TCP line.
std::string OpenedLineText(const std::string& portName, const std::string& lineName,
                           const platform::SerialDevice& device) {
    std::string text = "Line " + portName + " on " + lineName;
    if (platform::IsVirtualLine(lineName)) {
        text += " (tools open " + platform::VirtualLinkPath(lineName) + ")";
    } else if (const std::string address = device.ToolAddress(); !address.empty()) {
        text += " (tools connect to " + address + ")";
    }
    return text;
}

// What a line tells of its own (tools connecting to a TCP line) goes to the log.
void LogLineNotices() {
    static std::once_flag once;
    std::call_once(once,
                   [] { platform::SetLineNoticeHandler([](const std::string& text) { LogLine(text); }); });
}

// Lets the line go: the device is purged and released here (outside the locks), unless another
// operation still holds it, which then releases it when it is done.
void CloseLine(DevicePtr device) {
    SharedLine& line = Line();
    {
        std::lock_guard<std::mutex> guard(line.writeMutex);
        line.staging.fill(0);
    }
    if (device) {
        device->Purge();
    }
}

// The device failed under us (an adapter pulled out): the line is closed, to be opened again by a
// later Connect. Only the device that failed is closed: when another thread saw the failure first
// and the line was opened again since, the new line stays.
void LineFailed(const DevicePtr& failed) {
    SharedLine& line = Line();
    std::string text;
    DevicePtr closed;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        if (!failed || line.device != failed) {
            return;
        }
        text = "Line " + line.portName + " (" + line.lineName +
               ") failed; it is opened again at the next connection";
        line.open.store(0);
        closed = std::move(line.device);
        line.completenessTest.reset();
        line.portName.clear();
        line.lineName.clear();
    }
    LogLine(text);
    CloseLine(std::move(closed));
}

}  // namespace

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
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        if (line.open.load() == 0) {
            // A test made for an earlier port is no longer used.
            line.completenessTest = CreateCompletenessTest(callbackClass);
        }
    }
    // The lock is opened with the line options, once it is known which line it guards.
    m_mutex.reset();
    m_mutexName = mutexName;
    m_settingsFileName = settingsFileName;
    m_callbackClass = callbackClass;
    if (!m_holdsShare) {
        line.shareCount.fetch_add(1);
        m_holdsShare = true;
    }
}

void CRs232Port::SetLineOptions(LineOptions options) {
    m_lineOptions = std::move(options);
    if (m_mutexName.empty()) {
        return;
    }
    const std::string settingsPath = platform::SettingsFilePath(m_settingsFileName);
    CRs232Settings settings;
    settings.Load(settingsPath, m_lineOptions.settingsSection);
    const std::string lineName =
        platform::ResolveLineName(settings.PortName(), settingsPath, m_lineOptions.lineOverride);
    if (platform::IsVirtualLine(lineName) || platform::IsTcpLine(lineName)) {
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, ".%016llx",
                      static_cast<unsigned long long>(std::hash<std::string>{}(lineName)));
        // Nothing but this emulator takes the lock of a line it made: the lock stays in the process.
        m_mutex = platform::NamedMutex::OpenLocal(m_mutexName + suffix);
    } else {
        // A serial device is shared with every program on the machine that opens it.
        m_mutex = platform::NamedMutex::Open(m_mutexName);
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
    std::vector<std::string> logLines;
    int open = 0;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        if (!line.device) {
            LogLineNotices();
            const std::string settingsPath = platform::SettingsFilePath(m_settingsFileName);
            m_settings.Load(settingsPath, m_lineOptions.settingsSection);
            const std::string portName = m_settings.PortName();
            const std::string lineName =
                platform::ResolveLineName(portName, settingsPath, m_lineOptions.lineOverride);
            std::string error;
            std::unique_ptr<platform::SerialDevice> device =
                m_lineOptions.opener ? m_lineOptions.opener(lineName, m_lineOptions.echo, &error)
                                     : platform::OpenSerialDevice(lineName, m_lineOptions.echo, &error);
            std::string failure;
            if (!device) {
                failure = error.empty() ? kOpenRefused : error;
            } else {
                // What waits on a serial device is stale. A virtual line is a pseudo-terminal made
                // just now: whatever waits there a tool wrote after its link appeared, and is kept.
                if (!platform::IsVirtualLine(lineName)) {
                    device->Purge();
                }
                if (!device->Configure(ToLineSettings(m_settings))) {
                    // The device is closed again, so the next attempt opens it afresh.
                    failure = kConfigureRefused;
                    device.reset();
                }
            }
            if (!failure.empty()) {
                const std::string text = "Cannot open " + portName + " (" + lineName + "): " + failure;
                if (text != line.lastOpenFailure) {
                    line.lastOpenFailure = text;
                    logLines.push_back(text);
                }
            } else {
                line.device = std::move(device);
                line.portName = portName;
                line.lineName = lineName;
                if (!line.completenessTest) {
                    // A line that failed and closed under a session lost its test with it.
                    line.completenessTest = CreateCompletenessTest(m_callbackClass);
                }
                line.open.store(1);
                // The modem lines are driven only here; a virtual line takes them as no-ops.
                line.device->SetDtr(m_settings.m_dtrHighAtStartup != 0);
                line.device->SetRts(true);
                line.lastOpenFailure.clear();
                logLines.push_back(OpenedLineText(portName, lineName, *line.device));
            }
        }
        open = line.open.load();
        m_lineOpened.store(open);
    }
    for (const std::string& text : logLines) {
        LogLine(text);
    }
    return open;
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
    DevicePtr closed;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        line.open.store(0);
        closed = std::move(line.device);
        line.completenessTest.reset();
        line.portName.clear();
        line.lineName.clear();
    }
    CloseLine(std::move(closed));
}

int CRs232Port::Connect() {
    return OpenForConnect();
}

void CRs232Port::StartKeepAlive() {
    if (m_keepAlive.HasExchange()) {
        m_keepAlive.Start();
    }
}

void CRs232Port::Disconnect() {
    StopKeepAlive();
    m_lineOpened.store(0);
    if (!m_holdsShare) {
        return;
    }
    m_holdsShare = false;
    if (Line().shareCount.fetch_sub(1) == 1 && CurrentDevice()) {
        Close();
    }
}

void CRs232Port::PurgeLine() {
    if (const DevicePtr device = CurrentDevice()) {
        device->Purge();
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
    const DevicePtr device = CurrentDevice();
    if (!device) {
        return false;
    }
    SharedLine& line = Line();
    const auto timeout = static_cast<uint32_t>(std::max(timeoutMs, 0));
    {
        std::lock_guard<std::mutex> guard(line.writeMutex);
        std::memcpy(line.staging.data(), bytes, length);
        if (device->Write(line.staging.data(), length, timeout)) {
            return true;
        }
    }
    if (device->Failed()) {
        LineFailed(device);
    }
    return false;
}

int CRs232Port::Send(int address, int dataLength) {
    if (m_lineOptions.faults) {
        return SendWithFaults(address, dataLength, m_defaultTimeoutMs, *m_lineOptions.faults);
    }
    return SendWithTimeout(address, dataLength, m_defaultTimeoutMs);
}

int CRs232Port::SendWithFaults(int address, int dataLength, int timeoutMs, CAnswerFaults& faults) {
    const AnswerFaultPlan plan = faults.NextAnswer(m_requestService);
    m_requestService.reset();
    if (plan.drop != nullptr) {
        CAnswerFaults::Fired(*plan.drop, plan.answer);
        return 0;
    }
    if (plan.nrc != nullptr) {
        uint8_t* data = GetTransmitData();
        data[0] = 0x7F;
        data[1] = plan.nrc->service;
        data[2] = plan.nrc->code;
        dataLength = 3;
        CAnswerFaults::Fired(*plan.nrc, plan.answer);
    }
    uint16_t frameLength = BuildFrame(address, dataLength);
    if (frameLength == 0 || frameLength > kBufferSize) {
        return 0;
    }
    uint8_t* frame = m_frameBuffer.data();
    if (plan.checksum != nullptr) {
        // Every link ends its frame with the checksum.
        frame[frameLength - 1] = static_cast<uint8_t>(~frame[frameLength - 1]);
        CAnswerFaults::Fired(*plan.checksum, plan.answer);
    }
    if (plan.truncate != nullptr && plan.truncate->value < frameLength) {
        frameLength = static_cast<uint16_t>(plan.truncate->value);
        CAnswerFaults::Fired(*plan.truncate, plan.answer);
        if (frameLength == 0) {
            return 0;
        }
    }
    if (plan.delay != nullptr) {
        CAnswerFaults::Fired(*plan.delay, plan.answer);
        if (!faults.Wait(plan.delay->value)) {
            return 0;
        }
    }
    uint16_t firstPart = frameLength;
    if (plan.gap != nullptr && frameLength >= 2) {
        firstPart = static_cast<uint16_t>(frameLength / 2);
        CAnswerFaults::Fired(*plan.gap, plan.answer);
    }
    Report(frame, frameLength, false);
    if (!WriteStaged(frame, firstPart, timeoutMs)) {
        return 0;
    }
    if (firstPart < frameLength) {
        if (!faults.Wait(plan.gap->value) ||
            !WriteStaged(frame + firstPart, static_cast<uint16_t>(frameLength - firstPart), timeoutMs)) {
            return 0;
        }
    }
    const uint16_t echoLength = EchoLength(frame, frameLength);
    ReadEcho(echoLength);
    return echoLength;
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
    // The length is checked before it is narrowed: a length of 65,546 is too long, not 10.
    if (length < 0 || length > kBufferSize || (bytes == nullptr && length > 0)) {
        return 0;
    }
    const auto count = static_cast<uint16_t>(length);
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
    const DevicePtr device = CurrentDevice();
    std::array<uint8_t, kBufferSize> scratch;
    // The echo cannot be longer than a write plus the interface's two bytes; more than the scratch
    // buffer holds is left in the queue.
    const unsigned wanted = std::min<unsigned>(count, kBufferSize);
    unsigned got = 0;
    const platform::Deadline deadline(kEchoWaitMs);
    while (IsCurrent(device)) {
        if (got < wanted) {
            const int waiting = device->BytesWaiting();
            const int read = waiting > 0
                                 ? device->Read(scratch.data() + got,
                                                std::min<int>(waiting, static_cast<int>(wanted - got)))
                                 : 0;
            if (waiting < 0 || read < 0) {
                LineFailed(device);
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
        const uint32_t remaining = deadline.Remaining();
        if (remaining == 0) {
            break;
        }
        if (got >= wanted) {
            platform::SleepMs(remaining);  // an echo of no bytes still waits the full time
        } else {
            device->WaitForInput(remaining);
        }
    }
    Report(scratch.data(), got, true);
}

int CRs232Port::Receive() {
    return ReceiveWithTimeout(m_defaultTimeoutMs);
}

void CRs232Port::DropFront(unsigned* first, unsigned* count) {
    if (*first == 0) {
        return;
    }
    // What is dropped is shown as a reception that came to nothing.
    Report(m_frameBuffer.data(), *first, true);
    std::memmove(m_frameBuffer.data(), m_frameBuffer.data() + *first, *count - *first);
    *count -= *first;
    *first = 0;
}

int CRs232Port::ReceiveWithTimeout(int timeoutMs) {
    SharedLine& line = Line();
    const platform::Deadline deadline = platform::Deadline::After(timeoutMs);
    // A frame still arriving when the time-out comes is not cut in two: while its bytes keep coming
    // less than kFrameGapMs apart it is given up to one more time-out to end. A tool that writes a
    // request byte by byte, each after its echo, may be in the middle of one at any moment.
    const platform::Deadline overtime = platform::Deadline::After(timeoutMs > 0 ? 2 * timeoutMs : 0);
    bool arrived = false;
    uint32_t lastArrival = 0;
    DevicePtr device;
    TestPtr test;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        device = line.device;
        test = line.completenessTest;
    }
    unsigned count = 0;
    // Where the next frame may begin: the bytes before it can never begin one. They stay in the
    // buffer, so that a reception that comes to nothing reports all it read, until a frame
    // completes behind them or the buffer is full.
    unsigned first = 0;
    {
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        if (!m_pending.empty()) {
            count = static_cast<unsigned>(std::min<size_t>(m_pending.size(), kBufferSize));
            std::memcpy(m_frameBuffer.data(), m_pending.data(), count);
            m_pending.clear();
        } else {
            std::fill_n(m_frameBuffer.begin(), 4, 0);
        }
    }
    while (IsCurrent(device)) {
        const int waiting = device->BytesWaiting();
        int read = 0;
        if (waiting > 0 && count < kBufferSize) {
            read = device->Read(m_frameBuffer.data() + count,
                                std::min<int>(waiting, static_cast<int>(kBufferSize - count)));
        }
        if (waiting < 0 || read < 0) {
            LineFailed(device);
            break;
        }
        if (read > 0) {
            lastArrival = platform::TickCount();
            arrived = true;
            line.lastReceiveTime.store(lastArrival);
            count += static_cast<unsigned>(read);
        }
        if (count > 0 && test) {
            // Bytes that cannot begin a frame are passed over at once, not at the time-out: a burst
            // of noise would otherwise fill the buffer and keep the next request waiting behind it.
            while (first < count && test->CanNeverComplete(m_frameBuffer.data() + first, count - first)) {
                ++first;
            }
            const unsigned length =
                first < count ? test->IsComplete(m_frameBuffer.data() + first, count - first) : 0;
            if (length > 0 && length <= count - first) {
                DropFront(&first, &count);
                Report(m_frameBuffer.data(), length, true);
                if (m_lineOptions.faults) {
                    RememberRequestService(length);
                }
                std::lock_guard<std::mutex> guard(m_pendingMutex);
                m_pending.assign(m_frameBuffer.begin() + length, m_frameBuffer.begin() + count);
                return static_cast<int>(length);
            }
        }
        uint32_t remaining = deadline.Remaining();
        if (remaining == 0 && arrived && first < count && count < kBufferSize) {
            const uint32_t sinceByte = platform::ElapsedMs(lastArrival);
            if (sinceByte < kFrameGapMs) {
                remaining = std::min(kFrameGapMs - sinceByte, overtime.Remaining());
            }
        }
        if (remaining == 0) {
            break;
        }
        if (count >= kBufferSize && first > 0) {
            DropFront(&first, &count);  // room for what follows
            continue;
        }
        if (count >= kBufferSize) {
            // A full buffer without a frame in it: nothing can complete; the bytes go at the time-out.
            platform::SleepMs(remaining);
        } else {
            device->WaitForInput(remaining);
        }
    }
    if (count > 0) {
        Report(m_frameBuffer.data(), count, true);
    }
    {
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        m_pending.clear();
    }
    // A closed line is waited on like a silent one, so a caller that keeps receiving does not spin.
    if (const uint32_t remaining = deadline.Remaining(); remaining > 0) {
        platform::SleepMs(remaining);
    }
    return 0;
}

void CRs232Port::RememberRequestService(unsigned frameLength) {
    const uint8_t* data = GetReceiveData();
    const ptrdiff_t offset = data - m_frameBuffer.data();
    if (data != nullptr && offset >= 0 && static_cast<unsigned>(offset) < frameLength) {
        m_requestService = *data;
    } else {
        m_requestService.reset();
    }
}

int CRs232Port::WaitForByte(uint8_t value, int timeoutMs) {
    const DevicePtr device = CurrentDevice();
    const platform::Deadline deadline = platform::Deadline::After(timeoutMs);
    while (IsCurrent(device)) {
        const int waiting = device->BytesWaiting();
        uint8_t byte = 0;
        const int read = waiting > 0 ? device->Read(&byte, 1) : 0;
        if (waiting < 0 || read < 0) {
            LineFailed(device);
            break;
        }
        if (read == 1) {
            Report(&byte, 1, true);
            if (byte == value) {
                return 1;
            }
        }
        const uint32_t remaining = deadline.Remaining();
        if (remaining == 0) {
            return 0;
        }
        if (read == 0) {
            device->WaitForInput(remaining);
        }
    }
    if (const uint32_t remaining = deadline.Remaining(); remaining > 0) {
        platform::SleepMs(remaining);
    }
    return 0;
}

}  // namespace tarvik
