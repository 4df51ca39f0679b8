#pragma once
#include <cstdint>

#include "platform/Random.h"
#include "tarvik/responders/Transaction.h"

namespace tarvik {

// The controller side of KW2000: start of communication, secure access, memory read and write by
// address, the fixed data record, input/output control, the four overlay pages and the start of a
// routine by address. A routine start on a byte 0x01 runs the flash kernel: a reduced request loop
// that takes memory writes until the tool ends it (0x17) or falls silent for the keep-alive time.
class CKw2000Transaction : public CTransaction {
    DECLARE_DYNCREATE(CKw2000Transaction)

public:
    static constexpr uint8_t kWakeUp = 0x00;
    static constexpr uint8_t kStartCommunication = 0x81;
    static constexpr uint8_t kSetPage = 0x15;
    static constexpr uint8_t kReadPage = 0x16;
    static constexpr uint8_t kExitKernel = 0x17;
    static constexpr uint8_t kReadLocalIdentifier = 0x21;
    static constexpr uint8_t kIoControl = 0x30;
    static constexpr uint8_t kStartRoutine = 0x38;
    static constexpr uint8_t kWriteMemory = 0x3D;
    static constexpr uint8_t kRecordIdentifier = 0x01;
    static constexpr uint8_t kRoutineKernel = 0x01;  // the byte at a routine's address that runs the kernel
    static constexpr int kRecordLength = 48;
    static constexpr uint32_t kBeforeAnswerMs = 50;

    static constexpr const char* kEnteringKernel = "Entering Flash Kernel";
    static constexpr const char* kKernelTimedOut = "I/O Timeout, exit Flash Kernel";
    static constexpr const char* kExitingKernel = "Exit Flash Kernel";

    // The 48 bytes of the 0x21 record: fixed bytes as they stand, the others drawn afresh from the
    // generator in offset order.
    static void BuildRecord(uint8_t* record, platform::CRandom& random);

protected:
    CReply Serve(CPort* port, EmulatedMemory* memory, const uint8_t* request, int length) override;

private:
    static constexpr int kWriteHeaderLength = 5;  // 3D A2 A1 A0 N, then N bytes

    // Each takes the request data (service first) and the number of data bytes the frame carried.
    CReply ServiceSetPage(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceReadPage(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceRecord(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceReadMemory(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceSecurity(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceIoControl(EmulatedMemory* memory, const uint8_t* request, int length);
    // Answers 0x78 and runs the flash kernel when the routine's byte is 0x01.
    CReply ServiceStartRoutine(EmulatedMemory* memory, const uint8_t* request, int length);
    CReply ServiceWriteMemory(EmulatedMemory* memory, const uint8_t* request, int length);
    void RunFlashKernel(CPort* port, EmulatedMemory* memory);

    static const ServiceRow<CKw2000Transaction> kServices[8];

    // Draws the record's values, seeded from the clock at each record.
    platform::CRandom m_random;
};

}  // namespace tarvik
