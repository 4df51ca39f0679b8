#include "tarvik/link/AldlPort.h"

#include <cstring>

#include "platform/Clock.h"
#include "tarvik/link/AldlCallback.h"
#include "tarvik/link/ByteSum.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CAldlPort)

namespace {

constexpr uint8_t kAnnouncementId = 0xF0;
constexpr uint8_t kLengthBase = 0x55;
constexpr uint8_t kModeConnect = 0x08;
constexpr int kDataOffset = 2;
constexpr int kAnnounceWriteTimeoutMs = 100;
constexpr int kAnswerWaitMs = 500;
constexpr int kByteWindowMs = 3;
constexpr int kChecksumWaitMs = 3;
constexpr uint32_t kBeforeAnswerMs = 50;
constexpr uint8_t kKeepAliveMode = 0x01;

uint8_t Checksum(const uint8_t* bytes, int count) {
    return static_cast<uint8_t>(-ByteSum(bytes, static_cast<unsigned>(count)));
}

}  // namespace

// The keep-alive request goes out as F4 57 01 00 B4.
CAldlPort::CAldlPort() : CProtocolPort(RUNTIME_CLASS(CAldlCallback), {kKeepAliveMode, 0x00}) {}

CAldlPort::~CAldlPort() {
    StopKeepAlive();  // before any part of this port goes: the loop calls its virtual functions
}

uint8_t* CAldlPort::GetReceiveData() {
    return FrameBuffer() + kDataOffset;
}

uint8_t* CAldlPort::GetTransmitData() {
    return FrameBuffer() + kDataOffset;
}

uint16_t CAldlPort::BuildFrame(int /*address*/, int dataLength) {
    if (dataLength < 0 || dataLength > kMaxDataBytes) {
        return 0;
    }
    uint8_t* frame = FrameBuffer();
    frame[0] = static_cast<uint8_t>(m_deviceId);
    frame[1] = static_cast<uint8_t>(kLengthBase + dataLength);
    frame[dataLength + 2] = Checksum(frame, dataLength + 2);
    return static_cast<uint16_t>(dataLength + 3);
}

int CAldlPort::Handshake() {
    PurgeLine();
    const auto id = static_cast<uint8_t>(m_deviceId);
    uint8_t announcement[4] = {kAnnouncementId, kLengthBase + 1, id, 0};
    announcement[3] = Checksum(announcement, 3);

    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < kHandshakeMs) {
        if (!IsLineOpen()) {
            return 0;  // the device failed during the attempt; the next Connect opens it again
        }
        if (WriteRaw(announcement, sizeof announcement, kAnnounceWriteTimeoutMs, 0) == 0) {
            continue;
        }
        // The tool answers with its own mode-8 frame: id 56 08 and a checksum. A byte that does not
        // match is gone, and the announcement goes out again.
        if (WaitForByte(id, kAnswerWaitMs) == 0 || WaitForByte(kLengthBase + 1, kByteWindowMs) == 0 ||
            WaitForByte(kModeConnect, kByteWindowMs) == 0) {
            continue;
        }
        ReceiveWithTimeout(kChecksumWaitMs);  // takes the rest of the tool's frame off the line
        // The tool's frame was taken byte by byte, not received as one; it is told as the frame it is.
        uint8_t answer[4] = {id, kLengthBase + 1, kModeConnect, 0};
        answer[3] = Checksum(answer, 3);
        Tap(true, answer, sizeof answer);
        platform::SleepMs(kBeforeAnswerMs);
        GetTransmitData()[0] = kModeConnect;
        // Connected only once the module's answer is on the line.
        return SendWithTimeout(0, 1, kAnnounceWriteTimeoutMs) != 0 ? 1 : 0;
    }
    return 0;
}

}  // namespace tarvik
