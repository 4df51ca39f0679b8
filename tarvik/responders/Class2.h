#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "tarvik/responders/SignalGenerators.h"
#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The controller side of Class 2, behind the bus interface: memory reads, dynamically defined
// messages built from RAM addresses, seed and key, downloads into memory and uploads out of it in
// blocks; during the session the signal generators animate RAM. Every request is handled under the
// port's lock, which the window thread's test message also takes.
class CClass2Transaction : public CTransaction {
    DECLARE_DYNCREATE(CClass2Transaction)

public:
    static constexpr uint8_t kReadDefined = 0x2A;
    static constexpr uint8_t kDefineMessage = 0x2C;
    static constexpr uint8_t kRequestDownload = 0x34;
    static constexpr uint8_t kRequestUpload = 0x35;
    static constexpr uint8_t kTransferData = 0x36;
    static constexpr uint8_t kKeyRejected = 0x35;
    static constexpr uint8_t kConditionsNotCorrect = 0x22;
    static constexpr uint8_t kClearDefinitions = 0xFE;
    static constexpr uint8_t kSkipIdentifier = 0xFF;
    static constexpr uint8_t kDownloadAccepted = 0x44;
    static constexpr uint8_t kUploadAccepted = 0x54;
    static constexpr uint8_t kUploadOutOfRange = 0x52;
    static constexpr uint8_t kTransferStored = 0x73;
    static constexpr uint8_t kTransferMore = 0x78;
    static constexpr uint8_t kTransferChecksumWrong = 0x77;
    static constexpr uint32_t kReadCount = 4;
    static constexpr uint32_t kUploadBlock = 256;
    static constexpr int kMaxReadIdentifiers = 8;
    static constexpr size_t kTestMessageSize = 128;
    static constexpr int kTestMessageTimeoutMs = 500;
    // Bytes of a received frame besides its data, in either receive form of the bus interface.
    static constexpr int kFrameOverhead = 8;

    CClass2Transaction() = default;
    // The generator thread ends before the responder goes.
    ~CClass2Transaction() override;

    void SendTestMessage(const std::vector<uint8_t>& message, CPort* port) override;
    void BeginSession(CPort* port, EmulatedMemory* memory) override;
    bool ServiceRequest(CPort* port, EmulatedMemory* memory) override;
    void OnKeepAliveTimeout(CPort* port, EmulatedMemory* memory) override;

    bool GeneratorsAlive() const { return m_generators.Alive(); }

protected:
    int RequestLength(CPort* port, int frameLength) override;
    CReply Serve(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) override;

private:
    struct Definition {
        int64_t location;  // RAM offset where the value is read
        uint32_t address;
        uint8_t sizeCode;
        uint8_t identifier;
    };

    // Each takes the request data (service byte first) and the number of data bytes the frame holds.
    CReply ServiceReadMemory(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceSecurity(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceReadDefined(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceDefine(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceDownload(EmulatedMemory* memory, const uint8_t* request, int length);
    // Sends the acceptance and the blocks itself, each block after the tool's acknowledgement.
    CReply ServiceUpload(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceTransfer(EmulatedMemory* memory, const uint8_t* request, int length);

    static const ServiceRow<CClass2Transaction> kServices[7];
    CSignalGenerators m_generators;
    EmulatedMemory* m_memory = nullptr;
    // Definitions of 0x2C, and which one answers an identifier. A new definition of an identifier
    // replaces the old one, so the table never holds more than one entry per identifier.
    std::vector<Definition> m_definitions;
    std::map<uint16_t, size_t> m_identifierIndex;
};

}  // namespace tarvik
