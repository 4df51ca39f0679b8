#pragma once
#include <cstdint>
#include <string>

namespace tarvik {

// The numbers of the window's fields and of the command line, read by one set of rules.

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigit(char c);

// The range edit fields' rule: optional "0x", hexadecimal digits up to the first other character,
// empty text 0. Leading blanks are skipped; more than eight digits keep the low 32 bits.
uint32_t ParseHexField(const std::string& text);

// The Show Max field's rule (digits only): its leading decimal digits, 0 when there are none; a
// value above 32 bits gives the largest.
uint32_t ParseDecimalField(const std::string& text);

// Strict forms for options: the whole text must be a number no greater than max.
// An address: hexadecimal digits, "0x" optional.
bool ParseHexNumber(const std::string& text, uint64_t max, uint64_t* value);
// A seed, count or number of seconds: decimal, or hexadecimal with "0x".
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value);

}  // namespace tarvik
