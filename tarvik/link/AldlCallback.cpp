#include "tarvik/link/AldlCallback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CAldlCallback)

unsigned CAldlCallback::IsComplete(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count < 2) {
        return 0;
    }
    // A length byte below 0x52 gives a negative length, which taken as unsigned is never reached: such
    // a frame never completes. Exactly 0x52 gives 0, which also means not complete.
    const int length = static_cast<int>(buffer[1]) - 0x52;
    if (static_cast<unsigned>(length) > count) {
        return 0;
    }
    return static_cast<unsigned>(length);
}

unsigned CAldlCallback::FrameLength(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count < 2 || buffer[1] <= 0x52) {
        return 0;
    }
    return static_cast<unsigned>(buffer[1]) - 0x52;
}

bool CAldlCallback::IsIntact(const unsigned char* frame, unsigned length) {
    unsigned char sum = 0;
    for (unsigned i = 0; i < length; ++i) {
        sum = static_cast<unsigned char>(sum + frame[i]);
    }
    return frame != nullptr && length > 0 && sum == 0;
}

bool CAldlCallback::CanNeverComplete(const unsigned char* buffer, unsigned count) {
    constexpr unsigned char kLongestLengthByte = 0xAA;
    return buffer != nullptr && count >= 2 && (buffer[1] <= 0x52 || buffer[1] > kLongestLengthByte);
}

}  // namespace tarvik
