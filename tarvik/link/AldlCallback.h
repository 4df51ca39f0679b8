#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// An ALDL frame is complete when its length byte says so: the frame is the length byte minus 0x52
// bytes long (identifier, length byte, data, checksum). The checksum is not verified here.
class CAldlCallback : public CRs232Callback {
    DECLARE_DYNCREATE(CAldlCallback)

public:
    unsigned IsComplete(const unsigned char* buffer, unsigned count) override;
    // A length byte of 0x52 or below never completes: no ALDL frame starts there.
    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override;
};

}  // namespace tarvik
