#include "platform/StopSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/Clock.h"
#include "platform/tests/Patience.h"

namespace {

// Blocks the stop requests in this thread for the test, as a program does first in main, and gives
// the thread its old mask (and SIGPIPE its old handling) back after dropping what is still pending.
class BlockedStopSignals {
public:
    BlockedStopSignals() {
        pthread_sigmask(SIG_BLOCK, nullptr, &m_savedMask);
        sigaction(SIGPIPE, nullptr, &m_savedPipe);
        platform::BlockStopSignals();
    }
    ~BlockedStopSignals() {
        while (platform::WaitForStopSignal(0u) != 0) {
        }
        sigaction(SIGPIPE, &m_savedPipe, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
    }
    BlockedStopSignals(const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

private:
    sigset_t m_savedMask;
    struct sigaction m_savedPipe {};
};

TEST(StopSignals, TimedWaitWithoutARequestReturnsNothingAtTheTimeOut) {
    BlockedStopSignals blocked;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(platform::WaitForStopSignal(60u), 0);
    EXPECT_GE(platform::TickCount() - start, 59u);
    EXPECT_EQ(platform::WaitForStopSignal(0u), 0);
}

TEST(StopSignals, TimedWaitReturnsEachRequestOnceWhetherPendingOrArrivingDuringTheWait) {
    BlockedStopSignals blocked;
    for (const int number : {SIGINT, SIGTERM}) {
        // Sent to this thread only: a request to the process could reach another test's thread.
        ASSERT_EQ(pthread_kill(pthread_self(), number), 0);
        EXPECT_EQ(platform::WaitForStopSignal(kPatienceMs), number);
        EXPECT_EQ(platform::WaitForStopSignal(0u), 0) << number << " was taken twice";

        const pthread_t waiter = pthread_self();
        std::thread sender([waiter, number] {
            platform::SleepMs(50);
            pthread_kill(waiter, number);
        });
        const uint32_t start = platform::TickCount();
        EXPECT_EQ(platform::WaitForStopSignal(kPatienceMs), number);
        EXPECT_LT(platform::TickCount() - start, kPatienceMs);
        sender.join();
    }
}

}  // namespace
