#pragma once
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

// The bus interface passes each bus message in one of two forms, told apart by the first byte:
// short, 0xF4 + k (k 1 to 10) and k + 8 bytes in all; long, 0xFF and a 16-bit length L, L + 6 bytes
// in all. The frame's content is not verified here.
class CClass2Callback : public CRs232Callback {
    DECLARE_DYNCREATE(CClass2Callback)

public:
    unsigned IsComplete(const unsigned char* buffer, unsigned count) override;
};

}  // namespace tarvik
