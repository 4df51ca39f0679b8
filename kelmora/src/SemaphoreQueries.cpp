// Semaphores: counter addresses and semaphore numbers of the slew refresh and external data transfer.

#include "kelmora.h"
#include "kelmora/src/ChrQuery.h"

using namespace kelmora;

// name, semaphore-section field, failure, invalid handle
#define SEMAPHORE_FIELD(name, field, failure, invalid)                                         \
    int32_t name(void* handle) {                                                               \
        return SectionFieldQuery<int32_t>(handle, kSemaphoreSection, field, failure, invalid); \
    }

extern "C" {

// clang-format off
SEMAPHORE_FIELD(Chr_GetSlewRefreshCounterAddress,                Address(0),    -1, -1)
SEMAPHORE_FIELD(Chr_GetSlewRefreshSemaphoreNumber,               Signed(3, 1),  -1, -1)
SEMAPHORE_FIELD(Chr_GetExternalDataBlockTransferCounterAddress,  Address(4),    -1, -1)
SEMAPHORE_FIELD(Chr_GetExternalDataBlockTransferSemaphoreNumber, Signed(7, 1),  -1, -1)
// clang-format on

}  // extern "C"
