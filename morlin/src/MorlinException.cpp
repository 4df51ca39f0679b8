/*
 * Returns text owned by the exception, valid while it lives.
 */
#include "morlin/src/MorlinException.h"

namespace morlin {

const char* CMorlinException::what() const noexcept {
    return m_message.c_str();
}

}  // namespace morlin
