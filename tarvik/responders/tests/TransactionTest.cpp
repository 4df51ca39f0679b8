#include <gtest/gtest.h>

#include "tarvik/responders/Transaction.h"

namespace {

using tarvik::KeyFromSeed;

struct KeyCase {
    uint16_t seed;
    uint16_t key;
};

// Worked by hand: rotate the seed left by three bits, then XOR 0xA5C3.
TEST(KeyFromSeed, FollowsTheRotateAndXorRule) {
    const KeyCase cases[] = {
        {0x0000, 0xA5C3},  // nothing to rotate
        {0x0001, 0xA5CB},  // 0x0008
        {0x1234, 0x3463},  // 0x91A0
        {0xE000, 0xA5C4},  // the top three bits come round to the bottom: 0x0007
        {0x8001, 0xA5CF},  // 0x000C
        {0xFFFF, 0x5A3C},  // 0xFFFF
        {0x7FFF, 0x5A38},  // the largest seed the generator draws: 0xFFFB
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(KeyFromSeed(c.seed), c.key) << "seed " << std::hex << c.seed;
    }
}

TEST(CTransaction, SecureAccessStoresTheSeedAndItsKey) {
    tarvik::CTransaction transaction;
    EXPECT_EQ(transaction.m_securityEnabled, 0);
    EXPECT_EQ(transaction.m_keepAliveMs.load(), 5000);

    transaction.SetSecureAccess(true, 0x1234);
    EXPECT_EQ(transaction.m_securityEnabled, 1);
    EXPECT_EQ(transaction.m_seed, 0x1234);
    EXPECT_EQ(transaction.m_key, 0x3463);

    transaction.SetSecureAccess(false, 0);
    EXPECT_EQ(transaction.m_securityEnabled, 0);
}

TEST(CTransaction, BaseAnswersNothing) {
    tarvik::CTransaction transaction;
    EXPECT_FALSE(transaction.ServiceRequest(nullptr, nullptr));
    ASSERT_NE(platform::CRuntimeClass::FromName("CTransaction"), nullptr);
}

}  // namespace
