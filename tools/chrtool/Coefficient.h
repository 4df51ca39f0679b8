#pragma once

#include <cstdint>

#include "tools/chrtool/DescriptionField.h"

namespace chrtool {

// One coefficient as the image holds it: a fraction code (0 to 3 scale the magnitude by 2^-32, 2^-24,
// 2^-16, 2^-8; 4 to 7 leave it unscaled), a sign and an unsigned 32-bit magnitude.
struct SCoefficient {
    uint8_t fractionCode = 0;
    bool negative = false;
    uint32_t magnitude = 0;
};

// The scaled coefficient of a value: the finest fraction code that holds it exactly, else the finest
// whose magnitude still fits 32 bits (rounded to nearest); false when the value is too large for any.
bool EncodeCoefficient(double value, SCoefficient* coefficient);

// The value a coefficient stands for.
double DecodeCoefficient(const SCoefficient& coefficient);

// A coefficient from a description: a number, or {"fractionCode": n, "magnitude": m, "negative": b}.
SCoefficient ReadCoefficient(const CDescriptionField& field);

// The format byte of a pair: A in the high nibble, B in the low one.
uint8_t CoefficientFormat(const SCoefficient& a, const SCoefficient& b);

}  // namespace chrtool
