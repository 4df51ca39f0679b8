#pragma once
#include <cstdint>

#include "tarvik/link/Rs232Port.h"

namespace tarvik {

// The ALDL link: frames of device identifier, length byte (0x55 plus the data count), data and a
// two's-complement checksum, on a line that echoes every byte written. Connecting is a handshake: the
// emulated module announces itself (F0 56 id c) until the tool answers with its mode-8 frame, which
// the module then returns.
class CAldlPort : public CRs232Port {
    DECLARE_DYNCREATE(CAldlPort)

public:
    static constexpr uint32_t kDefaultDeviceId = 0xF4;
    static constexpr char kMutexName[] = "XuybNhpzBtbKupvsHcwjoNxbxrj";
    static constexpr char kSettingsFileName[] = "Tarvik.INI";
    static constexpr int kMaxDataBytes = 0xAA - 0x55;  // 85
    static constexpr uint32_t kHandshakeMs = 500;
    // The keep-alive loop (StartKeepAlive; the emulator itself never starts it) sends F4 57 01 00 B4
    // when the line has been silent this long.
    static constexpr uint32_t kKeepAliveIdleMs = 4000;
    static constexpr uint32_t kKeepAlivePassMs = 500;

    CAldlPort();
    ~CAldlPort() override;

    int Connect() override;
    // The first data byte of the received frame, and where the answer's first data byte goes.
    uint8_t* GetReceiveData() override;
    uint8_t* GetTransmitData() override;
    // The second 32-bit field of the record is the device identifier; 0 restores the default.
    void SetParameters(const void* parameters) override;
    // A new port (owned by the caller) with this port's device identifier.
    CPort* Clone() override;
    CPort* Copy() override;
    uint16_t BuildFrame(int address, int dataLength) override;

    uint32_t m_deviceId = kDefaultDeviceId;  // only its low byte goes on the line
};

}  // namespace tarvik
