/*
 * Reads numbers from text under two policies built on the same digit lookup. The field parsers
 * take what they can and stop at the first foreign character, so they return a value for any text.
 * The option parsers share one strict loop that refuses the whole text on a bad digit or a value
 * above the maximum, and write the result only on success.
 */
#include "tarvik/NumberText.h"

namespace tarvik {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

namespace {

bool HasHexPrefix(const std::string& text, size_t at = 0) {
    return at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

// Digits of the given base only, at least one, the value no greater than max.
bool ParseDigits(const std::string& text, size_t from, unsigned base, uint64_t max, uint64_t* value) {
    // Also refuses a bare "0x", where nothing follows the prefix.
    if (from >= text.size()) {
        return false;
    }
    uint64_t result = 0;
    for (size_t i = from; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return false;
        }
        result = result * base + static_cast<uint64_t>(digit);
        // Tested after each digit, so with a 32-bit max the next multiplication starts from at
        // most FFFFFFFF and fits in 64 bits.
        if (result > max) {
            return false;
        }
    }
    *value = result;
    return true;
}

}  // namespace

uint32_t ParseHexField(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    if (HasHexPrefix(text, i)) {
        i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            break;
        }
        // "123456789" gives 23456789 hexadecimal: the first digit is shifted out.
        value = (value << 4) | static_cast<uint32_t>(digit);  // more than eight digits keep the low 32 bits
    }
    return value;
}

uint32_t ParseDecimalField(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Returning at once keeps a long run of digits from wrapping the 64-bit value.
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return static_cast<uint32_t>(value);
}

bool ParseHexNumber(const std::string& text, uint64_t max, uint64_t* value) {
    return ParseDigits(text, HasHexPrefix(text) ? 2 : 0, 16, max, value);
}

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
    // "10" is ten and "0x10" sixteen; "1F" without the prefix is refused.
    if (HasHexPrefix(text)) {
        return ParseDigits(text, 2, 16, max, value);
    }
    return ParseDigits(text, 0, 10, max, value);
}

}  // namespace tarvik
