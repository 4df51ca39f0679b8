#include "tarvik/responders/Aldl.h"

#include <cstring>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CAldlTransaction)

namespace {

uint32_t AddressOf(const uint8_t* request) {
    return (static_cast<uint32_t>(request[1]) << 8) | request[2];
}

}  // namespace

bool CAldlTransaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    const int frameLength = port->Receive();
    if (frameLength <= 0) {
        return false;
    }
    // The frame buffer behind a short frame still holds bytes of earlier traffic, so only the data
    // bytes this frame carried are looked at; a request too short for its mode is not answered.
    const int length = frameLength - kFrameOverhead;
    if (length < 1) {
        return true;
    }
    const uint8_t* request = port->GetReceiveData();
    switch (request[0]) {
        case kModeRead:
            if (IsGuardedAllowed(m_locked)) {
                ServiceRead(port, memory, request, length);
            }
            break;
        case kModeWrite:
            if (IsGuardedAllowed(m_locked)) {
                ServiceWrite(port, memory, request, length);
            }
            break;
        case kModeSecurity:
            ServiceSecurity(port, request, length);
            break;
        default:
            // Mode 0x01 and unknown modes are never answered; they still keep the link alive.
            break;
    }
    return true;
}

void CAldlTransaction::OnKeepAliveTimeout(CPort* /*port*/, EmulatedMemory* /*memory*/) {
    m_locked = 1;
}

void CAldlTransaction::ServiceRead(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) {
    if (length < 3) {
        return;
    }
    const uint32_t address = AddressOf(request);
    uint8_t block[kReadCount];
    if (memory == nullptr || !memory->ReadMemory(address, kReadCount, block)) {
        std::memset(block, 0xFF, sizeof block);
    }
    uint8_t* answer = port->GetTransmitData();
    answer[0] = kModeRead;
    std::memcpy(answer + 1, block, sizeof block);
    port->Send(0, 1 + kReadCount);
}

void CAldlTransaction::ServiceWrite(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) {
    if (length < 4) {
        return;
    }
    const uint32_t address = AddressOf(request);
    const uint8_t value = request[3];
    // Outside both ranges nothing is written; the answer is the same either way.
    if (memory != nullptr) {
        memory->WriteMemory(address, 1, &value);
    }
    uint8_t* answer = port->GetTransmitData();
    answer[0] = kModeWrite;
    answer[1] = 0x00;
    port->Send(0, 2);
}

void CAldlTransaction::ServiceSecurity(CPort* port, const uint8_t* request, int length) {
    if (length < 2) {
        return;
    }
    if (request[1] == kSubSeed) {
        const uint16_t seed = SeedForAnswer();
        uint8_t* answer = port->GetTransmitData();
        answer[0] = kModeSecurity;
        answer[1] = kSubSeed;
        answer[2] = static_cast<uint8_t>(seed >> 8);
        answer[3] = static_cast<uint8_t>(seed & 0xFFu);
        port->Send(0, 4);
        return;
    }
    if (request[1] == kSubKey) {
        if (length < 4) {
            return;
        }
        const bool accepted = IsKeyAccepted(request[2], request[3]);
        m_locked = accepted ? 0 : 1;
        uint8_t* answer = port->GetTransmitData();
        answer[0] = kModeSecurity;
        answer[1] = kSubKey;
        answer[2] = accepted ? kKeyAccepted : kKeyRejected;
        port->Send(0, 3);
    }
    // Any other sub-byte is not answered.
}

}  // namespace tarvik
