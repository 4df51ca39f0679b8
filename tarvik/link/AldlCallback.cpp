/*
 * Tells from the second byte how long an ALDL frame is, and from the byte sum whether it arrived
 * whole.
 */
#include "tarvik/link/AldlCallback.h"

#include "tarvik/link/ByteSum.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CAldlCallback)

unsigned CAldlCallback::FrameLength(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count < 2 || buffer[1] <= 0x52) {
        return 0;
    }
    return static_cast<unsigned>(buffer[1]) - 0x52;
}

bool CAldlCallback::IsIntact(const unsigned char* frame, unsigned length) {
    return frame != nullptr && length > 0 && ByteSum(frame, length) == 0;
}

// The bound 0xAA stands for 0xAA - 0x52 = 88 bytes. With fewer than two bytes nothing is decided
// yet.
bool CAldlCallback::CanNeverComplete(const unsigned char* buffer, unsigned count) {
    constexpr unsigned char kLongestLengthByte = 0xAA;
    return buffer != nullptr && count >= 2 && (buffer[1] <= 0x52 || buffer[1] > kLongestLengthByte);
}

}  // namespace tarvik
