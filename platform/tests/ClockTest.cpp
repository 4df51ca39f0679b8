#include "platform/Clock.h"
#include "platform/Deadline.h"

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
}

// Ticks near the 32-bit wrap: what has passed and what is left stay right across it, where the
// sum "start + timeout" would wrap round and make an old tick look recent.
TEST(Deadline, ElapsedAndRemainingHoldAcrossTheClocksWrap) {
    struct Row {
        uint32_t start;
        uint32_t timeout;
        uint32_t now;
        uint32_t elapsed;
        uint32_t remaining;
    };
    const Row rows[] = {
        {1000, 500, 1200, 200, 300},
        {1000, 500, 1500, 500, 0},
        {1000, 500, 9000, 8000, 0},
        {0xFFFFFF00u, 0x200, 0x00000050u, 0x150, 0xB0},  // wrapped since the start
        {0xFFFFFF00u, 0x200, 0x00000100u, 0x200, 0},
        {0xFFFFFFF0u, 5000, 0xFFFFFFF0u, 0, 5000},
        {10, 0, 10, 0, 0},  // a time-out of nothing has passed at once
    };
    for (const Row& row : rows) {
        const platform::Deadline deadline(row.start, row.timeout);
        EXPECT_EQ(deadline.Elapsed(row.now), row.elapsed) << std::hex << row.start << " " << row.now;
        EXPECT_EQ(deadline.Remaining(row.now), row.remaining) << std::hex << row.start << " " << row.now;
        EXPECT_EQ(deadline.Passed(row.now), row.remaining == 0) << std::hex << row.start << " " << row.now;
        EXPECT_EQ(platform::ElapsedMs(row.start, row.now), row.elapsed);
    }
    // A negative time-out, as a port may be given, has passed at once.
    EXPECT_TRUE(platform::Deadline::After(-5).Passed());
}

}  // namespace
