#include "tarvik/link/Class2Callback.h"

#include "tarvik/link/ByteSum.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Callback)

namespace {

constexpr int kShortBase = 0xF4;
constexpr int kBytesBesideCount = 8;

}  // namespace

bool CClass2Callback::CanNeverComplete(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count == 0) {
        return false;
    }
    if (buffer[0] == kLongForm) {
        return count >= 3 && buffer[1] == 0 && buffer[2] <= 2;
    }
    return buffer[0] <= kShortBase;
}

unsigned CClass2Callback::FrameLength(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count == 0 || (buffer[0] == kLongForm && count < 3)) {
        return 0;
    }
    const int a =
        buffer[0] == kLongForm ? (buffer[1] * 256 + buffer[2]) - 2 : static_cast<int>(buffer[0]) - kShortBase;
    // The first bytes that never complete (0xEC and below, 0xF4) give no length.
    const auto length = static_cast<unsigned>(a + kBytesBesideCount);
    return a == 0 || a + kBytesBesideCount <= 0 ? 0 : length;
}

bool CClass2Callback::IsIntact(const unsigned char* frame, unsigned length) {
    if (frame == nullptr || length == 0) {
        return false;
    }
    // The message starts after the form's length field and ends before the interface's bytes.
    const unsigned first = frame[0] == kLongForm ? 3 : 1;
    const unsigned message = length - kBytesBesideCount + 3;  // header and data
    if (length < kBytesBesideCount || first + message >= length) {
        return false;
    }
    return static_cast<unsigned char>(ByteSum(frame + first, message) + frame[first + message]) == 0;
}

}  // namespace tarvik
