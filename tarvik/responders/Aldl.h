#pragma once
#include <cstdint>

#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The controller side of ALDL: 64-byte reads and single-byte writes of the emulated memory, and the
// seed-and-key exchange that guards them.
class CAldlTransaction : public CTransaction {
    DECLARE_DYNCREATE(CAldlTransaction)

public:
    static constexpr uint8_t kModeNoAnswer = 0x01;
    static constexpr uint8_t kModeRead = 0x02;
    static constexpr uint8_t kModeSecurity = 0x0D;
    static constexpr uint8_t kModeWrite = 0x11;
    static constexpr uint8_t kSubSeed = 0x01;
    static constexpr uint8_t kSubKey = 0x02;
    static constexpr uint8_t kKeyAccepted = 0xAA;
    static constexpr uint8_t kKeyRejected = 0xCC;
    static constexpr uint32_t kReadCount = 64;
    // Identifier, length byte and checksum around the data of every ALDL frame.
    static constexpr int kFrameOverhead = 3;

protected:
    int RequestLength(CPort* port, int frameLength) override;
    // A mode that is unknown, locked or too short for its mode is not answered (mode 0x01 never is);
    // it still keeps the link alive.
    CReply Serve(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) override;

private:
    // Each takes the request data (mode byte first) and its length as the frame gives it.
    CReply ServiceRead(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceWrite(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceSecurity(EmulatedMemory* memory, const uint8_t* request, int length);

    static const ServiceRow<CAldlTransaction> kServices[3];
};

}  // namespace tarvik
