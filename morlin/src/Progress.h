#pragma once

#include <cstdint>
#include <limits>

#include "morlin.h"

namespace morlin {

// Positions and totals reach the progress function as 32-bit values; larger ones stop at the top.
inline std::int32_t ProgressValue(std::uint64_t value) {
    constexpr auto kTop = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value > kTop ? kTop : value);
}

// false when the caller's function asks to cancel.
inline bool ReportProgress(MorlinProgressFunction progress, intptr_t user, std::uint64_t position,
                           std::uint64_t total) {
    return progress(user, ProgressValue(position), ProgressValue(total)) != 0;
}

}  // namespace morlin
