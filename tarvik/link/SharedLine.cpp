#include "tarvik/link/SharedLine.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

namespace {

constexpr char kConfigureRefused[] = "the line settings were refused";
constexpr char kOpenRefused[] = "the device cannot be opened";

using DevicePtr = CSharedLine::DevicePtr;
using TestPtr = CSharedLine::TestPtr;

// The one serial line of the process.
//
// `mutex` guards the device, the completeness test and the names. `writeMutex` guards the staging
// buffer, so a write from the window thread and one from the session thread go out one after the
// other, never interleaved. Lock order: `writeMutex` is never held while `mutex` is taken.
struct LineState {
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
    std::array<uint8_t, CSharedLine::kStagingSize> staging{};
};

LineState& State() {
    static LineState line;
    return line;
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

// With `mutex` held: the line is let go, and its device is handed back to be released outside.
DevicePtr Detach(LineState& line) {
    line.open.store(0);
    DevicePtr closed = std::move(line.device);
    line.completenessTest.reset();
    line.portName.clear();
    line.lineName.clear();
    return closed;
}

// Lets the line go: the device is purged and released here (outside the locks), unless another
// operation still holds it, which then releases it when it is done.
void CloseLine(DevicePtr device) {
    LineState& line = State();
    {
        std::lock_guard<std::mutex> guard(line.writeMutex);
        line.staging.fill(0);
    }
    if (device) {
        device->Purge();
    }
}

}  // namespace

CSharedLine::~CSharedLine() {
    Leave();
}

void CSharedLine::Join(const std::string& mutexName, const platform::CRuntimeClass* callbackClass) {
    LineState& line = State();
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

void CSharedLine::Leave() {
    if (!m_holdsShare) {
        return;
    }
    m_holdsShare = false;
    if (State().shareCount.fetch_sub(1) == 1 && Device()) {
        Close();
    }
}

void CSharedLine::OpenLock(const LineOptions& options) {
    if (m_mutexName.empty()) {
        return;
    }
    const std::string settingsPath = SettingsPath(options);
    CRs232Settings settings;
    settings.Load(settingsPath, options.settingsSection);
    const std::string lineName =
        platform::ResolveLineName(settings.PortName(), settingsPath, options.lineOverride);
    // One lock a line: programs on other lines never wait for each other, and those that share a
    // device (by any of its names) share its lock.
    char suffix[20];
    std::snprintf(
        suffix, sizeof suffix, ".%016llx",
        static_cast<unsigned long long>(std::hash<std::string>{}(platform::LineIdentity(lineName))));
    if (platform::IsVirtualLine(lineName) || platform::IsTcpLine(lineName)) {
        // Nothing but this emulator takes the lock of a line it made: the lock stays in the process.
        m_mutex = platform::NamedMutex::OpenLocal(m_mutexName + suffix);
    } else {
        // A serial device is shared with every program on the machine that opens it.
        m_mutex = platform::NamedMutex::Open(m_mutexName + suffix);
    }
}

int CSharedLine::Lock(uint32_t timeoutMs) {
    if (!m_mutex) {
        return 0;
    }
    return m_mutex->Lock(timeoutMs) ? 1 : 0;
}

void CSharedLine::Unlock() {
    if (m_mutex) {
        m_mutex->Unlock();
    }
}

std::string CSharedLine::SettingsPath(const LineOptions& options) {
    return options.settingsPath.empty() ? platform::SettingsFilePath(kSettingsFileName)
                                        : options.settingsPath;
}

int CSharedLine::Open(const LineOptions& options) {
    LineState& line = State();
    std::vector<std::string> logLines;
    int open = 0;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        if (!line.device) {
            const std::string settingsPath = SettingsPath(options);
            m_settings.Load(settingsPath, options.settingsSection);
            const std::string portName = m_settings.PortName();
            const std::string lineName =
                platform::ResolveLineName(portName, settingsPath, options.lineOverride);
            std::string error;
            std::unique_ptr<platform::SerialDevice> device =
                options.opener
                    ? options.opener(lineName, options.echo, &error)
                    : platform::OpenSerialDevice(lineName, options.echo, &error, options.lineNotices);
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
    }
    for (const std::string& text : logLines) {
        LogLine(text);
    }
    return open;
}

void CSharedLine::Close() {
    LineState& line = State();
    DevicePtr closed;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        closed = Detach(line);
    }
    CloseLine(std::move(closed));
}

void CSharedLine::Failed(const DevicePtr& failed) {
    LineState& line = State();
    std::string text;
    DevicePtr closed;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        if (!failed || line.device != failed) {
            return;
        }
        text = "Line " + line.portName + " (" + line.lineName +
               ") failed; it is opened again at the next connection";
        closed = Detach(line);
    }
    LogLine(text);
    CloseLine(std::move(closed));
}

DevicePtr CSharedLine::Device() {
    LineState& line = State();
    std::lock_guard<std::mutex> guard(line.mutex);
    return line.device;
}

void CSharedLine::DeviceAndTest(DevicePtr* device, TestPtr* test) {
    LineState& line = State();
    std::lock_guard<std::mutex> guard(line.mutex);
    *device = line.device;
    *test = line.completenessTest;
}

bool CSharedLine::IsCurrent(const DevicePtr& device) {
    return device && Device() == device;
}

bool CSharedLine::Write(const uint8_t* bytes, uint16_t length, uint32_t timeoutMs) {
    const DevicePtr device = Device();
    if (!device || length > kStagingSize) {
        return false;
    }
    LineState& line = State();
    {
        std::lock_guard<std::mutex> guard(line.writeMutex);
        std::memcpy(line.staging.data(), bytes, length);
        if (device->Write(line.staging.data(), length, timeoutMs)) {
            return true;
        }
    }
    if (device->Failed()) {
        Failed(device);
    }
    return false;
}

void CSharedLine::Purge() {
    if (const DevicePtr device = Device()) {
        device->Purge();
    }
}

bool CSharedLine::IsOpen() {
    return State().open.load() != 0;
}

int CSharedLine::ShareCount() {
    return State().shareCount.load();
}

uint32_t CSharedLine::LastReceiveTime() {
    return State().lastReceiveTime.load();
}

void CSharedLine::SetLastReceiveTime(uint32_t tick) {
    State().lastReceiveTime.store(tick);
}

}  // namespace tarvik
