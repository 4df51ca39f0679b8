#include "tarvik/responders/Aldl.h"

#include <cstring>

#include "tarvik/BigEndian.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CAldlTransaction)

// Request lengths, mode byte included: read 02 A1 A0, write 11 A1 A0 value, seed 0D 01 (a key,
// 0D 02 kH kL, needs four).
const CAldlTransaction::ServiceRow<CAldlTransaction> CAldlTransaction::kServices[3] = {
    {kModeRead, 3, true, &CAldlTransaction::ServiceRead},
    {kModeWrite, 4, true, &CAldlTransaction::ServiceWrite},
    {kModeSecurity, 2, false, &CAldlTransaction::ServiceSecurity},
};

int CAldlTransaction::RequestLength(CPort* /*port*/, int frameLength) {
    return frameLength - kFrameOverhead;
}

CReply CAldlTransaction::Serve(CPort* /*port*/, EmulatedMemory* memory, const uint8_t* request, int length) {
    const ServiceRow<CAldlTransaction>* row = FindService(kServices, request[0]);
    if (row == nullptr || (row->guarded && !IsGuardedAllowed()) || length < row->minLength) {
        return {};
    }
    return (this->*row->serve)(memory, request, length);
}

CReply CAldlTransaction::ServiceRead(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    const uint32_t address = Get16(request + 1);
    uint8_t answer[1 + kReadCount];
    answer[0] = kModeRead;
    if (memory == nullptr || !memory->ReadMemory(address, kReadCount, answer + 1)) {
        std::memset(answer + 1, 0xFF, kReadCount);
    }
    return CReply(answer, sizeof answer);
}

CReply CAldlTransaction::ServiceWrite(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    const uint32_t address = Get16(request + 1);
    const uint8_t value = request[3];
    // Outside both ranges nothing is written; the answer is the same either way.
    if (memory != nullptr) {
        memory->WriteMemory(address, 1, &value);
    }
    return {kModeWrite, 0x00};
}

CReply CAldlTransaction::ServiceSecurity(EmulatedMemory* /*memory*/, const uint8_t* request, int length) {
    if (request[1] == kSubSeed) {
        return SeedReply(kModeSecurity);
    }
    if (request[1] == kSubKey && length >= 4) {
        return {kModeSecurity, kSubKey, TakeKey(request[2], request[3]) ? kKeyAccepted : kKeyRejected};
    }
    // Any other sub-byte, or a key request too short to carry its key, is not answered.
    return {};
}

}  // namespace tarvik
