#pragma once
#include <cstdint>

#include "tarvik/link/ProtocolPort.h"

namespace tarvik {

// The KW2000 link: frames of a format byte, the target and source addresses, a length byte, the data
// and an additive checksum, on a line that echoes every byte written. Connecting is waiting for the
// tool's start-communication request (81 11 F1 81 04) and answering it (83 F1 11 C1 EF 8F C4); the
// responder answers the request the same way when the tool repeats it during a session.
class CKw2000Port : public CProtocolPort<CKw2000Port> {
    DECLARE_DYNCREATE(CKw2000Port)

public:
    static constexpr uint32_t kDefaultTesterAddress = 0xF1;
    static constexpr uint8_t kDefaultEcuAddress = 0x11;
    static constexpr char kMutexName[] = "Kw2000PortDllNamedMutexMirrel";
    static constexpr uint8_t kFormat = 0x80;  // addresses present, separate length byte
    static constexpr int kHeaderLength = 4;   // format, target, source, length
    static constexpr int kMaxDataBytes = 255;
    static constexpr uint8_t kStartCommunication = 0x81;
    static constexpr uint32_t kConnectWaitMs = 500;
    static constexpr int kConnectReceiveMs = 100;
    static constexpr uint32_t kBeforeAnswerMs = 50;
    static constexpr int kAnswerWriteTimeoutMs = 200;
    static constexpr uint32_t kDefaultParameter = kDefaultTesterAddress;

    CKw2000Port();
    ~CKw2000Port() override;

    // The received frame's first data byte (the service identifier): after the format byte, the two
    // addresses when bit 7 of the format is set, and the length byte when bits 0-5 are 0.
    uint8_t* GetReceiveData() override;
    int GetReceiveDataLength(int frameLength) override;
    // Where BuildFrame expects the answer's data: after format, target, source and length.
    uint8_t* GetTransmitData() override;
    // Writes the positive answer to a start-communication request; 1 when it went out.
    int AcknowledgeConnect() override;
    // The parameter record's field: the tester address.
    uint32_t& Parameter() { return m_testerAddress; }
    // 0x80, tester, ECU, n, the n data bytes and their sum: n + 5 bytes, or 0 for 256 or more.
    uint16_t BuildFrame(int address, int dataLength) override;

    uint32_t m_testerAddress = kDefaultTesterAddress;  // only its low byte goes on the line
    uint8_t m_ecuAddress = kDefaultEcuAddress;

protected:
    // Waits up to 500 ms for the start-communication request; the driver's queues are not purged
    // first, so a request the tool sent before the line was watched still counts.
    int Handshake() override;
};

}  // namespace tarvik
