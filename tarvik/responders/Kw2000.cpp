#include "tarvik/responders/Kw2000.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CKw2000Transaction)

namespace {

// One byte of the 0x21 record: a fixed value (count 0), or drawn as low plus a random value modulo
// count, so that it takes every value of low .. low + count - 1.
struct RecordByte {
    uint8_t low;
    uint8_t count;
};

constexpr RecordByte kRecord[CKw2000Transaction::kRecordLength] = {
    {0x02, 0},  {0x11, 0}, {0x11, 0}, {0x01, 0},  {0x22, 0}, {0x22, 0},  {0x02, 0}, {0x64, 15},
    {0x87, 10}, {0x0A, 5}, {0x64, 8}, {0x14, 5},  {0xC8, 8}, {0x8E, 4},  {0x4D, 4}, {0x3C, 4},
    {0x00, 0},  {0x1C, 6}, {0x1C, 6}, {0x1C, 6},  {0x1C, 6}, {0xC8, 20}, {0x1E, 4}, {0x40, 5},
    {0x64, 8},  {0x64, 8}, {0x0A, 5}, {0x48, 0},  {0x44, 0}, {0x05, 3},  {0x82, 8}, {0x42, 0},
    {0x45, 0},  {0x8E, 0}, {0x32, 6}, {0x87, 15}, {0x32, 6}, {0x32, 6},  {0x11, 0}, {0x22, 0},
    {0x44, 0},  {0x88, 0}, {0x00, 0}, {0x00, 0},  {0x00, 0}, {0x00, 0},  {0x69, 0}, {0x64, 0},
};

// Request lengths, service byte included.
constexpr int kSetPageLength = 7;   // 15 page P3 P2 P1 P0 flags
constexpr int kReadPageLength = 2;  // 16 page
constexpr int kRecordRequestLength = 2;
constexpr int kReadMemoryLength = 5;    // 23 A2 A1 A0 N
constexpr int kSeedLength = 2;          // 27 01
constexpr int kKeyLength = 4;           // 27 02 kH kL
constexpr int kIoControlLength = 2;     // 30 identifier
constexpr int kStartRoutineLength = 4;  // 38 A2 A1 A0
constexpr int kWriteHeaderLength = 5;   // 3D A2 A1 A0 N, then N bytes

uint32_t Address24(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) | bytes[2];
}

uint32_t Address32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | Address24(bytes + 1);
}

bool IsStartCommunication(const uint8_t* request, int length) {
    return (length >= 1 && request[0] == CKw2000Transaction::kStartCommunication) ||
           (length >= 2 && request[0] == CKw2000Transaction::kWakeUp &&
            request[1] == CKw2000Transaction::kStartCommunication);
}

void AnswerStartCommunication(CPort* port) {
    platform::SleepMs(CKw2000Transaction::kBeforeAnswerMs);
    port->AcknowledgeConnect();
}

void Answer(CPort* port, const uint8_t* data, int length) {
    std::memcpy(port->GetTransmitData(), data, static_cast<size_t>(length));
    port->Send(0, length);
}

void Refuse(CPort* port, uint8_t service, uint8_t code) {
    const uint8_t answer[] = {CKw2000Transaction::kNegative, service, code};
    Answer(port, answer, sizeof answer);
}

uint8_t Positive(uint8_t service) {
    return static_cast<uint8_t>(service + CKw2000Transaction::kPositiveOffset);
}

// A request of no bytes resolves where address - 1 ends inside a range that address does not start
// below: the range test of a copy of count bytes, with count 0.
bool EmptyRangeResolves(const EmulatedMemory& memory, uint32_t address) {
    const uint32_t last = address - 1;
    const MemoryRanges ranges = memory.Ranges();
    return (memory.RomSize() > 0 && ranges.romStart <= address && last <= ranges.romEnd) ||
           (memory.RamSize() > 0 && ranges.ramStart <= address && last <= ranges.ramEnd);
}

// The routine's first byte, read straight from the image (overlay pages do not apply); an address
// that resolves nowhere holds 0x00.
uint8_t RoutineByte(const EmulatedMemory& memory, uint32_t address) {
    uint8_t byte = 0x00;
    return memory.ReadDirect(address, 1, &byte) ? byte : 0x00;
}

}  // namespace

void CKw2000Transaction::BuildRecord(uint8_t* record) {
    for (int i = 0; i < kRecordLength; ++i) {
        const RecordByte& entry = kRecord[i];
        record[i] = entry.count == 0 ? entry.low
                                     : static_cast<uint8_t>(entry.low + platform::NextRandom() % entry.count);
    }
}

bool CKw2000Transaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    const int frameLength = port->Receive();
    if (frameLength <= 0) {
        return false;
    }
    // The frame buffer behind a short frame still holds bytes of earlier traffic: only the data bytes
    // this frame carried are looked at.
    const int length = port->GetReceiveDataLength(frameLength);
    if (length >= 1) {
        Dispatch(port, memory, port->GetReceiveData(), length);
    }
    return true;
}

void CKw2000Transaction::OnKeepAliveTimeout(CPort* /*port*/, EmulatedMemory* /*memory*/) {
    m_locked = 1;
}

void CKw2000Transaction::Dispatch(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) {
    const uint8_t service = request[0];
    if (IsStartCommunication(request, length)) {
        AnswerStartCommunication(port);
        return;
    }
    if (service == kWakeUp) {
        return;  // a wake-up byte before anything but start communication is not answered
    }
    switch (service) {
        case kReadLocalIdentifier:
            ServiceRecord(port, request, length);
            return;
        case kSecurityAccess:
            ServiceSecurity(port, request, length);
            return;
        case kSetPage:
        case kReadPage:
        case kReadMemory:
        case kIoControl:
        case kStartRoutine:
        case kWriteMemory:
            break;
        default:
            Refuse(port, service, kNotSupported);
            return;
    }
    // The guarded services have no effect while secure access is demanded and not granted.
    if (!IsGuardedAllowed(m_locked)) {
        Refuse(port, service, kAccessDenied);
        return;
    }
    switch (service) {
        case kSetPage:
            ServiceSetPage(port, memory, request, length);
            break;
        case kReadPage:
            ServiceReadPage(port, memory, request, length);
            break;
        case kReadMemory:
            ServiceReadMemory(port, memory, request, length);
            break;
        case kIoControl:
            ServiceIoControl(port, request, length);
            break;
        case kStartRoutine:
            ServiceStartRoutine(port, memory, request, length);
            break;
        default:
            ServiceWriteMemory(port, memory, request, length);
            break;
    }
}

void CKw2000Transaction::ServiceSetPage(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                        int length) {
    if (length < kSetPageLength) {
        Refuse(port, kSetPage, kNotSupported);
        return;
    }
    const auto index = static_cast<uint8_t>(request[1] - 1);
    const uint32_t address = Address32(request + 2);
    if (memory == nullptr || index >= EmulatedMemory::kPageCount || address < memory->RomStart() ||
        address > memory->RomEnd()) {
        Refuse(port, kSetPage, kOutOfRange);
        return;
    }
    memory->SetPage(index, address, request[6]);
    const uint8_t answer[] = {Positive(kSetPage)};
    Answer(port, answer, sizeof answer);
}

void CKw2000Transaction::ServiceReadPage(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                         int length) {
    if (length < kReadPageLength) {
        Refuse(port, kReadPage, kNotSupported);
        return;
    }
    const auto index = static_cast<uint8_t>(request[1] - 1);
    if (memory == nullptr || index >= EmulatedMemory::kPageCount) {
        Refuse(port, kReadPage, kOutOfRange);
        return;
    }
    const uint32_t address = memory->GetPageAddress(index);
    const uint8_t answer[] = {Positive(kReadPage),
                              index,
                              static_cast<uint8_t>(address >> 24),
                              static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address),
                              memory->GetPageEnabled(index)};
    Answer(port, answer, sizeof answer);
}

void CKw2000Transaction::ServiceRecord(CPort* port, const uint8_t* request, int length) {
    if (length < kRecordRequestLength) {
        Refuse(port, kReadLocalIdentifier, kNotSupported);
        return;
    }
    if (request[1] != kRecordIdentifier) {
        return;  // only the one record is known; any other identifier goes unanswered
    }
    uint8_t answer[2 + kRecordLength] = {Positive(kReadLocalIdentifier), kRecordIdentifier};
    platform::SeedRandom(platform::TickCount());
    BuildRecord(answer + 2);
    Answer(port, answer, sizeof answer);
}

void CKw2000Transaction::ServiceReadMemory(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                           int length) {
    if (length < kReadMemoryLength) {
        Refuse(port, kReadMemory, kNotSupported);
        return;
    }
    const uint32_t address = Address24(request + 1);
    const uint8_t count = request[4];
    uint8_t answer[1 + 255];
    answer[0] = Positive(kReadMemory);
    const bool resolved = memory != nullptr && (count == 0 ? EmptyRangeResolves(*memory, address)
                                                           : memory->ReadMemory(address, count, answer + 1));
    if (!resolved) {
        Refuse(port, kReadMemory, kOutOfRange);
        return;
    }
    Answer(port, answer, 1 + count);
}

void CKw2000Transaction::ServiceSecurity(CPort* port, const uint8_t* request, int length) {
    if (length >= kSeedLength && request[1] == kSubSeed) {
        const uint16_t seed = SeedForAnswer();
        const uint8_t answer[] = {Positive(kSecurityAccess), kSubSeed, static_cast<uint8_t>(seed >> 8),
                                  static_cast<uint8_t>(seed & 0xFFu)};
        Answer(port, answer, sizeof answer);
        return;
    }
    if (length >= kKeyLength && request[1] == kSubKey) {
        const bool accepted = IsKeyAccepted(request[2], request[3]);
        m_locked = accepted ? 0 : 1;
        if (accepted) {
            const uint8_t answer[] = {Positive(kSecurityAccess), kSubKey, kKeyAccepted};
            Answer(port, answer, sizeof answer);
        } else {
            Refuse(port, kSecurityAccess, kAccessDenied);
        }
        return;
    }
    // Another sub-function, or a seed or key request too short to carry its bytes.
    Refuse(port, kSecurityAccess, kNotSupported);
}

void CKw2000Transaction::ServiceIoControl(CPort* port, const uint8_t* request, int length) {
    if (length < kIoControlLength) {
        Refuse(port, kIoControl, kNotSupported);
        return;
    }
    const uint8_t answer[] = {Positive(kIoControl), request[1]};
    Answer(port, answer, sizeof answer);
}

void CKw2000Transaction::ServiceStartRoutine(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                             int length) {
    if (length < kStartRoutineLength) {
        Refuse(port, kStartRoutine, kNotSupported);
        return;
    }
    const uint32_t address = Address24(request + 1);
    if (memory == nullptr || RoutineByte(*memory, address) != kRoutineKernel) {
        Refuse(port, kStartRoutine, kOutOfRange);
        return;
    }
    const uint8_t answer[] = {Positive(kStartRoutine)};
    Answer(port, answer, sizeof answer);
    RunFlashKernel(port, memory);
}

void CKw2000Transaction::ServiceWriteMemory(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                            int length) {
    // The count byte must have come, and as many data bytes as it names.
    if (length < kWriteHeaderLength || length - kWriteHeaderLength < request[4]) {
        Refuse(port, kWriteMemory, kNotSupported);
        return;
    }
    const uint32_t address = Address24(request + 1);
    const uint8_t count = request[4];
    const bool written = memory != nullptr && (count == 0 ? EmptyRangeResolves(*memory, address)
                                                          : memory->WriteMemory(address, count, request + 5));
    if (!written) {
        Refuse(port, kWriteMemory, kOutOfRange);
        return;
    }
    const uint8_t answer[] = {Positive(kWriteMemory)};
    Answer(port, answer, sizeof answer);
}

void CKw2000Transaction::RunFlashKernel(CPort* port, EmulatedMemory* memory) {
    LogText(kEnteringKernel);
    uint32_t t = platform::TickCount();
    for (;;) {
        // The keep-alive time is read at every check: a change made in the window applies at once.
        // Elapsed time is compared, so the clock's wrap does not end the kernel early.
        const auto keepAliveMs = static_cast<uint32_t>(m_keepAliveMs.load());
        if (platform::TickCount() - t > keepAliveMs) {
            LogText(kKernelTimedOut);
            return;
        }
        // Stop, a stop signal or the window closing ends the kernel at its next wait; the session
        // then ends as after any Stop.
        if (StopRequested()) {
            return;
        }
        const int frameLength = port->Receive();
        if (frameLength <= 0) {
            continue;
        }
        const int length = port->GetReceiveDataLength(frameLength);
        const uint8_t* request = port->GetReceiveData();
        if (length >= 1) {
            const uint8_t service = request[0];
            if (IsStartCommunication(request, length)) {
                AnswerStartCommunication(port);
            } else if (service == kWriteMemory) {
                // Inside the kernel writes are not guarded by secure access.
                ServiceWriteMemory(port, memory, request, length);
            } else if (service == kExitKernel) {
                const uint8_t answer[] = {Positive(kExitKernel)};
                Answer(port, answer, sizeof answer);
                LogText(kExitingKernel);
                return;
            } else if (service != kWakeUp) {
                Refuse(port, service, kNotSupported);
            }
        }
        t = platform::TickCount();
    }
}

}  // namespace tarvik
