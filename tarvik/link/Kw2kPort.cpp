#include "tarvik/link/Kw2kPort.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "tarvik/link/ByteSum.h"
#include "tarvik/link/Kw2000Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CKw2000Port)

namespace {

// The positive answer to start communication: key bytes C1 EF 8F after the header.
constexpr uint8_t kStartAnswerFormat = 0x83;
constexpr uint8_t kStartAnswerData[] = {0xC1, 0xEF, 0x8F};
constexpr uint8_t kKeepAliveService = 0x83;

}  // namespace

// The keep-alive request goes out as 80 F1 11 02 83 00 07.
CKw2000Port::CKw2000Port() : CProtocolPort(RUNTIME_CLASS(CKw2000Callback), {kKeepAliveService, 0x00}) {}

CKw2000Port::~CKw2000Port() {
    StopKeepAlive();  // before any part of this port goes: the loop calls its virtual functions
}

uint8_t* CKw2000Port::GetReceiveData() {
    return FrameBuffer() + CKw2000Callback::HeaderLength(FrameBuffer()[0]);
}

int CKw2000Port::GetReceiveDataLength(int frameLength) {
    if (frameLength <= 0) {
        return 0;
    }
    const auto count = static_cast<unsigned>(frameLength);
    const unsigned header = CKw2000Callback::HeaderLength(FrameBuffer()[0]);
    // What the frame carries between its header and its checksum, never more than arrived.
    const unsigned length = CKw2000Callback::DataLength(FrameBuffer(), count);
    if (header + 1 > count) {
        return 0;
    }
    return static_cast<int>(std::min(length, count - header - 1));
}

uint8_t* CKw2000Port::GetTransmitData() {
    return FrameBuffer() + kHeaderLength;
}

uint16_t CKw2000Port::BuildFrame(int /*address*/, int dataLength) {
    if (dataLength < 0 || dataLength > kMaxDataBytes) {
        return 0;
    }
    uint8_t* frame = FrameBuffer();
    frame[0] = kFormat;
    frame[1] = static_cast<uint8_t>(m_testerAddress);
    frame[2] = m_ecuAddress;
    frame[3] = static_cast<uint8_t>(dataLength);
    frame[kHeaderLength + dataLength] = ByteSum(frame, static_cast<unsigned>(kHeaderLength + dataLength));
    return static_cast<uint16_t>(kHeaderLength + dataLength + 1);
}

int CKw2000Port::Handshake() {
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < kConnectWaitMs) {
        if (!IsLineOpen()) {
            return 0;  // the device failed during the attempt; the next Connect opens it again
        }
        const int length = ReceiveWithTimeout(kConnectReceiveMs);
        const uint8_t* frame = FrameBuffer();
        // Only the start-communication request to this ECU from this tester counts; any other
        // frame is dropped here and never reaches the responder.
        if (length >= 4 && frame[0] == kStartCommunication && frame[1] == m_ecuAddress &&
            frame[2] == static_cast<uint8_t>(m_testerAddress) && frame[3] == kStartCommunication) {
            platform::SleepMs(kBeforeAnswerMs);
            if (AcknowledgeConnect() != 0) {
                return 1;
            }
        }
    }
    return 0;
}

int CKw2000Port::AcknowledgeConnect() {
    uint8_t answer[7] = {kStartAnswerFormat,
                         static_cast<uint8_t>(m_testerAddress),
                         m_ecuAddress,
                         kStartAnswerData[0],
                         kStartAnswerData[1],
                         kStartAnswerData[2],
                         0};
    answer[6] = ByteSum(answer, 6);
    return WriteRaw(answer, sizeof answer, kAnswerWriteTimeoutMs, 0) != 0 ? 1 : 0;
}

}  // namespace tarvik
