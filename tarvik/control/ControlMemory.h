#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tarvik/EmulatedMemory.h"

namespace tarvik {

// Memory as a control client sees it: the bytes a tool reads and writes (through the overlay pages),
// across ROM and RAM where they adjoin. A byte in neither refuses the whole request, with the sentence
// the client gets and nothing copied.
bool ReadControlMemory(const EmulatedMemory& memory, uint32_t address, uint32_t count,
                       std::vector<uint8_t>* bytes, std::string* error);
bool WriteControlMemory(EmulatedMemory& memory, uint32_t address, const std::vector<uint8_t>& bytes,
                        std::string* error);

}  // namespace tarvik
