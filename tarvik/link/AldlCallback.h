#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// An ALDL frame is the length byte minus 0x52 bytes long (identifier, length byte, data, checksum),
// and complete when that many bytes are there. It is intact when all its bytes sum to 0 (the
// checksum is the two's complement of the others).
class CAldlCallback : public CRs232Callback {
    DECLARE_DYNCREATE(CAldlCallback)

public:
    // No ALDL frame starts where the length byte is 0x52 or below (it never completes) or above
    // 0xAA (more than the 85 data bytes a frame holds).
    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override;
    // 0 for a length byte of 0x52 or below: such a frame never completes.
    unsigned FrameLength(const unsigned char* buffer, unsigned count) override;
    bool IsIntact(const unsigned char* frame, unsigned length) override;
};

}  // namespace tarvik
