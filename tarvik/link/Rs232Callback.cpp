/*
 * Base frame test: a link that supplies only FrameLength gets its completeness check from
 * IsComplete.
 */
#include "tarvik/link/Rs232Callback.h"

namespace tarvik {

IMPLEMENT_DYNCREATE(CRs232Callback)

unsigned CRs232Callback::IsComplete(const unsigned char* buffer, unsigned count) {
    const unsigned length = FrameLength(buffer, count);
    // Length 0 passes and still means no frame; 7 announced with 5 there gives 0.
    return length <= count ? length : 0;
}

bool CRs232Callback::CanNeverComplete(const unsigned char* /*buffer*/, unsigned /*count*/) {
    return false;
}

unsigned CRs232Callback::FrameLength(const unsigned char* /*buffer*/, unsigned /*count*/) {
    return 0;
}

bool CRs232Callback::IsIntact(const unsigned char* /*frame*/, unsigned /*length*/) {
    return true;
}

}  // namespace tarvik
