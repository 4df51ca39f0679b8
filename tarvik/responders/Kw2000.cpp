#include "tarvik/responders/Kw2000.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/TargetAddress.h"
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

bool IsStartCommunication(const uint8_t* request, int length) {
    return (length >= 1 && request[0] == CKw2000Transaction::kStartCommunication) ||
           (length >= 2 && request[0] == CKw2000Transaction::kWakeUp &&
            request[1] == CKw2000Transaction::kStartCommunication);
}

// A tool that has sent more behind its start communication did not wait for the answer: on the
// single-wire line the answer would run into its bytes, and each one answered would cost the wait.
// A burst of such requests therefore costs one wait, for the last of them.
void AnswerStartCommunication(CPort* port) {
    if (port->InputWaiting()) {
        return;
    }
    platform::SleepMs(CKw2000Transaction::kBeforeAnswerMs);
    port->AcknowledgeConnect();
}

// The routine's first byte, read straight from the image (overlay pages do not apply); an address
// that resolves nowhere holds 0x00.
uint8_t RoutineByte(const EmulatedMemory& memory, uint32_t address) {
    uint8_t byte = 0x00;
    return memory.ReadDirect(address, 1, &byte) ? byte : 0x00;
}

}  // namespace

void CKw2000Transaction::BuildRecord(uint8_t* record, platform::CRandom& random) {
    for (int i = 0; i < kRecordLength; ++i) {
        const RecordByte& entry = kRecord[i];
        record[i] =
            entry.count == 0 ? entry.low : static_cast<uint8_t>(entry.low + random.Next() % entry.count);
    }
}

// Request lengths, service byte included: 15 page P3 P2 P1 P0 flags, 16 page, 21 identifier,
// 23 A2 A1 A0 N, 27 sub (the seed and key requests check their own lengths), 30 identifier,
// 38 A2 A1 A0, 3D A2 A1 A0 N and then N bytes. A request too short is refused as not supported.
const CTransaction::ServiceRow<CKw2000Transaction> CKw2000Transaction::kServices[8] = {
    {kReadLocalIdentifier, 2, false, &CKw2000Transaction::ServiceRecord},
    {kSecurityAccess, 1, false, &CKw2000Transaction::ServiceSecurity},
    {kSetPage, 7, true, &CKw2000Transaction::ServiceSetPage},
    {kReadPage, 2, true, &CKw2000Transaction::ServiceReadPage},
    {kReadMemory, 5, true, &CKw2000Transaction::ServiceReadMemory},
    {kIoControl, 2, true, &CKw2000Transaction::ServiceIoControl},
    {kStartRoutine, 4, true, &CKw2000Transaction::ServiceStartRoutine},
    {kWriteMemory, 5, true, &CKw2000Transaction::ServiceWriteMemory},
};

CReply CKw2000Transaction::Serve(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) {
    const uint8_t service = request[0];
    if (IsStartCommunication(request, length)) {
        // A handshake again: answered as at the connection, never faulted.
        AnswerStartCommunication(port);
        return {};
    }
    if (service == kWakeUp) {
        return {};  // a wake-up byte before anything but start communication is not answered
    }
    const ServiceRow<CKw2000Transaction>* row = FindService(kServices, service);
    if (row == nullptr) {
        return CReply::Negative(service, kNotSupported);
    }
    // The guarded services have no effect while secure access is demanded and not granted.
    if (row->guarded && !IsGuardedAllowed()) {
        return CReply::Negative(service, kAccessDenied);
    }
    if (length < row->minLength) {
        return CReply::Negative(service, kNotSupported);
    }
    return (this->*row->serve)(memory, request, length);
}

CReply CKw2000Transaction::ServiceSetPage(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    const auto index = static_cast<uint8_t>(request[1] - 1);
    const uint32_t address = (static_cast<uint32_t>(request[2]) << 24) | Address24(request + 3);
    if (memory == nullptr || index >= EmulatedMemory::kPageCount || address < memory->RomStart() ||
        address > memory->RomEnd()) {
        return CReply::Negative(kSetPage, kOutOfRange);
    }
    memory->SetPage(index, address, request[6]);
    return {PositiveAnswer(kSetPage)};
}

CReply CKw2000Transaction::ServiceReadPage(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    const auto index = static_cast<uint8_t>(request[1] - 1);
    if (memory == nullptr || index >= EmulatedMemory::kPageCount) {
        return CReply::Negative(kReadPage, kOutOfRange);
    }
    const uint32_t address = memory->GetPageAddress(index);
    return {PositiveAnswer(kReadPage),           index,
            static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 8),  static_cast<uint8_t>(address),
            memory->GetPageEnabled(index)};
}

CReply CKw2000Transaction::ServiceRecord(EmulatedMemory* /*memory*/, const uint8_t* request, int /*length*/) {
    if (request[1] != kRecordIdentifier) {
        return {};  // only the one record is known; any other identifier goes unanswered
    }
    uint8_t answer[2 + kRecordLength] = {PositiveAnswer(kReadLocalIdentifier), kRecordIdentifier};
    m_random.Seed(platform::TickCount());
    BuildRecord(answer + 2, m_random);
    return CReply(answer, sizeof answer);
}

CReply CKw2000Transaction::ServiceReadMemory(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    const uint32_t address = Address24(request + 1);
    const uint8_t count = request[4];
    uint8_t answer[1 + 255];
    answer[0] = PositiveAnswer(kReadMemory);
    const bool resolved = memory != nullptr && (count == 0 ? CopyResolves(*memory, address, 0)
                                                           : memory->ReadMemory(address, count, answer + 1));
    if (!resolved) {
        return CReply::Negative(kReadMemory, kOutOfRange);
    }
    return CReply(answer, 1 + static_cast<size_t>(count));
}

CReply CKw2000Transaction::ServiceSecurity(EmulatedMemory* /*memory*/, const uint8_t* request, int length) {
    if (length >= 2 && request[1] == kSubSeed) {
        return SeedReply(PositiveAnswer(kSecurityAccess));
    }
    if (length >= 4 && request[1] == kSubKey) {
        if (TakeKey(request[2], request[3])) {
            return {PositiveAnswer(kSecurityAccess), kSubKey, kKeyAccepted};
        }
        return CReply::Negative(kSecurityAccess, kAccessDenied);
    }
    // Another sub-function, or a seed or key request too short to carry its bytes.
    return CReply::Negative(kSecurityAccess, kNotSupported);
}

CReply CKw2000Transaction::ServiceIoControl(EmulatedMemory* /*memory*/, const uint8_t* request,
                                            int /*length*/) {
    return {PositiveAnswer(kIoControl), request[1]};
}

CReply CKw2000Transaction::ServiceStartRoutine(EmulatedMemory* memory, const uint8_t* request,
                                               int /*length*/) {
    const uint32_t address = Address24(request + 1);
    if (memory == nullptr || RoutineByte(*memory, address) != kRoutineKernel) {
        return CReply::Negative(kStartRoutine, kOutOfRange);
    }
    // A long exchange: the answer goes out before the kernel takes the line.
    Respond(ServingPort(), {PositiveAnswer(kStartRoutine)}, kStartRoutine);
    RunFlashKernel(ServingPort(), memory);
    return {};
}

CReply CKw2000Transaction::ServiceWriteMemory(EmulatedMemory* memory, const uint8_t* request, int length) {
    // As many data bytes as the count byte names must have come.
    if (length - kWriteHeaderLength < request[4]) {
        return CReply::Negative(kWriteMemory, kNotSupported);
    }
    const uint32_t address = Address24(request + 1);
    const uint8_t count = request[4];
    const bool written = memory != nullptr && (count == 0 ? CopyResolves(*memory, address, 0)
                                                          : memory->WriteMemory(address, count, request + 5));
    if (!written) {
        return CReply::Negative(kWriteMemory, kOutOfRange);
    }
    return {PositiveAnswer(kWriteMemory)};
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
                Respond(port,
                        length < kWriteHeaderLength ? CReply::Negative(kWriteMemory, kNotSupported)
                                                    : ServiceWriteMemory(memory, request, length),
                        service);
            } else if (service == kExitKernel) {
                Respond(port, {PositiveAnswer(kExitKernel)}, service);
                LogText(kExitingKernel);
                return;
            } else if (service != kWakeUp) {
                Respond(port, CReply::Negative(service, kNotSupported), service);
            }
        }
        t = platform::TickCount();
    }
}

}  // namespace tarvik
