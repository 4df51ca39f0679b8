#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace chrtool {

enum class EGeneralFieldKind { Address, Byte, SignedByte, Word, Text, Flag, Selector };

// A fixed-position field of the general section: its key in a description, where it lies and how it
// is encoded (width for texts, bit for flags).
struct SGeneralField {
    const char* key;
    size_t offset;
    EGeneralFieldKind kind;
    size_t width = 0;
    uint8_t bit = 0;
};

std::span<const SGeneralField> GeneralFields();

}  // namespace chrtool
