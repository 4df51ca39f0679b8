#include "tarvik/responders/Class2.h"

#include <algorithm>
#include <cstring>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Transaction)

namespace {

constexpr char kTestMessageTooLong[] = "Class II test message longer than 128 bytes not sent";
constexpr char kTestMessageNotSent[] = "Class II test message not sent: the port is busy";

uint32_t Address24(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) | bytes[2];
}

uint16_t Get16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// How many value bytes a definition's size code reads.
uint32_t ValueSize(uint8_t sizeCode) {
    return sizeCode >= 2 && sizeCode <= 4 ? sizeCode : 1;
}

// Whether address .. address + count - 1 lies in the ROM or the RAM image. With count 0 the last
// address is address - 1, so an empty upload is accepted at a range's start up to one past its end;
// nothing is read for it.
bool Resolves(const EmulatedMemory& memory, uint32_t address, uint32_t count) {
    if (count > 0) {
        return memory.Resolves(address, count);
    }
    const MemoryRanges ranges = memory.Ranges();
    auto holds = [address](uint32_t start, uint32_t end, size_t imageSize) {
        return imageSize > 0 && start <= address && address - 1 <= end;
    };
    return holds(ranges.romStart, ranges.romEnd, memory.RomSize()) ||
           holds(ranges.ramStart, ranges.ramEnd, memory.RamSize());
}

}  // namespace

CClass2Transaction::~CClass2Transaction() {
    m_generators.Stop();
}

void CClass2Transaction::SendTestMessage(const std::vector<uint8_t>& message, CPort* port) {
    if (port == nullptr) {
        return;
    }
    // A longer message does not fit the buffer of the test message; a cut one would leave the bus
    // interface with half a command.
    if (message.size() > kTestMessageSize) {
        LogLine(kTestMessageTooLong);
        return;
    }
    uint8_t buffer[kTestMessageSize] = {};
    std::copy(message.begin(), message.end(), buffer);
    // Between requests the session does not hold the lock; a keep-alive exchange or another
    // program on the line may. Waiting longer than one receive would hold the session up.
    if (port->LockWithin(static_cast<uint32_t>(port->m_defaultTimeoutMs)) == 0) {
        LogLine(kTestMessageNotSent);
        return;
    }
    port->WriteRaw(buffer, static_cast<int>(message.size()), kTestMessageTimeoutMs, 0);
    port->Unlock();
}

void CClass2Transaction::BeginSession(CPort* /*port*/, EmulatedMemory* memory) {
    m_memory = memory;
    m_generators.Start(memory, m_fileName);
}

void CClass2Transaction::OnKeepAliveTimeout(CPort* /*port*/, EmulatedMemory* /*memory*/) {
    m_locked = 1;
    // The values stay where they are for the rest of the session: only BeginSession starts them.
    m_generators.Stop();
}

bool CClass2Transaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    port->Lock();
    const int frameLength = port->Receive();
    if (frameLength <= 0) {
        port->Unlock();
        return false;
    }
    // The frame buffer behind a short frame still holds bytes of earlier traffic, so only the data
    // bytes this frame carried are looked at; a request too short for its service is not answered.
    const int length = frameLength - kFrameOverhead;
    if (length >= 1 && memory != nullptr) {
        Dispatch(port, memory, port->GetReceiveData(), length);
    }
    port->Unlock();
    return true;
}

void CClass2Transaction::Dispatch(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) {
    switch (request[0]) {
        case kReadMemory:
            ServiceReadMemory(port, memory, request, length);
            break;
        case kSecurityAccess:
            ServiceSecurity(port, request, length);
            break;
        case kReadDefined:
            ServiceReadDefined(port, memory, request, length);
            break;
        case kDefineMessage:
            ServiceDefine(port, memory, request, length);
            break;
        case kRequestDownload:
            if (IsGuardedAllowed(m_locked)) {
                Answer(port, {0x74, 0x44});
            } else {
                Answer(port, {kNegative, kRequestDownload, kAccessDenied});
            }
            break;
        case kRequestUpload:
            ServiceUpload(port, memory, request, length);
            break;
        case kTransferData:
            ServiceTransfer(port, memory, request, length);
            break;
        default:
            // Unknown services are not answered; they still keep the link alive.
            break;
    }
}

void CClass2Transaction::Answer(CPort* port, const uint8_t* data, size_t count) {
    std::memmove(port->GetTransmitData(), data, count);
    port->Send(0, static_cast<int>(count));
}

void CClass2Transaction::Answer(CPort* port, std::initializer_list<uint8_t> data) {
    Answer(port, data.begin(), data.size());
}

void CClass2Transaction::ServiceReadMemory(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                           int length) {
    if (length < 5) {
        return;
    }
    // The answer overwrites the request in the shared frame buffer: take what it echoes first.
    uint8_t answer[7] = {kNegative, kReadMemory, request[1], request[2], request[3], request[4], 0};
    if (!IsGuardedAllowed(m_locked)) {
        answer[6] = kAccessDenied;
        Answer(port, answer, sizeof answer);
        return;
    }
    uint8_t value[kReadCount];
    if (!memory->ReadDirect(Address24(request + 1), kReadCount, value)) {
        answer[6] = kOutOfRange;
        Answer(port, answer, sizeof answer);
        return;
    }
    const uint8_t found[7] = {0x63, answer[3], answer[4], value[0], value[1], value[2], value[3]};
    Answer(port, found, sizeof found);
}

void CClass2Transaction::ServiceSecurity(CPort* port, const uint8_t* request, int length) {
    if (length < 2) {
        return;
    }
    if (request[1] == kSubSeed) {
        const uint16_t seed = SeedForAnswer();
        Answer(port, {0x67, kSubSeed, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed & 0xFFu)});
        return;
    }
    if (request[1] == kSubKey && length >= 4) {
        const bool accepted = IsKeyAccepted(request[2], request[3]);
        m_locked = accepted ? 0 : 1;
        Answer(port, {0x67, kSubKey, accepted ? kKeyAccepted : kKeyRejected});
    }
    // Any other sub-byte is not answered.
}

void CClass2Transaction::ServiceDefine(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                       int length) {
    if (length < 6) {
        return;
    }
    const uint8_t identifier = request[1];
    const uint8_t sizeByte = request[2];
    const uint32_t address = Address24(request + 3);
    if (identifier == kClearDefinitions) {
        m_definitions.clear();
        m_identifierIndex.clear();
    }
    // A definition is not checked against the RAM range here; its value is read only where it fits.
    const Definition definition{static_cast<int64_t>(address) - static_cast<int64_t>(memory->RamStart()),
                                address, static_cast<uint8_t>(sizeByte & 7u), identifier};
    const auto known = m_identifierIndex.find(identifier);
    if (known != m_identifierIndex.end()) {
        m_definitions[known->second] = definition;
    } else {
        m_identifierIndex[identifier] = m_definitions.size();
        m_definitions.push_back(definition);
    }
    Answer(port, {0x6C, identifier, sizeByte});
}

void CClass2Transaction::ServiceReadDefined(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                            int length) {
    if (length < 2) {
        return;
    }
    if (request[1] != 0x01) {
        Answer(port, {kNegative, kReadDefined, 0x00, 0x00, 0x00, 0x00, 0x00, kNotSupported});
        return;
    }
    // The identifiers follow 0x01; the list holds eight, so a long frame with more is cut to them.
    const int count = std::min(length - 2, kMaxReadIdentifiers);
    uint8_t identifiers[kMaxReadIdentifiers];
    std::copy(request + 2, request + 2 + count, identifiers);
    for (int i = 0; i < count; ++i) {
        const uint8_t identifier = identifiers[i];
        if (identifier == kSkipIdentifier) {
            continue;
        }
        uint8_t answer[6] = {0x6A, identifier, 0, 0, 0, 0};
        uint32_t size = 4;  // an identifier never defined answers four zero bytes
        const auto known = m_identifierIndex.find(identifier);
        if (known != m_identifierIndex.end()) {
            const Definition& definition = m_definitions[known->second];
            size = ValueSize(definition.sizeCode);
            // A location whose value does not fit inside the RAM image answers zeros.
            if (definition.location >= 0) {
                memory->ReadRam(static_cast<size_t>(definition.location), size, answer + 2);
            }
        }
        Answer(port, answer, 2 + size);
    }
}

void CClass2Transaction::ServiceUpload(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                       int length) {
    if (length < 6) {
        return;
    }
    uint32_t remaining = Get16(request + 1);
    uint32_t address = Address24(request + 3);
    if (!IsGuardedAllowed(m_locked)) {
        const uint8_t answer[8] = {kNegative,  kRequestUpload, request[1], request[2],
                                   request[3], request[4],     request[5], kAccessDenied};
        Answer(port, answer, sizeof answer);
        return;
    }
    if (!Resolves(*memory, address, remaining)) {
        Answer(port, {0x75, kUploadOutOfRange});
        return;
    }
    Answer(port, {0x75, kUploadAccepted});
    while (remaining != 0) {
        const uint32_t count = std::min(remaining, kUploadBlock);
        remaining -= count;
        uint8_t* block = port->GetTransmitData();
        block[0] = kTransferData;
        block[1] = 0x01;
        block[2] = static_cast<uint8_t>(count >> 8);
        block[3] = static_cast<uint8_t>(count & 0xFFu);
        block[4] = static_cast<uint8_t>(address >> 16);
        block[5] = static_cast<uint8_t>(address >> 8);
        block[6] = static_cast<uint8_t>(address);
        if (!memory->ReadDirect(address, count, block + 7)) {
            std::memset(block + 7, 0, count);
        }
        uint16_t sum = 0;
        for (uint32_t i = 1; i < 7 + count; ++i) {
            sum = static_cast<uint16_t>(sum + block[i]);
        }
        block[7 + count] = static_cast<uint8_t>(sum >> 8);
        block[8 + count] = static_cast<uint8_t>(sum & 0xFFu);
        port->Send(0, static_cast<int>(9 + count));
        address += count;
        // The tool acknowledges each block with 76 01 73 or 76 01 78; anything else, or silence,
        // ends the upload without a further answer. So does a Stop: the session ends at once.
        if (StopRequested()) {
            return;
        }
        const int replyLength = port->Receive() - kFrameOverhead;
        if (StopRequested()) {
            return;
        }
        if (replyLength < 3) {
            return;
        }
        const uint8_t* reply = port->GetReceiveData();
        if (reply[0] != 0x76 || reply[1] != 0x01 ||
            (reply[2] != kTransferMore && reply[2] != kTransferStored)) {
            return;
        }
    }
}

void CClass2Transaction::ServiceTransfer(CPort* port, EmulatedMemory* memory, const uint8_t* request,
                                         int length) {
    if (length < 7) {
        return;
    }
    const uint32_t count = Get16(request + 2);
    const uint32_t address = Address24(request + 4);
    if (count == 0 || !Resolves(*memory, address, count)) {
        Answer(port, {kNegative, kRequestDownload, kConditionsNotCorrect});
        return;
    }
    // The request must carry its data and the two checksum bytes.
    if (static_cast<uint32_t>(length) < 9 + count) {
        return;
    }
    uint16_t sum = 0;
    for (uint32_t i = 1; i < 7 + count; ++i) {
        sum = static_cast<uint16_t>(sum + request[i]);
    }
    const bool stored = sum == Get16(request + 7 + count) && memory->WriteDirect(address, count, request + 7);
    Answer(port, {0x76, 0x00, stored ? kTransferStored : kTransferChecksumWrong});
}

}  // namespace tarvik
