#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// An ALDL frame is complete when its length byte says so: the frame is the length byte minus 0x52
// bytes long (identifier, length byte, data, checksum). It is intact when all its bytes sum to 0
// (the checksum is the two's complement of the others).
class CAldlCallback : public CRs232Callback {
    DECLARE_DYNCREATE(CAldlCallback)

public:
    unsigned IsComplete(const unsigned char* buffer, unsigned count) override;
    // No ALDL frame starts where the length byte is 0x52 or below (it never completes) or above
    // 0xAA (more than the 85 data bytes a frame holds).
    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override;
    unsigned FrameLength(const unsigned char* buffer, unsigned count) override;
    bool IsIntact(const unsigned char* frame, unsigned length) override;
};

}  // namespace tarvik
