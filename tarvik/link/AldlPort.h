#pragma once
#include <cstdint>

#include "tarvik/link/ProtocolPort.h"

namespace tarvik {

// The ALDL link: frames of device identifier, length byte (0x55 plus the data count), data and a
// two's-complement checksum, on a line that echoes every byte written. Connecting is a handshake: the
// emulated module announces itself (F0 56 id c) until the tool answers with its mode-8 frame, which
// the module then returns.
class CAldlPort : public CProtocolPort<CAldlPort> {
    DECLARE_DYNCREATE(CAldlPort)

public:
    static constexpr uint32_t kDefaultDeviceId = 0xF4;
    static constexpr char kMutexName[] = "XuybNhpzBtbKupvsHcwjoNxbxrj";
    static constexpr int kMaxDataBytes = 0xAA - 0x55;  // 85
    static constexpr uint32_t kHandshakeMs = 500;
    static constexpr uint32_t kDefaultParameter = kDefaultDeviceId;

    CAldlPort();
    ~CAldlPort() override;

    // The first data byte of the received frame, and where the answer's first data byte goes.
    uint8_t* GetReceiveData() override;
    uint8_t* GetTransmitData() override;
    uint16_t BuildFrame(int address, int dataLength) override;
    // The parameter record's field: the device identifier.
    uint32_t& Parameter() { return m_deviceId; }

    uint32_t m_deviceId = kDefaultDeviceId;  // only its low byte goes on the line

protected:
    int Handshake() override;
};

}  // namespace tarvik
