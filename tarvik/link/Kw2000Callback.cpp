#include "tarvik/link/Kw2000Callback.h"

#include "tarvik/link/ByteSum.h"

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

unsigned CKw2000Callback::FrameLength(const unsigned char* buffer, unsigned count) {
    const unsigned length = DataLength(buffer, count);
    // A length byte of 0 announces no data: the header gives no length.
    return length == 0 ? 0 : HeaderLength(buffer[0]) + length + 1;
}

bool CKw2000Callback::IsIntact(const unsigned char* frame, unsigned length) {
    if (frame == nullptr || length < 2) {
        return false;
    }
    return ByteSum(frame, length - 1) == frame[length - 1];
}

bool CKw2000Callback::CanNeverComplete(const unsigned char* buffer, unsigned count) {
    if (buffer == nullptr || count == 0) {
        return false;
    }
    const unsigned char format = buffer[0];
    if (format == kWakeUpByte) {
        return true;
    }
    if (!m_everyTarget && HasAddresses(format) && count >= 2 && buffer[1] != kEcuAddress) {
        return true;
    }
    // A length byte of 0 announces no data: such a frame never completes. Waiting for it would hold
    // every byte behind it until the reception's time-out (in noise, one pair 40 00 in 65,536).
    const unsigned header = HeaderLength(format);
    return HasLengthByte(format) && count >= header && buffer[header - 1] == 0;
}

}  // namespace tarvik
