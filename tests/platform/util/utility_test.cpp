/*
 * Checks the timing helpers, which measure and wait in seconds on a monotonic clock, and the
 * thread helpers, which start a callable, report whether it ended, join it once and give each
 * thread its own id.
 */
#include "platform/util/utility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

TEST(Timing, WaitsReachTheirDeadlineOnTheMonotonicClock)
{
    double start = Timer();
    Delay(0.05);
    double afterDelay = Timer();
    // Timer readings are seconds, so a 0.05 s delay must show at least 0.05 between the readings.
    EXPECT_GE(afterDelay - start, 0.05);

    // A paced loop: each wait ends at its own deadline, however long the
    // work before it took.
    double begin = Timer();
    SyncWait(begin, 0.03);
    EXPECT_GE(Timer(), begin + 0.03);

    // A deadline already passed returns at once; so do non-positive delays.
    SyncWait(begin - 10.0, 0.01);
    Delay(0);
    Delay(-1);
    // afterDelay was taken before these calls, so the check shows only that none of them waited
    // backwards or failed to return.
    EXPECT_GE(Timer(), afterDelay);
}

TEST(Threads, StartRunsJoinWaitsAndForgets)
{
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    int handle = StartThread([&] {
        while (!release)
            Delay(0.001);
        ran = 1;
    });
    // A started thread gets a positive handle, and ThreadEnded stays false while the thread spins
    // on release.
    ASSERT_GT(handle, 0);
    EXPECT_FALSE(ThreadEnded(handle));
    release = true;
    EXPECT_EQ(JoinThread(handle), 0);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(ThreadEnded(handle));
    // The first join releases the handle, so joining it again returns -1; a null callable starts
    // nothing and yields handle 0.
    EXPECT_EQ(JoinThread(handle), -1);
    EXPECT_EQ(StartThread(nullptr), 0);
}

TEST(Threads, AThreadCannotJoinItselfAndIdsTellThreadsApart)
{
    std::atomic<int> self{0};
    std::atomic<int> joinResult{1};
    std::atomic<int> childId{0};
    self = StartThread([&] {
        while (self == 0)
            Delay(0.001);
        // The child waits until its own handle is stored in self, then tries to join itself, which
        // must fail with -1.
        joinResult = JoinThread(self);
        childId = CurrentThreadId();
    });
    ASSERT_GT(self.load(), 0);
    while (!ThreadEnded(self))
        Delay(0.001);
    EXPECT_EQ(JoinThread(self), 0);
    EXPECT_EQ(joinResult, -1);
    EXPECT_NE(childId, 0);
    EXPECT_NE(childId, CurrentThreadId());
    EXPECT_EQ(CurrentThreadId(), CurrentThreadId());
}

}
