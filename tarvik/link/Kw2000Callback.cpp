#include "tarvik/link/Kw2000Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CKw2000Callback)

namespace {

constexpr unsigned char kAddressesPresent = 0x80;
constexpr unsigned char kLengthMask = 0x3F;

bool HasAddresses(unsigned char format) {
    return (format & kAddressesPresent) != 0;
}

bool HasLengthByte(unsigned char format) {
    return (format & kLengthMask) == 0;
}

}  // namespace

unsigned CKw2000Callback::HeaderLength(unsigned char format) {
    return 1 + (HasAddresses(format) ? 2u : 0u) + (HasLengthByte(format) ? 1u : 0u);
}

unsigned CKw2000Callback::DataLength(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count == 0) {
        return 0;
    }
    const unsigned char format = buffer[0];
    if (!HasLengthByte(format)) {
        return format & kLengthMask;
    }
    const unsigned lengthOffset = HeaderLength(format) - 1;
    return count > lengthOffset ? buffer[lengthOffset] : 0;
}

unsigned CKw2000Callback::IsComplete(const unsigned char* buffer, unsigned count) {
    const unsigned length = DataLength(buffer, count);
    // A length byte of 0 announces no data: such a frame never completes and goes at the time-out.
    if (length == 0) {
        return 0;
    }
    const unsigned frameLength = HeaderLength(buffer[0]) + length + 1;
    return frameLength > count ? 0 : frameLength;
}

bool CKw2000Callback::CanNeverComplete(const unsigned char* buffer, unsigned count) {
    return buffer != nullptr && count > 0 && buffer[0] == kWakeUpByte;
}

}  // namespace tarvik
