#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using platform::NamedMutex;

// A name of its own for every test, taken off the system again at the end.
class NamedMutexTest : public ::testing::Test {
protected:
    NamedMutexTest()
        : m_name("Tarvik platform test/" + std::to_string(getpid()) + "/" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    ~NamedMutexTest() override { NamedMutex::RemoveName(m_name); }

    // How many segments of this test's name are on the system.
    int SegmentsOfTheName() const {
        const std::string own = std::to_string(getpid()) + "%2F" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
            count += entry.path().filename().string().find(own) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::string m_name;
};

// True when another thread cannot take the mutex within waitMs.
bool HeldAgainstOtherThreads(NamedMutex& mutex, uint32_t waitMs) {
    bool got = true;
    std::thread other([&] {
        got = mutex.Lock(waitMs);
        if (got) {
            mutex.Unlock();
        }
    });
    other.join();
    return !got;
}

// A child process that opens the name, takes the mutex, tells the parent, and then waits for a byte
// from the parent before it leaves: it unlocks first when the byte is 'u', it dies holding it otherwise.
struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;

    bool Start(const std::string& name) {
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(down[1]);
            close(up[0]);
            auto mutex = NamedMutex::Open(name);
            const char locked = (mutex && mutex->Lock(10000)) ? 'L' : 'F';
            if (write(up[1], &locked, 1) != 1) {
                _exit(3);
            }
            char command = 0;
            if (read(down[0], &command, 1) == 1 && command == 'u') {
                mutex->Unlock();
                _exit(0);
            }
            _exit(1);  // dies with the mutex held; the object is never destroyed
        }
        close(down[0]);
        close(up[1]);
        toChild = down[1];
        fromChild = up[0];
        return pid > 0;
    }
    char WaitLocked() {
        char state = 0;
        return read(fromChild, &state, 1) == 1 ? state : 0;
    }
    int Finish(char command) {
        if (write(toChild, &command, 1) != 1) {
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(toChild);
        close(fromChild);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(NamedMutexTest, LockUnlockAndRecursiveForTheOwningThread) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    ASSERT_TRUE(mutex->Lock(1000));
    ASSERT_TRUE(mutex->Lock(0));  // the owner takes it again at once, as a Windows mutex allows
    mutex->Unlock();
    EXPECT_TRUE(HeldAgainstOtherThreads(*mutex, 50));  // one level still held
    mutex->Unlock();
    EXPECT_FALSE(HeldAgainstOtherThreads(*mutex, 5000));
}

TEST_F(NamedMutexTest, SameNameIsOneMutexAndOtherNamesAreOthers) {
    auto first = NamedMutex::Open(m_name);
    auto second = NamedMutex::Open(m_name);
    auto other = NamedMutex::Open(m_name + "x");
    ASSERT_TRUE(first && second && other);
    ASSERT_TRUE(first->Lock(1000));
    EXPECT_TRUE(HeldAgainstOtherThreads(*second, 50));
    EXPECT_FALSE(HeldAgainstOtherThreads(*other, 5000));
    first->Unlock();
    EXPECT_FALSE(HeldAgainstOtherThreads(*second, 5000));
    NamedMutex::RemoveName(m_name + "x");
}

TEST_F(NamedMutexTest, UnlockWithoutHoldingDoesNoHarm) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    mutex->Unlock();
    ASSERT_TRUE(mutex->Lock(1000));
    EXPECT_TRUE(HeldAgainstOtherThreads(*mutex, 50));
    mutex->Unlock();
}

TEST_F(NamedMutexTest, NamesWithAnyCharactersWork) {
    const std::string names[] = {"../../etc/passwd", "Global\\Tarvik Port", std::string(400, 'n'),
                                 std::string(400, 'n') + "2", "%2F"};
    for (const std::string& name : names) {
        auto mutex = NamedMutex::Open(name);
        ASSERT_NE(mutex, nullptr) << name;
        EXPECT_TRUE(mutex->Lock(1000)) << name;
        mutex->Unlock();
    }
    // Two long names that differ only at the end are still two mutexes.
    auto a = NamedMutex::Open(names[2]);
    auto b = NamedMutex::Open(names[3]);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Lock(1000));
    EXPECT_FALSE(HeldAgainstOtherThreads(*b, 5000));
    a->Unlock();
    for (const std::string& name : names) {
        NamedMutex::RemoveName(name);
    }
}

TEST_F(NamedMutexTest, UnnamedMutexIsPrivate) {
    auto a = NamedMutex::Open("");
    auto b = NamedMutex::Open("");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Lock(1000));
    EXPECT_TRUE(HeldAgainstOtherThreads(*a, 50));
    EXPECT_FALSE(HeldAgainstOtherThreads(*b, 5000));
    a->Unlock();
}

// A local name is one mutex in this process and nothing on the system: the system-wide mutex of the
// same name does not wait for it.
TEST_F(NamedMutexTest, LocalNameIsOneMutexInThisProcessOnly) {
    auto first = NamedMutex::OpenLocal(m_name);
    auto second = NamedMutex::OpenLocal(m_name);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Lock(1000));
    EXPECT_TRUE(HeldAgainstOtherThreads(*second, 50));

    EXPECT_EQ(SegmentsOfTheName(), 0) << "nothing of it on the system";
    auto systemWide = NamedMutex::Open(m_name);
    ASSERT_NE(systemWide, nullptr);
    EXPECT_FALSE(HeldAgainstOtherThreads(*systemWide, 5000));

    first->Unlock();
    EXPECT_FALSE(HeldAgainstOtherThreads(*second, 5000));
    // Closed by all, the name starts again with a free mutex.
    first.reset();
    second.reset();
    auto again = NamedMutex::OpenLocal(m_name);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(HeldAgainstOtherThreads(*again, 5000));
}

TEST_F(NamedMutexTest, TimedWaitTimesOutWhileAnotherProcessHoldsIt) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    Child child;
    ASSERT_TRUE(child.Start(m_name));
    ASSERT_EQ(child.WaitLocked(), 'L');

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex->Lock(200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(199));

    EXPECT_EQ(child.Finish('u'), 0);
    EXPECT_TRUE(mutex->Lock(10000));
    mutex->Unlock();
}

TEST_F(NamedMutexTest, HolderThatDiesIsRecoveredByTheNextWaiter) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    Child child;
    ASSERT_TRUE(child.Start(m_name));
    ASSERT_EQ(child.WaitLocked(), 'L');
    EXPECT_FALSE(mutex->Lock(50));

    EXPECT_EQ(child.Finish('d'), 1);
    ASSERT_TRUE(mutex->Lock(10000));
    EXPECT_TRUE(HeldAgainstOtherThreads(*mutex, 50));
    mutex->Unlock();
    // Recovered for good: it works normally from then on.
    EXPECT_FALSE(HeldAgainstOtherThreads(*mutex, 5000));
    auto again = NamedMutex::Open(m_name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Lock(1000));
    again->Unlock();
}

// The name stays while anyone has the mutex open, and goes with the last to close it, also when the
// one before was killed holding it.
TEST_F(NamedMutexTest, TheLastToCloseItTakesTheNameOff) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    Child child;
    ASSERT_TRUE(child.Start(m_name));
    ASSERT_EQ(child.WaitLocked(), 'L');
    mutex.reset();
    EXPECT_EQ(SegmentsOfTheName(), 1) << "closed while another process has it open";
    EXPECT_EQ(child.Finish('d'), 1);
    EXPECT_EQ(SegmentsOfTheName(), 1) << "its killed holder could not take it off";

    auto next = NamedMutex::Open(m_name);
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->Lock(10000));
    next->Unlock();
    next.reset();
    EXPECT_EQ(SegmentsOfTheName(), 0);
    auto again = NamedMutex::Open(m_name);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(HeldAgainstOtherThreads(*again, 5000)) << "a fresh mutex after the name went";
}

TEST_F(NamedMutexTest, ThreadThatEndsHoldingItIsRecovered) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_NE(mutex, nullptr);
    std::thread holder([&] { ASSERT_TRUE(mutex->Lock(1000)); });
    holder.join();
    EXPECT_TRUE(mutex->Lock(10000));
    mutex->Unlock();
}

TEST_F(NamedMutexTest, ClosingTheObjectGivesBackWhatItHeld) {
    auto mutex = NamedMutex::Open(m_name);
    ASSERT_TRUE(mutex && mutex->Lock(1000) && mutex->Lock(1000));
    mutex.reset();
    auto other = NamedMutex::Open(m_name);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(HeldAgainstOtherThreads(*other, 5000));
}

}  // namespace
