#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// A KW2000 frame is complete when its format byte (and, where the format says so, its length byte)
// has been reached: format, the two address bytes when bit 7 is set, the length byte when bits 0-5
// are 0, the data and the checksum. It is intact when its last byte is the 8-bit sum of the others.
// A 0x00 wake-up byte in front of a frame belongs to no frame, nor does a frame with addresses whose
// target is not the ECU (it is not meant for this controller, or it is noise), nor a header whose
// length byte is 0 (it announces no data and never completes).
class CKw2000Callback : public CRs232Callback {
    DECLARE_DYNCREATE(CKw2000Callback)

public:
    static constexpr unsigned char kWakeUpByte = 0x00;
    static constexpr unsigned char kEcuAddress = 0x11;

    // A 0x00 wake-up byte can never begin a frame, nor a format byte with addresses followed by
    // a target other than the ECU, nor a header whose length byte is 0: the port passes over it.
    bool CanNeverComplete(const unsigned char* buffer, unsigned count) override;
    unsigned FrameLength(const unsigned char* buffer, unsigned count) override;
    bool IsIntact(const unsigned char* frame, unsigned length) override;

    // Frames to any target begin a frame from now on: for a reader of the whole line (a capture),
    // which also sees the controller's answers to the tester and requests to other controllers.
    void AcceptEveryTarget() { m_everyTarget = true; }

    // What the format byte says of the frame: the offset of its first data byte, and its data length
    // (0 while the length byte has not arrived or announces no data).
    static unsigned HeaderLength(unsigned char format);
    static unsigned DataLength(const unsigned char* buffer, unsigned count);

private:
    bool m_everyTarget = false;
};

}  // namespace tarvik
