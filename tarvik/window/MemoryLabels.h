#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// A named location of a characterization file, as the memory view marks it: a parameter (its
// address and size) or a status indicator (its byte and bit), and whether a signal generator works
// there during a Class 2 session (and on how many bytes).
struct MemoryLabel {
    enum class Kind { Parameter, StatusIndicator };
    Kind kind = Kind::Parameter;
    std::string label;
    uint32_t address = 0;
    uint32_t size = 1;            // bytes; 1 for a status indicator
    int bit = -1;                 // a status indicator's bit, -1 for a parameter
    uint32_t generatorWidth = 0;  // bytes a generator writes from the address; 0 for none
};

// The labelled parameters and status indicators of a characterization file, in the file's order
// (parameters first); empty when the file cannot be read. With generators, each generator whose
// name a label spells is marked at the item it binds to: the last of that name, as the generators
// bind (parameters before status indicators).
std::vector<MemoryLabel> ReadMemoryLabels(const std::string& path, bool generators);

}  // namespace tarvik
