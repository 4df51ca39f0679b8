// The rules of the one line of the process: every holder takes one share and gives it back once,
// the last one to leave closes the line, and an operation keeps the device it started with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tarvik/link/Rs232Callback.h"
#include "tarvik/link/SharedLine.h"
#include "tarvik/link/tests/LinkFixture.h"

namespace link_test {
namespace {

using tarvik::CSharedLine;
using ::testing::ElementsAre;

enum class Op { Join, Open, Close, Leave };

// One table row: the call to make and what the shared state must show right after it.
struct Step {
    Op op;
    int holder;  // 0 or 1
    int shares;  // the share count after the step, counted from the test's start
    bool open;   // whether the line is open after it
};

struct ShareCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<Step> steps;
};

class SharedLineRulesTest : public LinkFixture, public ::testing::WithParamInterface<ShareCase> {};

// Runs the steps on two holders that live for the whole case. Share count, open state and device
// are read through static calls, so each check sees the combined effect of both holders.
TEST_P(SharedLineRulesTest, SharesAreCountedAndTheLastToLeaveClosesTheLine) {
    std::array<CSharedLine, 2> holders;
    const tarvik::LineOptions options = Options();
    int stepNumber = 0;
    for (const Step& step : GetParam().steps) {
        // Tags a failed check with its step, since all rows pass through the same lines.
        SCOPED_TRACE("step " + std::to_string(++stepNumber));
        CSharedLine& holder = holders[static_cast<size_t>(step.holder)];
        switch (step.op) {
            case Op::Join:
                holder.Join("TarvikSharedLineTest", RUNTIME_CLASS(tarvik::CRs232Callback));
                break;
            case Op::Open:
                // An already open line must return 1 as well: the first case opens through holder
                // 1 while holder 0's opening still stands.
                EXPECT_EQ(holder.Open(options), 1);
                break;
            case Op::Close:
                holder.Close();
                break;
            case Op::Leave:
                holder.Leave();
                break;
        }
        // The count belongs to the process, so shares that existed before the test are subtracted.
        EXPECT_EQ(CSharedLine::ShareCount() - m_shareCountBefore, step.shares);
        EXPECT_EQ(CSharedLine::IsOpen(), step.open);
        EXPECT_EQ(CSharedLine::Device() != nullptr, step.open);
    }
    // The listed cases all end without shares, so this matters for one that stops earlier. Leaving
    // twice is allowed, as ASecondLeaveGivesNothingBack shows.
    for (CSharedLine& holder : holders) {
        holder.Leave();
    }
}

// Rows read as call, holder, shares, open. In the first case the joins bring the count to 2,
// holder 0 opens and leaves, and the line stays open on the remaining share until holder 1 leaves
// and the count reaches 0. In the fourth, holder 1 closes the line that holder 0 opened, and the
// count stays at 2.
INSTANTIATE_TEST_SUITE_P(Cases, SharedLineRulesTest,
                         ::testing::Values(ShareCase{"TheLastOfTwoHoldersClosesTheLine",
                                                     {{Op::Join, 0, 1, false},
                                                      {Op::Join, 1, 2, false},
                                                      {Op::Open, 0, 2, true},
                                                      {Op::Leave, 0, 1, true},
                                                      {Op::Open, 1, 1, true},
                                                      {Op::Leave, 1, 0, false}}},
                                           ShareCase{"AHolderThatJoinsTwiceHoldsOneShare",
                                                     {{Op::Join, 0, 1, false},
                                                      {Op::Join, 0, 1, false},
                                                      {Op::Open, 0, 1, true},
                                                      {Op::Leave, 0, 0, false}}},
                                           ShareCase{"ASecondLeaveGivesNothingBack",
                                                     {{Op::Join, 0, 1, false},
                                                      {Op::Join, 1, 2, false},
                                                      {Op::Open, 1, 2, true},
                                                      {Op::Leave, 0, 1, true},
                                                      {Op::Leave, 0, 1, true},
                                                      {Op::Leave, 1, 0, false}}},
                                           ShareCase{"ACloseKeepsTheSharesAndTheLineOpensAgain",
                                                     {{Op::Join, 0, 1, false},
                                                      {Op::Join, 1, 2, false},
                                                      {Op::Open, 0, 2, true},
                                                      {Op::Close, 1, 2, false},
                                                      {Op::Open, 1, 2, true},
                                                      {Op::Leave, 1, 1, true},
                                                      {Op::Leave, 0, 0, false}}},
                                           ShareCase{"LeavingALineNeverOpenedClosesNothing",
                                                     {{Op::Join, 0, 1, false}, {Op::Leave, 0, 0, false}}}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                             return std::string(info.param.name);
                         });

class SharedLineTest : public LinkFixture {};

TEST_F(SharedLineTest, AHolderGoneWithItsShareGivesItBack) {
    {
        // Leave is not called here: the end of the block destroys the holder, which must return
        // the share and, being the last, close the line.
        CSharedLine holder;
        holder.Join("TarvikSharedLineTest", RUNTIME_CLASS(tarvik::CRs232Callback));
        ASSERT_EQ(holder.Open(Options()), 1);
        EXPECT_EQ(CSharedLine::ShareCount(), m_shareCountBefore + 1);
    }
    EXPECT_EQ(CSharedLine::ShareCount(), m_shareCountBefore);
    EXPECT_FALSE(CSharedLine::IsOpen());
}

TEST_F(SharedLineTest, AnOperationKeepsTheDeviceItStartedWithWhileTheLineIsReopened) {
    CSharedLine holder;
    holder.Join("TarvikSharedLineTest", RUNTIME_CLASS(tarvik::CRs232Callback));
    ASSERT_EQ(holder.Open(Options()), 1);
    // This copy keeps the first device alive after the line lets go of it.
    const CSharedLine::DevicePtr started = CSharedLine::Device();
    ASSERT_TRUE(CSharedLine::IsCurrent(started));

    // Another thread closes the line and it is opened again on a new device.
    holder.Close();
    EXPECT_FALSE(CSharedLine::IsCurrent(started)) << "a closed line ends the operation";
    const uint8_t byte = 0x42;
    EXPECT_FALSE(CSharedLine::Write(&byte, 1, 100)) << "a closed line takes no writes";
    // Must come before the second Open, which takes the opener's current line; otherwise both
    // devices would share one line and its writes could not tell them apart.
    const std::shared_ptr<ScriptedLine> second = m_opener.NewLine();
    ASSERT_EQ(holder.Open(Options()), 1);
    EXPECT_FALSE(CSharedLine::IsCurrent(started)) << "a reopened line is not the operation's";
    EXPECT_TRUE(started->Purge()) << "the device stays usable for the operation that holds it";

    // The old device failing afterwards does not close the line opened since.
    CSharedLine::Failed(started);
    EXPECT_TRUE(CSharedLine::IsOpen());
    EXPECT_TRUE(CSharedLine::Write(&byte, 1, 100));
    EXPECT_THAT(second->Writes(), ElementsAre(Bytes{0x42}));

    // The line's own device failing closes it, once, and says so.
    CSharedLine::Failed(CSharedLine::Device());
    // The first call closed the line, so Device returns null here, and no second failure may be
    // logged.
    CSharedLine::Failed(CSharedLine::Device());
    EXPECT_FALSE(CSharedLine::IsOpen());
    // The list must match exactly: one entry per opening and one for the failure, with none for
    // the Close or for the old device's failure.
    EXPECT_THAT(LogLines(),
                ElementsAre("Line Com2 on /dev/ttyS1", "Line Com2 on /dev/ttyS1",
                            "Line Com2 (/dev/ttyS1) failed; it is opened again at the next connection"));
}

TEST_F(SharedLineTest, TheLastReceiveTimeOutlivesAClosing) {
    CSharedLine holder;
    holder.Join("TarvikSharedLineTest", RUNTIME_CLASS(tarvik::CRs232Callback));
    ASSERT_EQ(holder.Open(Options()), 1);
    CSharedLine::SetLastReceiveTime(12345);
    // Giving back the last share closes the line; a time cleared on closing would no longer read
    // 12345.
    holder.Leave();
    EXPECT_FALSE(CSharedLine::IsOpen());
    EXPECT_EQ(CSharedLine::LastReceiveTime(), 12345u);
}

TEST_F(SharedLineTest, AWriteLongerThanTheStagingBufferIsRefused) {
    CSharedLine holder;
    holder.Join("TarvikSharedLineTest", RUNTIME_CLASS(tarvik::CRs232Callback));
    ASSERT_EQ(holder.Open(Options()), 1);
    // One byte over the limit; the same buffer also serves the longest accepted write. The size
    // must fit uint16_t, or the cast below would wrap it to a short length.
    const std::vector<uint8_t> bytes(CSharedLine::kStagingSize + 1, 0x11);
    EXPECT_FALSE(CSharedLine::Write(bytes.data(), static_cast<uint16_t>(bytes.size()), 100));
    EXPECT_TRUE(CSharedLine::Write(bytes.data(), static_cast<uint16_t>(CSharedLine::kStagingSize), 100));
    // A single record shows that the refused write did not reach the device, not even cut to size.
    // ASSERT guards the indexing that follows.
    ASSERT_EQ(Line()->Writes().size(), 1u);
    EXPECT_EQ(Line()->Writes()[0].size(), CSharedLine::kStagingSize);
}

}  // namespace
}  // namespace link_test
