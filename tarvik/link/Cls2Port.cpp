#include "tarvik/link/Cls2Port.h"

#include <cstring>

#include "platform/Clock.h"
#include "tarvik/link/ByteSum.h"
#include "tarvik/link/Class2Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Port)

namespace {

constexpr int kLongDataOffset = 6;
constexpr int kShortDataOffset = 4;
constexpr int kTransmitDataOffset = CClass2Port::kCommandPrefix + 3;
constexpr int kSetupWriteTimeoutMs = 500;
constexpr uint8_t kKeepAliveRequest = 0x3F;

// The interface's set-up commands, in the order they are sent, and how many bytes it answers to each.
struct SetupCommand {
    uint8_t bytes[3];
    int echoLength;
};
constexpr SetupCommand kSetupCommands[] = {
    {{'C', '1', '\r'}, 1},
    {{'M', '3', '\r'}, 1},
    {{'C', 'B', '\r'}, 3},
};

char HexDigit(unsigned nibble) {
    return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

}  // namespace

// The keep-alive request is the single data byte 0x3F.
CClass2Port::CClass2Port() : CProtocolPort(RUNTIME_CLASS(CClass2Callback), {kKeepAliveRequest}) {
    m_echoKind = EchoKind::BusInterface;
}

CClass2Port::~CClass2Port() {
    StopKeepAlive();  // before any part of this port goes: the loop calls its virtual functions
}

uint8_t* CClass2Port::GetReceiveData() {
    uint8_t* frame = FrameBuffer();
    return frame + (frame[0] == CClass2Callback::kLongForm ? kLongDataOffset : kShortDataOffset);
}

uint8_t* CClass2Port::GetTransmitData() {
    return FrameBuffer() + kTransmitDataOffset;
}

uint16_t CClass2Port::BuildFrame(int /*address*/, int dataLength) {
    if (dataLength < 0 || dataLength > kMaxDataBytes) {
        return 0;
    }
    uint8_t* frame = FrameBuffer();
    const auto count = static_cast<unsigned>(dataLength + 3);
    frame[0] = 'X';
    frame[1] = 'B';
    for (int i = 0; i < 4; ++i) {
        frame[2 + i] = static_cast<uint8_t>(HexDigit((count >> (12 - 4 * i)) & 0xFu));
    }
    frame[6] = '\r';
    frame[7] = kMessageType;
    frame[8] = m_peerAddress;
    frame[9] = static_cast<uint8_t>(m_ownAddress);
    // The checksum is the message's (header and data), not the command prefix's.
    frame[kTransmitDataOffset + dataLength] =
        static_cast<uint8_t>(-ByteSum(frame + kCommandPrefix, static_cast<unsigned>(dataLength + 3)));
    return static_cast<uint16_t>(dataLength + kCommandOverhead);
}

int CClass2Port::Handshake() {
    PurgeLine();
    if (m_interfaceInitialised == 0) {
        // Once per port object: the session makes a new port for every session, so the interface
        // is set up once per session, and a failed attempt does not repeat it.
        m_interfaceInitialised = 1;
        for (const SetupCommand& command : kSetupCommands) {
            if (StopRequested()) {
                return 0;  // without an interface each echo waits its full time: a Stop does not
            }
            WriteRaw(command.bytes, sizeof command.bytes, kSetupWriteTimeoutMs, command.echoLength);
        }
    }
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < kHandshakeMs && !StopRequested()) {
        if (!IsLineOpen()) {
            return 0;  // the device failed during the attempt; the next Connect opens it again
        }
        const int length = Receive();
        // The tool's first request is 10 xx; a shorter frame carries no second byte to answer with.
        if (length - kFrameOverhead < 2) {
            continue;
        }
        const uint8_t* request = GetReceiveData();
        if (request[0] != kConnectRequest) {
            continue;
        }
        const uint8_t mode = request[1];
        uint8_t* answer = GetTransmitData();
        answer[0] = kConnectAnswer;
        answer[1] = mode;
        // Connected only once the answer is on the line; a handshake is never faulted.
        return Send(0, 2) != 0 ? 1 : 0;
    }
    return 0;
}

}  // namespace tarvik
