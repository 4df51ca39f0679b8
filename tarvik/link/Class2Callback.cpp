#include "tarvik/link/Class2Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Callback)

namespace {

constexpr unsigned char kLongForm = 0xFF;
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
    unsigned char sum = 0;
    for (unsigned i = first; i < first + message; ++i) {
        sum = static_cast<unsigned char>(sum + frame[i]);
    }
    return static_cast<unsigned char>(sum + frame[first + message]) == 0;
}

unsigned CClass2Callback::IsComplete(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count == 0) {
        return 0;
    }
    int a = 0;
    if (buffer[0] == kLongForm) {
        if (count < 3) {
            return 0;
        }
        a = (buffer[1] * 256 + buffer[2]) - 2;
    } else {
        a = static_cast<int>(buffer[0]) - kShortBase;
    }
    if (a == 0) {
        return 0;
    }
    // Compared as unsigned: first bytes 0xED to 0xF3 (and long lengths 0 and 1) make frames of 1 to 7
    // bytes, while 0xEC and everything below it never complete; their bytes go at the reception's
    // time-out.
    const unsigned length = static_cast<unsigned>(a + kBytesBesideCount);
    if (length > count) {
        return 0;
    }
    return length;
}

}  // namespace tarvik
