#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

uint32_t SteadyLow32() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

TEST(Clock, TickIsTheSteadyClockInMillisecondsCutTo32Bits) {
    const uint32_t before = SteadyLow32();
    const uint32_t tick = platform::TickCount();
    const uint32_t after = SteadyLow32();
    // Unsigned differences, as the session computes them, also hold across a wrap.
    EXPECT_LE(tick - before, after - before);
}

TEST(Clock, SleepLastsAtLeastTheGivenTime) {
    const uint32_t start = platform::TickCount();
    platform::SleepMs(30);
    EXPECT_GE(platform::TickCount() - start, 30u);
    const uint32_t again = platform::TickCount();
    platform::SleepMs(0);
    EXPECT_GE(platform::TickCount() - again, 0u);
}

}  // namespace
