#pragma once
#include <cstdint>

namespace platform {

// Waits at most timeoutMs for the program's standard input and reads what came, at most maxBytes:
// the count read, 0 when nothing came in that time, -1 at the end of the input or when it failed.
int ReadStandardInput(uint8_t* buffer, int maxBytes, uint32_t timeoutMs);

}  // namespace platform
