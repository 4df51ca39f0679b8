#include "tarvik/responders/Class2.h"

#include <algorithm>
#include <cstring>

#include "tarvik/BigEndian.h"
#include "tarvik/EmulatedMemory.h"
#include "tarvik/IoLog.h"
#include "tarvik/TargetAddress.h"
#include "tarvik/link/Port.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CClass2Transaction)

namespace {

constexpr char kTestMessageTooLong[] = "Class II test message longer than 128 bytes not sent";
constexpr char kTestMessageNotSent[] = "Class II test message not sent: the port is busy";

// How many value bytes a definition's size code reads.
uint32_t ValueSize(uint8_t sizeCode) {
    return sizeCode >= 2 && sizeCode <= 4 ? sizeCode : 1;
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

void CClass2Transaction::OnKeepAliveTimeout(CPort* port, EmulatedMemory* memory) {
    CTransaction::OnKeepAliveTimeout(port, memory);
    // The values stay where they are for the rest of the session: only BeginSession starts them.
    m_generators.Stop();
}

// Request lengths, service byte included: 23 A2 A1 A0 x, 27 sub, 2A 01, 2C id size A2 A1 A0,
// 34, 35 C1 C0 A2 A1 A0, 36 sub C1 C0 A2 A1 A0 (then the data and two checksum bytes). Secure
// access guards 0x23, 0x34 and 0x35; their refusals differ, so each service looks at the lock.
const CTransaction::ServiceRow<CClass2Transaction> CClass2Transaction::kServices[7] = {
    {kReadMemory, 5, false, &CClass2Transaction::ServiceReadMemory},
    {kSecurityAccess, 2, false, &CClass2Transaction::ServiceSecurity},
    {kReadDefined, 2, false, &CClass2Transaction::ServiceReadDefined},
    {kDefineMessage, 6, false, &CClass2Transaction::ServiceDefine},
    {kRequestDownload, 1, false, &CClass2Transaction::ServiceDownload},
    {kRequestUpload, 6, false, &CClass2Transaction::ServiceUpload},
    {kTransferData, 7, false, &CClass2Transaction::ServiceTransfer},
};

bool CClass2Transaction::ServiceRequest(CPort* port, EmulatedMemory* memory) {
    // Every request is served under the port's lock, which the test message also takes.
    port->Lock();
    const bool received = CTransaction::ServiceRequest(port, memory);
    port->Unlock();
    return received;
}

int CClass2Transaction::RequestLength(CPort* /*port*/, int frameLength) {
    return frameLength - kFrameOverhead;
}

CReply CClass2Transaction::Serve(CPort* /*port*/, EmulatedMemory* memory, const uint8_t* request,
                                 int length) {
    // Unknown services and requests too short for their service are not answered; they still keep
    // the link alive.
    const ServiceRow<CClass2Transaction>* row = FindService(kServices, request[0]);
    if (memory == nullptr || row == nullptr || length < row->minLength) {
        return {};
    }
    return (this->*row->serve)(memory, request, length);
}

CReply CClass2Transaction::ServiceDownload(EmulatedMemory* /*memory*/, const uint8_t* /*request*/,
                                           int /*length*/) {
    if (!IsGuardedAllowed()) {
        return CReply::Negative(kRequestDownload, kAccessDenied);
    }
    return {PositiveAnswer(kRequestDownload), kDownloadAccepted};
}

CReply CClass2Transaction::ServiceReadMemory(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    // A refusal echoes the address and the byte after it.
    if (!IsGuardedAllowed()) {
        return CReply::Negative(kReadMemory, kAccessDenied, request + 1, 4);
    }
    uint8_t answer[3 + kReadCount] = {PositiveAnswer(kReadMemory), request[2], request[3]};
    if (!memory->ReadDirect(Address24(request + 1), kReadCount, answer + 3)) {
        return CReply::Negative(kReadMemory, kOutOfRange, request + 1, 4);
    }
    return CReply(answer, sizeof answer);
}

CReply CClass2Transaction::ServiceSecurity(EmulatedMemory* /*memory*/, const uint8_t* request, int length) {
    if (request[1] == kSubSeed) {
        return SeedReply(PositiveAnswer(kSecurityAccess));
    }
    if (request[1] == kSubKey && length >= 4) {
        const bool accepted = TakeKey(request[2], request[3]);
        return {PositiveAnswer(kSecurityAccess), kSubKey, accepted ? kKeyAccepted : kKeyRejected};
    }
    // Any other sub-byte is not answered.
    return {};
}

CReply CClass2Transaction::ServiceDefine(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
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
    return {PositiveAnswer(kDefineMessage), identifier, sizeByte};
}

CReply CClass2Transaction::ServiceReadDefined(EmulatedMemory* memory, const uint8_t* request, int length) {
    if (request[1] != 0x01) {
        const uint8_t zeros[5] = {};
        return CReply::Negative(kReadDefined, kNotSupported, zeros, sizeof zeros);
    }
    // One message per identifier after 0x01; the list holds eight, so a long frame with more is cut
    // to them.
    const int count = std::min(length - 2, kMaxReadIdentifiers);
    CReply reply;
    for (int i = 0; i < count; ++i) {
        const uint8_t identifier = request[2 + i];
        if (identifier == kSkipIdentifier) {
            continue;
        }
        uint8_t answer[6] = {PositiveAnswer(kReadDefined), identifier, 0, 0, 0, 0};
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
        reply.Add(CReply(answer, 2 + size));
    }
    return reply;
}

CReply CClass2Transaction::ServiceUpload(EmulatedMemory* memory, const uint8_t* request, int /*length*/) {
    if (!IsGuardedAllowed()) {
        return CReply::Negative(kRequestUpload, kAccessDenied, request + 1, 5);
    }
    uint32_t remaining = Get16(request + 1);
    uint32_t address = Address24(request + 3);
    if (!CopyResolves(*memory, address, remaining)) {
        return {PositiveAnswer(kRequestUpload), kUploadOutOfRange};
    }
    // A long exchange: the acceptance, then the blocks, each acknowledged by the tool.
    CPort* port = ServingPort();
    Respond(port, {PositiveAnswer(kRequestUpload), kUploadAccepted}, kRequestUpload);
    uint8_t block[9 + kUploadBlock];
    while (remaining != 0) {
        const uint32_t count = std::min(remaining, kUploadBlock);
        remaining -= count;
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
        Respond(port, CReply(block, 9 + count), kRequestUpload);
        address += count;
        // The tool acknowledges each block with 76 01 73 or 76 01 78; anything else, or silence,
        // ends the upload without a further answer. So does a Stop: the session ends at once.
        if (StopRequested()) {
            return {};
        }
        const int replyLength = port->Receive() - kFrameOverhead;
        if (StopRequested() || replyLength < 3) {
            return {};
        }
        const uint8_t* reply = port->GetReceiveData();
        if (reply[0] != PositiveAnswer(kTransferData) || reply[1] != 0x01 ||
            (reply[2] != kTransferMore && reply[2] != kTransferStored)) {
            return {};
        }
    }
    return {};
}

CReply CClass2Transaction::ServiceTransfer(EmulatedMemory* memory, const uint8_t* request, int length) {
    const uint32_t count = Get16(request + 2);
    const uint32_t address = Address24(request + 4);
    if (count == 0 || !CopyResolves(*memory, address, count)) {
        return CReply::Negative(kRequestDownload, kConditionsNotCorrect);
    }
    // The request must carry its data and the two checksum bytes.
    if (static_cast<uint32_t>(length) < 9 + count) {
        return {};
    }
    uint16_t sum = 0;
    for (uint32_t i = 1; i < 7 + count; ++i) {
        sum = static_cast<uint16_t>(sum + request[i]);
    }
    const bool stored = sum == Get16(request + 7 + count) && memory->WriteDirect(address, count, request + 7);
    return {PositiveAnswer(kTransferData), 0x00, stored ? kTransferStored : kTransferChecksumWrong};
}

}  // namespace tarvik
