#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// The bus interface passes each bus message in one of two forms, told apart by the first byte:
// short, 0xF4 + k (k 1 to 10) and k + 8 bytes in all; long, 0xFF and a 16-bit length L, L + 6 bytes
// in all. After the message (header and data) the interface puts its checksum, the two's complement
// of the message's sum; the frame is intact when it matches.
class CClass2Callback : public CRs232Callback {
    DECLARE_DYNCREATE(CClass2Callback)

public:
    // The first byte of the long form.
    static constexpr unsigned char kLongForm = 0xFF;

    // No message begins with a first byte below 0xF5 (those never complete, or make frames too short
    // to hold a header and a checksum), nor with a long form whose length leaves no room for one.
    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override;
    // Compared as unsigned: first bytes 0xED to 0xF3 (and long lengths 0 and 1) make frames of 1 to
    // 7 bytes, while 0xEC and everything below it, and 0xF4, give no length and never complete;
    // their bytes go at the reception's time-out.
    unsigned FrameLength(const unsigned char* buffer, unsigned count) override;
    bool IsIntact(const unsigned char* frame, unsigned length) override;
};

}  // namespace tarvik
