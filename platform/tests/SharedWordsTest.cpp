/*
 * Checks named words in shared memory: whoever opens the same name sees the same values, in one
 * process or in several, and the words start from zero once nobody has them open. Forked holders
 * are killed with SIGKILL to show what remains when a process cannot clean up. An empty name, or a
 * segment that is not this user's alone, gives private words instead.
 */
#include "platform/SharedWords.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using platform::SharedWords;

class SharedWordsTest : public ::testing::Test {
protected:
    SharedWordsTest()
        : m_name("platform-test-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    // A killed holder can leave the name on the system, so it is removed whatever the test did.
    ~SharedWordsTest() override { SharedWords::RemoveName(m_name); }

    // How many segments of this test's name are on the system.
    int SegmentsOfTheName() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
            count += entry.path().filename().string().find(m_name) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    std::string m_name;
};

// A child that opens the words, stores value in word 1, tells the parent, and then stays until the
// parent kills it: it never closes the words itself.
pid_t StartHolder(const std::string& name, uint32_t value, int* ready) {
    // Gives the child's process id, or -1 if the pipe or the fork failed. The caller closes the
    // descriptor put into ready and has to kill the child.
    int up[2];
    if (pipe(up) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        auto words = SharedWords::Open(name, 2);
        // Stored before the byte goes out, so a parent that has read the byte can rely on the
        // value.
        words->Store(1, value);
        const char done = 'S';
        if (write(up[1], &done, 1) != 1) {
            _exit(3);
        }
        pause();
        // _exit leaves without running the exit handlers and buffers copied from the parent.
        _exit(0);
    }
    close(up[1]);
    *ready = up[0];
    return pid;
}

bool WaitForByte(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    char byte = 0;
    // Waits at most 10 seconds. A child that dies first closes the pipe, and the read then gives
    // end of file and thus false.
    return poll(&waiting, 1, 10000) == 1 && read(fd, &byte, 1) == 1 && byte == 'S';
}

void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    // Returns only when the child is gone, so what follows sees the words without their holder.
    waitpid(pid, &status, 0);
}

TEST_F(SharedWordsTest, OpenersOfOneNameShareTheWords) {
    auto first = SharedWords::Open(m_name, 2);
    auto second = SharedWords::Open(m_name, 2);
    EXPECT_EQ(first->Load(0), 0u);
    EXPECT_EQ(first->Load(1), 0u);
    first->Store(0, 0xDEADBEEF);
    second->Store(1, 7);
    EXPECT_EQ(second->Load(0), 0xDEADBEEFu);
    EXPECT_EQ(first->Load(1), 7u);
    EXPECT_EQ(first->Load(2), 0u) << "a word beyond the count reads 0";
}

TEST_F(SharedWordsTest, FirstOpenerAfterEveryoneClosedStartsFromZero) {
    // The temporary object closes the words at the end of this statement, before the next line
    // opens them.
    SharedWords::Open(m_name, 2)->Store(0, 42);
    EXPECT_EQ(SharedWords::Open(m_name, 2)->Load(0), 0u);
}

TEST_F(SharedWordsTest, ValueStoredInAnotherProcessIsReadHereAndDiesWithIt) {
    int ready = -1;
    const pid_t holder = StartHolder(m_name, 1234, &ready);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitForByte(ready));
    {
        // The block closes these words while the holder still lives. The holder is therefore the
        // last to have them, and with its death 1234 must be gone.
        auto words = SharedWords::Open(m_name, 2);
        EXPECT_EQ(words->Load(1), 1234u) << "the holder is still there: its value stays";
        words->Store(0, 5);
    }
    Kill(holder);
    close(ready);
    EXPECT_EQ(SharedWords::Open(m_name, 2)->Load(1), 0u) << "the holder died: nobody has the words open";
}

// The name stays while a process has the words open, and goes with the last to close them, also
// after the one before was killed.
TEST_F(SharedWordsTest, TheLastToCloseThemTakesTheNameOff) {
    int ready = -1;
    const pid_t holder = StartHolder(m_name, 1, &ready);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitForByte(ready));
    SharedWords::Open(m_name, 2).reset();
    EXPECT_EQ(SegmentsOfTheName(), 1) << "closed while another process has them open";
    Kill(holder);
    close(ready);
    EXPECT_EQ(SegmentsOfTheName(), 1) << "the killed holder could not take it off";
    // This opener finds a name nobody holds any more, and its own close takes the name off.
    SharedWords::Open(m_name, 2).reset();
    EXPECT_EQ(SegmentsOfTheName(), 0);
}

TEST_F(SharedWordsTest, EmptyNameGivesPrivateWords) {
    auto a = SharedWords::Open("", 2);
    auto b = SharedWords::Open("", 2);
    a->Store(0, 3);
    EXPECT_EQ(a->Load(0), 3u);
    EXPECT_EQ(b->Load(0), 0u);
    EXPECT_EQ(a->Count(), 2u);
}

// A segment laid in the way beforehand, by another user or open to others, is not used: what is
// stored here stays out of it, and the refusal says whose it is.
TEST_F(SharedWordsTest, ASegmentThatIsNotOursAloneIsRefused) {
    const struct {
        const char* kind;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"another owner", geteuid() + 1, 0600},
        {"open to others", geteuid(), 0666},
        {"open to the group", geteuid(), 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // O_EXCL below refuses an existing name, so the segment of the case before has to go
        // first.
        SharedWords::RemoveName(m_name);
        const int fd = shm_open(SharedWords::SystemName(m_name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // Growing the segment fills it with zeros, so its words read 0 unless something is stored
        // there.
        ASSERT_EQ(ftruncate(fd, 64), 0);
        // Sets the exact mode; the one given to shm_open is cut down by the umask.
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.owner != geteuid()) {
            ASSERT_EQ(fchown(fd, c.owner, static_cast<gid_t>(-1)), 0) << "the test runs as root";
        }
        std::string refusal;
        auto words = SharedWords::Open(m_name, 2, &refusal);
        words->Store(0, 99);
        EXPECT_EQ(words->Load(0), 99u) << "private words still work";
        // Starts at 1, so a 0 seen later was really read from the segment.
        uint32_t seen[2] = {1, 1};
        ASSERT_EQ(pread(fd, seen, sizeof seen, 0), static_cast<ssize_t>(sizeof seen));
        EXPECT_EQ(seen[0], 0u) << "the word reached the foreign segment";
        EXPECT_NE(refusal.find(SharedWords::SystemName(m_name)), std::string::npos) << refusal;
        close(fd);
    }
    SharedWords::RemoveName(m_name);
    // The text set beforehand shows that a successful open clears the refusal and does not just
    // leave it alone.
    std::string refusal = "unchanged";
    SharedWords::Open(m_name, 2, &refusal);
    EXPECT_EQ(refusal, "") << "our own segment";
}

}  // namespace
