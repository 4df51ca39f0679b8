#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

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

TEST(CTransaction, BaseAnswersNothing) {
    tarvik::CTransaction transaction;
    EXPECT_FALSE(transaction.ServiceRequest(nullptr, nullptr));
    EXPECT_STREQ(RUNTIME_CLASS(tarvik::CTransaction)->m_className, "CTransaction");
}

// A responder waits out its time unless the stop of its session is requested; without a token no
// stop ever comes.
TEST(CTransaction, WaitUnlessStoppedEndsAtTheStop) {
    tarvik::CTransaction transaction;
    EXPECT_TRUE(transaction.WaitUnlessStopped(1));
    EXPECT_FALSE(transaction.StopRequested());

    std::stop_source stop;
    transaction.SetStopToken(stop.get_token());
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(transaction.WaitUnlessStopped(60000));
    stopper.join();
    EXPECT_TRUE(transaction.StopRequested());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    EXPECT_FALSE(transaction.WaitUnlessStopped(60000)) << "a stopped responder waits no more";
}

}  // namespace
