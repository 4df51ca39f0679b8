#include "tarvik/link/Class2Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Callback)

namespace {

constexpr unsigned char kLongForm = 0xFF;
constexpr int kShortBase = 0xF4;
constexpr int kBytesBesideCount = 8;

}  // namespace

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
