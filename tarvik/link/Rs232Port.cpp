#include "tarvik/link/Rs232Port.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/AnswerFaults.h"
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CRs232Port)

static_assert(CFrameAssembler::kCapacity == CRs232Port::kBufferSize, "a frame fits the frame buffer");
static_assert(CSharedLine::kStagingSize == CRs232Port::kBufferSize, "a frame is written whole");

namespace {

using DevicePtr = CSharedLine::DevicePtr;
using TestPtr = CSharedLine::TestPtr;

}  // namespace

bool CRs232Port::IsLineOpen() {
    return CSharedLine::IsOpen();
}

int CRs232Port::ShareCount() {
    return CSharedLine::ShareCount();
}

uint32_t CRs232Port::LastReceiveTime() {
    return CSharedLine::LastReceiveTime();
}

void CRs232Port::SetLastReceiveTime(uint32_t tick) {
    CSharedLine::SetLastReceiveTime(tick);
}

CRs232Port::CRs232Port() = default;

CRs232Port::~CRs232Port() {
    if (m_line.HoldsShare()) {
        CRs232Port::Disconnect();
    }
}

void CRs232Port::Initialise(const std::string& mutexName, const platform::CRuntimeClass* callbackClass) {
    m_line.Join(mutexName, callbackClass);
}

void CRs232Port::SetLineOptions(LineOptions options) {
    m_lineOptions = std::move(options);
    m_line.OpenLock(m_lineOptions);
}

int CRs232Port::Lock() {
    return LockWithin(kLockWaitMs);
}

int CRs232Port::LockWithin(uint32_t timeoutMs) {
    return m_line.Lock(timeoutMs);
}

void CRs232Port::Unlock() {
    m_line.Unlock();
}

int CRs232Port::Open() {
    const int open = m_line.Open(m_lineOptions);
    m_lineOpened.store(open);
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
    m_line.Close();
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
    m_line.Leave();
}

void CRs232Port::PurgeLine() {
    CSharedLine::Purge();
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

void CRs232Port::Tap(bool fromTool, const uint8_t* bytes, unsigned count) const {
    m_monitorOut.Tap(fromTool, bytes, count);
}

bool CRs232Port::WriteStaged(const uint8_t* bytes, uint16_t length, int timeoutMs) {
    return CSharedLine::Write(bytes, length, static_cast<uint32_t>(std::max(timeoutMs, 0)));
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
    m_monitorOut.Report(frame, frameLength, false);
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
    const uint16_t echoLength = EchoLength(m_echoKind, frame, frameLength);
    ReadEcho(echoLength);
    return echoLength;
}

int CRs232Port::WriteRaw(const uint8_t* bytes, int length, int timeoutMs, int echoLength) {
    // The length is checked before it is narrowed: a length of 65,546 is too long, not 10.
    if (length < 0 || length > kBufferSize || (bytes == nullptr && length > 0)) {
        return 0;
    }
    const auto count = static_cast<uint16_t>(length);
    m_monitorOut.Report(bytes, count, false);
    Tap(false, bytes, count);
    if (!WriteStaged(bytes, count, timeoutMs)) {
        return 0;
    }
    uint16_t expected = EchoLength(m_echoKind, bytes, count);
    if (static_cast<uint16_t>(echoLength) != 0) {
        expected = static_cast<uint16_t>(echoLength);
    }
    ReadEcho(expected);
    return expected;
}

void CRs232Port::ReadEcho(uint16_t count) {
    const DevicePtr device = CSharedLine::Device();
    std::array<uint8_t, kBufferSize> scratch;
    // The echo cannot be longer than a write plus the interface's two bytes; more than the scratch
    // buffer holds is left in the queue.
    const unsigned wanted = std::min<unsigned>(count, kBufferSize);
    unsigned got = 0;
    const platform::Deadline deadline(kEchoWaitMs);
    while (CSharedLine::IsCurrent(device) && !StopRequested()) {
        if (got < wanted) {
            const int waiting = device->BytesWaiting();
            const int read = waiting > 0
                                 ? device->Read(scratch.data() + got,
                                                std::min<int>(waiting, static_cast<int>(wanted - got)))
                                 : 0;
            if (waiting < 0 || read < 0) {
                CSharedLine::Failed(device);
                break;
            }
            if (read > 0) {
                CSharedLine::SetLastReceiveTime(platform::TickCount());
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
    m_monitorOut.Report(scratch.data(), got, true);
}

int CRs232Port::Receive() {
    return ReceiveWithTimeout(m_defaultTimeoutMs);
}

bool CRs232Port::InputWaiting() {
    if (m_assembler.Size() > m_assembler.Start()) {
        return true;
    }
    const DevicePtr device = CSharedLine::Device();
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
        m_monitorOut.Report(m_assembler.Data(), m_assembler.Size(), true);
    }
    m_assembler.Clear();
}

void CRs232Port::DropFront() {
    const unsigned count = m_assembler.Start();
    if (count == 0) {
        return;
    }
    // What is dropped is shown as a reception that came to nothing.
    m_monitorOut.Report(m_assembler.Data(), count, true);
    m_assembler.Consume(count);
}

int CRs232Port::ReceiveWithTimeout(int timeoutMs) {
    const platform::Deadline deadline = platform::Deadline::After(timeoutMs);
    // A frame still arriving when the time-out comes is not cut in two: while its bytes keep coming
    // less than kFrameGapMs apart it is given up to one more time-out to end. A tool that writes a
    // request byte by byte, each after its echo, may be in the middle of one at any moment.
    const platform::Deadline overtime = platform::Deadline::After(timeoutMs > 0 ? 2 * timeoutMs : 0);
    bool arrived = false;
    uint32_t lastArrival = 0;
    DevicePtr device;
    TestPtr test;
    CSharedLine::DeviceAndTest(&device, &test);
    // Bytes that came after the last frame are still in the assembler: they go in front.
    if (m_assembler.Size() == 0) {
        std::fill_n(m_frameBuffer.begin(), 4, 0);
    }
    // Whether the bytes behind an incomplete candidate have been searched since the line went quiet.
    bool searchedBehind = false;
    while (CSharedLine::IsCurrent(device)) {
        ForgetDepartedTool(*device);
        const uint32_t toolsGone = m_toolsGone;
        const int waiting = device->BytesWaiting();
        int read = 0;
        if (waiting > 0 && !m_assembler.Full()) {
            read = device->Read(m_assembler.Space(),
                                std::min<int>(waiting, static_cast<int>(m_assembler.Room())));
        }
        if (waiting < 0 || read < 0) {
            CSharedLine::Failed(device);
            break;
        }
        if (read > 0) {
            lastArrival = platform::TickCount();
            m_lastArrival = lastArrival;
            arrived = true;
            searchedBehind = false;
            CSharedLine::SetLastReceiveTime(lastArrival);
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
                m_monitorOut.Report(m_frameBuffer.data(), length, true);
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
        m_monitorOut.Report(m_assembler.Data(), m_assembler.Size(), true);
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
    const DevicePtr device = CSharedLine::Device();
    const platform::Deadline deadline = platform::Deadline::After(timeoutMs);
    while (CSharedLine::IsCurrent(device) && !StopRequested()) {
        const int waiting = device->BytesWaiting();
        uint8_t byte = 0;
        const int read = waiting > 0 ? device->Read(&byte, 1) : 0;
        if (waiting < 0 || read < 0) {
            CSharedLine::Failed(device);
            break;
        }
        if (read == 1) {
            m_monitorOut.Report(&byte, 1, true);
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
