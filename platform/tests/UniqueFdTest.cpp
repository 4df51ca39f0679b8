#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

using platform::UniqueFd;

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// A descriptor of its own for each check: one end of a fresh pipe, the other closed at once.
int FreshDescriptor() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[1]);
    return ends[0];
}

// The owner closes once, whoever holds the descriptor last; what it gave up or handed on stays open.
TEST(UniqueFd, ClosesOnceWhereverTheDescriptorWent) {
    int fd = FreshDescriptor();
    {
        UniqueFd owner(fd);
        EXPECT_TRUE(owner.Valid());
    }
    EXPECT_FALSE(IsOpen(fd)) << "closed when its owner goes";

    fd = FreshDescriptor();
    UniqueFd taker;
    {
        UniqueFd first(fd);
        taker = std::move(first);
        EXPECT_FALSE(first.Valid());
    }
    EXPECT_TRUE(IsOpen(fd)) << "the moved-from owner closes nothing";
    EXPECT_EQ(taker.Get(), fd);

    const int other = FreshDescriptor();
    taker = UniqueFd(other);
    EXPECT_FALSE(IsOpen(fd)) << "an owner given another descriptor closes its own";
    EXPECT_TRUE(IsOpen(other));

    const int released = taker.Release();
    EXPECT_FALSE(taker.Valid());
    EXPECT_TRUE(IsOpen(released)) << "a released descriptor is the caller's";
    close(released);
}

TEST(UniqueFd, CloseTellsWhetherTheCloseSucceeded) {
    UniqueFd owner(FreshDescriptor());
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(owner.Valid());
    EXPECT_TRUE(owner.Close()) << "nothing left to close, nothing failed";

    // A descriptor closed behind the owner's back: the owner's close reports it.
    const int fd = FreshDescriptor();
    UniqueFd stale(fd);
    close(fd);
    EXPECT_FALSE(stale.Close());
}

}  // namespace
