#pragma once
#include <cstdint>

#include "tarvik/link/ProtocolPort.h"

namespace tarvik {

// The Class 2 link. The PC talks to a bus interface that takes ASCII commands ending in a carriage
// return: every message goes out wrapped in an "XB" transmit command, and the interface passes each
// bus message back in its short or long receive form (CClass2Callback). The interface answers every
// command with an echo whose length depends on the command, so the port reads back 7 bytes after a
// command starting with 'X' and the write's length plus 2 after any other.
//
// Both receive forms carry eight bytes besides the message data:
//   short  F4+k  type dest src  data (k bytes)  four bytes of the interface (checksum, status)
//   long   FF L1 L0  type dest src  data (L - 2 bytes)  two bytes of the interface
// so the data of any received frame is its length minus kFrameOverhead bytes long.
class CClass2Port : public CProtocolPort<CClass2Port> {
    DECLARE_DYNCREATE(CClass2Port)

public:
    static constexpr uint32_t kDefaultOwnAddress = 0x10;
    static constexpr uint8_t kDefaultPeerAddress = 0xF0;
    static constexpr uint8_t kMessageType = 0x64;
    static constexpr char kMutexName[] = "Class2PortDllNamedMutexQuilbe";
    // "XB", four hexadecimal digits and a carriage return in front of the message.
    static constexpr int kCommandPrefix = 7;
    // The command around n data bytes: prefix, three header bytes, data, checksum.
    static constexpr int kCommandOverhead = kCommandPrefix + 3 + 1;
    static constexpr int kMaxDataBytes = kFrameBufferSize - kCommandOverhead;
    static constexpr int kFrameOverhead = 8;
    static constexpr uint32_t kHandshakeMs = 500;
    static constexpr uint32_t kDefaultParameter = kDefaultOwnAddress;
    static constexpr uint32_t kDestroyWaitMs = 5000;
    static constexpr uint8_t kConnectRequest = 0x10;
    static constexpr uint8_t kConnectAnswer = 0x50;

    CClass2Port();
    ~CClass2Port() override;

    // Offset 6 of a long frame, offset 4 of a short one.
    uint8_t* GetReceiveData() override;
    // Where BuildFrame expects the data: after the command prefix and the message header.
    uint8_t* GetTransmitData() override;
    // The parameter record's field: the own address.
    uint32_t& Parameter() { return m_ownAddress; }
    // Builds "XB", n + 3 in four hexadecimal digits, CR, 64 peer own, the data and the checksum.
    uint16_t BuildFrame(int address, int dataLength) override;

    bool InterfaceInitialised() const { return m_interfaceInitialised != 0; }

    uint32_t m_ownAddress = kDefaultOwnAddress;  // only its low byte goes on the bus
    uint8_t m_peerAddress = kDefaultPeerAddress;

protected:
    // Sets the interface up (once per port object) and waits up to 500 ms for the tool's first
    // request (data 10 xx), which it answers 50 xx.
    int Handshake() override;

private:
    int m_interfaceInitialised = 0;
};

}  // namespace tarvik
