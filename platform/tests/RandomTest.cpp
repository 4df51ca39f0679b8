/*
 * Checks the generator from outside: a fresh object must give a fixed list of first draws, and
 * seeding again with the same value must replay the same sequence. One object serves all seeds, so
 * the second test also shows that Seed leaves nothing of the earlier sequence behind.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::CRandom;

TEST(Random, SeedOneGivesTheRuntimeSequence) {
    // Seed is not called: the list also pins the state a default-constructed generator starts in.
    CRandom random;
    const std::vector<int> expected{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(random.Next(), expected[i]) << "draw " << i;
    }
}

TEST(Random, SameSeedRepeatsAndValuesStayInRange) {
    const uint32_t seeds[] = {0u, 12345u, 0xFFFFFFFFu};
    CRandom random;
    for (const uint32_t seed : seeds) {
        random.Seed(seed);
        std::vector<int> first;
        for (int i = 0; i < 1000; ++i) {
            first.push_back(random.Next());
        }
        random.Seed(seed);
        int seenHigh = 0;
        for (int i = 0; i < 1000; ++i) {
            const int value = random.Next();
            ASSERT_EQ(value, first[static_cast<size_t>(i)]) << "seed " << seed << " draw " << i;
            ASSERT_GE(value, 0);
            ASSERT_LE(value, platform::kRandomMax);
            // An even spread puts about 500 of 1000 draws above the middle, so 300 and 700 are
            // wide limits.
            seenHigh += value > platform::kRandomMax / 2 ? 1 : 0;
        }
        // Both halves of the range occur: the upper bits are used, not only the low ones.
        EXPECT_GT(seenHigh, 300) << "seed " << seed;
        EXPECT_LT(seenHigh, 700) << "seed " << seed;
    }
}

}  // namespace
