#pragma once
#include "platform/RuntimeClass.h"

namespace tarvik {

// Cuts the received byte stream into frames. Each protocol link supplies its own test; the port
// creates it from its run-time class when the line is set up.
class CRs232Callback : public platform::CObject {
    DECLARE_DYNCREATE(CRs232Callback)

public:
    // Length of the complete frame that starts at buffer[0], or 0 while none is there. The base
    // takes the frame as complete once all the bytes its header announces (FrameLength) are there;
    // a link whose frames carry no length says otherwise.
    virtual unsigned IsComplete(const unsigned char* buffer, unsigned count);
    // True when the count bytes at buffer[0] can never begin a complete frame, whatever follows
    // (the port then drops the first byte and looks again). The base cannot tell: false.
    virtual bool CanNeverComplete(const unsigned char* buffer, unsigned count);
    // The length of the frame at buffer[0] as its header gives it, once the header has come (the
    // frame may not have come whole yet); 0 while the header is missing or gives no length. The base
    // knows no header: 0.
    virtual unsigned FrameLength(const unsigned char* buffer, unsigned count);
    // Whether a complete frame is whole as sent: its checksum matches. A frame that is not was
    // damaged on the line or never was one (noise that looked like a header), and is dropped at once.
    // The base has no checksum: true.
    virtual bool IsIntact(const unsigned char* frame, unsigned length);
};

}  // namespace tarvik
