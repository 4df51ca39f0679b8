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

static_assert(CFrameAssembler::kCapacity == CRs232Port::kBufferSize, "a frame fits the frame buffer");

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

void CRs232Port::Initialise(const std::string& mutexName, const platform::CRuntimeClass* callbackClass) {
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
    const std::string settingsPath = SettingsPath();
    CRs232Settings settings;
    settings.Load(settingsPath, m_lineOptions.settingsSection);
    const std::string lineName =
        platform::ResolveLineName(settings.PortName(), settingsPath, m_lineOptions.lineOverride);
    // One lock a line: programs on other lines never wait for each other, and those that share a
    // device (by any of its names) share its lock.
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, ".%016llx",
                  static_cast<unsigned long long>(std::hash<std::string>{}(platform::LineIdentity(lineName))));
    if (platform::IsVirtualLine(lineName) || platform::IsTcpLine(lineName)) {
        // Nothing but this emulator takes the lock of a line it made: the lock stays in the process.
        m_mutex = platform::NamedMutex::OpenLocal(m_mutexName + suffix);
    } else {
        // A serial device is shared with every program on the machine that opens it.
        m_mutex = platform::NamedMutex::Open(m_mutexName + suffix);
    }
}

std::string CRs232Port::SettingsPath() const {
    return m_lineOptions.settingsPath.empty() ? platform::SettingsFilePath(kSettingsFileName)
                                              : m_lineOptions.settingsPath;
}

int CRs232Port::Lock() {
    return LockWithin(kLockWaitMs);
}

int CRs232Port::LockWithin(uint32_t timeoutMs) {
    if (!m_mutex) {
        return 0;
    }
    return m_mutex->Lock(timeoutMs) ? 1 : 0;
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
            const std::string settingsPath = SettingsPath();
            m_settings.Load(settingsPath, m_lineOptions.settingsSection);
            const std::string portName = m_settings.PortName();
            const std::string lineName =
                platform::ResolveLineName(portName, settingsPath, m_lineOptions.lineOverride);
            std::string error;
            std::unique_ptr<platform::SerialDevice> device =
                m_lineOptions.opener ? m_lineOptions.opener(lineName, m_lineOptions.echo, &error)
                                     : platform::OpenSerialDevice(lineName, m_lineOptions.echo, &error,
                                                                  m_lineOptions.lineNotices);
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

void CRs232Port::Tap(bool fromTool, const uint8_t* bytes, unsigned count) const {
    if (m_lineOptions.frameTap && count > 0) {
        m_lineOptions.frameTap(fromTool, bytes, count);
    }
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
    return SendFrame(address, dataLength, m_defaultTimeoutMs, AnswerFaultPlan{});
}

int CRs232Port::SendAnswer(int dataLength, uint8_t requestService) {
    if (!m_lineOptions.faults) {
        return SendFrame(0, dataLength, m_defaultTimeoutMs, AnswerFaultPlan{});
    }
    return SendFrame(0, dataLength, m_defaultTimeoutMs, m_lineOptions.faults->NextAnswer(requestService));
}

int CRs232Port::SendWithTimeout(int address, int dataLength, int timeoutMs) {
    return SendFrame(address, dataLength, timeoutMs, AnswerFaultPlan{});
}

int CRs232Port::SendFrame(int address, int dataLength, int timeoutMs, const AnswerFaultPlan& plan) {
    if (plan.drop != nullptr) {
        m_lineOptions.faults->Fired(*plan.drop, plan.answer);
        return 0;
    }
    if (plan.nrc != nullptr) {
        uint8_t* data = GetTransmitData();
        data[0] = 0x7F;
        data[1] = plan.nrc->service;
        data[2] = plan.nrc->code;
        dataLength = 3;
        m_lineOptions.faults->Fired(*plan.nrc, plan.answer);
    }
    uint16_t frameLength = BuildFrame(address, dataLength);
    // A frame the link refused to build (length 0) or one larger than the buffers is not written.
    if (frameLength == 0 || frameLength > kBufferSize) {
        return 0;
    }
    uint8_t* frame = m_frameBuffer.data();
    if (plan.checksum != nullptr) {
        // Every link ends its frame with the checksum.
        frame[frameLength - 1] = static_cast<uint8_t>(~frame[frameLength - 1]);
        m_lineOptions.faults->Fired(*plan.checksum, plan.answer);
    }
    if (plan.truncate != nullptr && plan.truncate->value < frameLength) {
        frameLength = static_cast<uint16_t>(plan.truncate->value);
        m_lineOptions.faults->Fired(*plan.truncate, plan.answer);
        if (frameLength == 0) {
            return 0;
        }
    }
    // Only a plan drawn from the session's faults holds waits; they end early at its stop.
    CAnswerFaults* faults = m_lineOptions.faults.get();
    if (plan.delay != nullptr) {
        m_lineOptions.faults->Fired(*plan.delay, plan.answer);
        if (!faults->Wait(plan.delay->value)) {
            return 0;
        }
    }
    uint16_t firstPart = frameLength;
    if (plan.gap != nullptr && frameLength >= 2) {
        firstPart = static_cast<uint16_t>(frameLength / 2);
        m_lineOptions.faults->Fired(*plan.gap, plan.answer);
    }
    Report(frame, frameLength, false);
    Tap(false, frame, frameLength);
    if (!WriteStaged(frame, firstPart, timeoutMs)) {
        return 0;
    }
    if (firstPart < frameLength) {
        if (!faults->Wait(plan.gap->value) ||
            !WriteStaged(frame + firstPart, static_cast<uint16_t>(frameLength - firstPart), timeoutMs)) {
            return 0;
        }
    }
    const uint16_t echoLength = EchoLength(frame, frameLength);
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
    Tap(false, bytes, count);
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
    while (IsCurrent(device) && !StopRequested()) {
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
            SleepUnlessStopped(remaining);  // an echo of no bytes still waits the full time
        } else {
            WaitForInputUnlessStopped(*device, remaining);
        }
    }
    Report(scratch.data(), got, true);
}

int CRs232Port::Receive() {
    return ReceiveWithTimeout(m_defaultTimeoutMs);
}

bool CRs232Port::InputWaiting() {
    if (m_assembler.Size() > m_assembler.Start()) {
        return true;
    }
    const DevicePtr device = CurrentDevice();
    return device && device->BytesWaiting() > 0;
}

void CRs232Port::ForgetDepartedTool(const platform::SerialDevice& device) {
    const uint32_t gone = device.ToolsGone();
    if (gone == m_toolsGone) {
        return;
    }
    m_toolsGone = gone;
    // What a tool that left had sent, and the frame it had begun, went with it: the next tool's
    // first request is not read behind them.
    if (m_assembler.Size() > 0) {
        Report(m_assembler.Data(), m_assembler.Size(), true);
    }
    m_assembler.Clear();
}

void CRs232Port::DropFront() {
    const unsigned count = m_assembler.Start();
    if (count == 0) {
        return;
    }
    // What is dropped is shown as a reception that came to nothing.
    Report(m_assembler.Data(), count, true);
    m_assembler.Consume(count);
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
    // Bytes that came after the last frame are still in the assembler: they go in front.
    if (m_assembler.Size() == 0) {
        std::fill_n(m_frameBuffer.begin(), 4, 0);
    }
    // Whether the bytes behind an incomplete candidate have been searched since the line went quiet.
    bool searchedBehind = false;
    while (IsCurrent(device)) {
        ForgetDepartedTool(*device);
        const uint32_t toolsGone = m_toolsGone;
        const int waiting = device->BytesWaiting();
        int read = 0;
        if (waiting > 0 && !m_assembler.Full()) {
            read = device->Read(m_assembler.Space(),
                                std::min<int>(waiting, static_cast<int>(m_assembler.Room())));
        }
        if (waiting < 0 || read < 0) {
            LineFailed(device);
            break;
        }
        if (read > 0) {
            lastArrival = platform::TickCount();
            m_lastArrival = lastArrival;
            arrived = true;
            searchedBehind = false;
            line.lastReceiveTime.store(lastArrival);
            m_assembler.Added(static_cast<unsigned>(read));
            if (device->ToolsGone() != toolsGone) {
                // The tool left while we read: whose bytes these are cannot be told, and they go.
                ForgetDepartedTool(*device);
            }
        }
        if (m_assembler.Size() > 0 && test) {
            unsigned length = m_assembler.FindFrame(*test);
            // A tool that went quiet waits for an answer: an intact request behind noise that
            // looked like the start of a longer frame is its request.
            const bool quiet = platform::ElapsedMs(m_lastArrival) >= kFrameGapMs;
            if (length == 0 && quiet && !searchedBehind && m_assembler.Start() < m_assembler.Size()) {
                searchedBehind = true;
                length = m_assembler.FindFrameBehind(*test);
            }
            if (length > 0) {
                DropFront();
                std::memcpy(m_frameBuffer.data(), m_assembler.Data(), length);
                m_assembler.Consume(length);
                Report(m_frameBuffer.data(), length, true);
                Tap(true, m_frameBuffer.data(), length);
                return static_cast<int>(length);
            }
        }
        uint32_t remaining = deadline.Remaining();
        if (remaining == 0 && arrived && m_assembler.Start() < m_assembler.Size() && !m_assembler.Full()) {
            const uint32_t sinceByte = platform::ElapsedMs(lastArrival);
            if (sinceByte < kFrameGapMs) {
                remaining = std::min(kFrameGapMs - sinceByte, overtime.Remaining());
            }
        }
        if (remaining == 0) {
            break;
        }
        if (m_assembler.Full() && m_assembler.Start() > 0) {
            DropFront();  // room for what follows
            continue;
        }
        if (StopRequested()) {
            break;
        }
        if (m_assembler.Full()) {
            // A full buffer without a frame in it: nothing can complete; the bytes go at the time-out.
            SleepUnlessStopped(remaining);
        } else {
            if (!searchedBehind && m_assembler.Start() < m_assembler.Size()) {
                // Awake when the line has been quiet long enough to search behind the candidate.
                const uint32_t quietFor = platform::ElapsedMs(m_lastArrival);
                remaining = std::min(remaining, quietFor >= kFrameGapMs ? 0u : kFrameGapMs - quietFor);
            }
            WaitForInputUnlessStopped(*device, remaining);
        }
    }
    if (m_assembler.Size() > 0) {
        Report(m_assembler.Data(), m_assembler.Size(), true);
    }
    if (test) {
        m_assembler.GiveUp(*test);
    } else {
        m_assembler.Clear();
    }
    // A closed line is waited on like a silent one, so a caller that keeps receiving does not spin.
    if (const uint32_t remaining = deadline.Remaining(); remaining > 0) {
        SleepUnlessStopped(remaining);
    }
    return 0;
}

void CRs232Port::WaitForInputUnlessStopped(platform::SerialDevice& device, uint32_t ms) const {
    const platform::Deadline deadline(ms);
    for (uint32_t remaining = ms; remaining > 0 && !StopRequested(); remaining = deadline.Remaining()) {
        if (device.WaitForInput(std::min(remaining, kStopSliceMs)) || device.Failed()) {
            return;
        }
    }
}

void CRs232Port::SleepUnlessStopped(uint32_t ms) const {
    const platform::Deadline deadline(ms);
    for (uint32_t remaining = ms; remaining > 0 && !StopRequested(); remaining = deadline.Remaining()) {
        platform::SleepMs(std::min(remaining, kStopSliceMs));
    }
}

int CRs232Port::WaitForByte(uint8_t value, int timeoutMs) {
    const DevicePtr device = CurrentDevice();
    const platform::Deadline deadline = platform::Deadline::After(timeoutMs);
    while (IsCurrent(device) && !StopRequested()) {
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
            WaitForInputUnlessStopped(*device, remaining);
        }
    }
    if (const uint32_t remaining = deadline.Remaining(); remaining > 0) {
        SleepUnlessStopped(remaining);
    }
    return 0;
}

}  // namespace tarvik
