/*
 * Converts between numbers and the scaled coefficients of the image, whose value is the magnitude
 * times a power of two picked by the fraction code. ReadCoefficient takes either a plain number,
 * which goes through EncodeCoefficient, or the three parts as given.
 */
#include "tools/chrtool/Coefficient.h"

#include <cmath>

namespace chrtool {

namespace {

// Power of two by which each fraction code divides the magnitude, finest first.
constexpr int kFractionBits[] = {32, 24, 16, 8, 0};

}  // namespace

bool EncodeCoefficient(double value, SCoefficient* coefficient) {
    if (!std::isfinite(value)) {
        return false;
    }
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    // Exact first: the value m * 2^-k for the finest k that leaves m a 32-bit integer.
    for (uint8_t code = 0; code <= 4; ++code) {
        // For 1.5, code 0 gives 6442450944, which is too large, and code 1 gives 25165824, which
        // fits and is whole.
        const double scaled = std::ldexp(magnitude, kFractionBits[code]);
        if (scaled <= 4294967295.0 && std::floor(scaled) == scaled) {
            *coefficient = SCoefficient{code, negative, static_cast<uint32_t>(scaled)};
            return true;
        }
    }
    // Otherwise the finest code whose rounded magnitude fits.
    for (uint8_t code = 0; code <= 4; ++code) {
        // For 0.1 no code is exact, so code 0 is taken with 429496729.6 rounded to 429496730.
        const double scaled = std::nearbyint(std::ldexp(magnitude, kFractionBits[code]));
        if (scaled <= 4294967295.0) {
            *coefficient = SCoefficient{code, negative, static_cast<uint32_t>(scaled)};
            return true;
        }
    }
    return false;
}

double DecodeCoefficient(const SCoefficient& coefficient) {
    // Codes 4 to 7 all mean unscaled; the test also keeps 5 to 7 from indexing past the five-entry
    // table.
    const int bits = coefficient.fractionCode <= 3 ? kFractionBits[coefficient.fractionCode] : 0;
    const double value = std::ldexp(static_cast<double>(coefficient.magnitude), -bits);
    return coefficient.negative ? -value : value;
}

SCoefficient ReadCoefficient(const CDescriptionField& field) {
    SCoefficient coefficient;
    if (field.IsMissing()) {
        return coefficient;
    }
    if (field.IsObject()) {
        field.ExpectObject({"fractionCode", "magnitude", "negative"});
        // Without a fraction code the magnitude is unscaled, so {"magnitude": 5} stands for 5.
        coefficient.fractionCode = static_cast<uint8_t>(field.Child("fractionCode").Integer(0, 7, 4));
        coefficient.magnitude = static_cast<uint32_t>(field.Child("magnitude").Integer(0, 0xFFFFFFFF, 0));
        coefficient.negative = field.Child("negative").Flag(false);
        return coefficient;
    }
    const double value = field.Real(0.0);
    if (!EncodeCoefficient(value, &coefficient)) {
        field.Fail("too large for a scaled coefficient (at most 4294967295)");
    }
    return coefficient;
}

// Each nibble has the sign in bit 3 and the code below it: a negative A with code 1 and a positive
// B with code 4 give 0x94.
uint8_t CoefficientFormat(const SCoefficient& a, const SCoefficient& b) {
    return static_cast<uint8_t>(((a.negative ? 0x8 : 0) | (a.fractionCode & 7)) << 4 |
                                (b.negative ? 0x8 : 0) | (b.fractionCode & 7));
}

}  // namespace chrtool
