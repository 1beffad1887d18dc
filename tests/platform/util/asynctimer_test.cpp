// Asynchronous timers as the sequencer uses them: ticks on their own
// thread, switched off and on by id, discarded while a tick may run.
#include "platform/util/asynctimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/userint.h"

namespace {

struct Ticks {
    std::atomic<int> ticks{0};
    std::atomic<int> discards{0};
    std::atomic<bool> inTick{false};
    std::atomic<bool> overlapped{false};
    std::atomic<int> sleepMs{0};
    std::atomic<std::thread::id> thread{};
    std::atomic<int> lastId{0};
};

int Count(int, int timerId, int event, void *data, int, int)
{
    auto *t = static_cast<Ticks *>(data);
    t->lastId = timerId;
    if (event == EVENT_DISCARD) {
        ++t->discards;
        return 0;
    }
    if (event != EVENT_TIMER_TICK)
        return 0;
    if (t->inTick.exchange(true))
        t->overlapped = true;
    t->thread = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(t->sleepMs.load()));
    ++t->ticks;
    t->inTick = false;
    return 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until done holds, for at most 10 s; a busy machine may be slow to
// run the timer's thread. done's last answer.
template <typename F>
bool WaitFor(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        Sleep(1);
    return done();
}

// A second timer of that interval, until it ticked n times: the time in
// which a timer that should stay silent would have ticked as often. Its
// tick count.
int TicksOfAnotherTimer(double interval, int n)
{
    Ticks other;
    const int id = NewAsyncTimer(interval, -1, 1, Count, &other);
    if (id <= 0)
        return 0;
    WaitFor([&] { return other.ticks >= n; });
    DiscardAsyncTimer(id);
    return other.ticks;
}

TEST(AsyncTimer, TicksOnItsOwnThreadAndSwitchesOffAndOn)
{
    Ticks t;
    int id = NewAsyncTimer(0.01, -1, 1, Count, &t);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(WaitFor([&] { return t.ticks >= 3; }));
    EXPECT_NE(t.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(t.lastId, id);

    ASSERT_EQ(SetAsyncTimerAttribute(id, ASYNC_ATTR_ENABLED, 0), 0);
    // A tick already past the timer's check may still run to its end; no
    // other starts while the timer is off, while a timer of the same
    // interval ticks ten times.
    const int stopped = t.ticks;
    EXPECT_GE(TicksOfAnotherTimer(0.01, 10), 10);
    EXPECT_LE(t.ticks, stopped + 1) << "no ticks while off";
    const int off = t.ticks;
    int enabled = -1;
    GetAsyncTimerAttribute(id, ASYNC_ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);

    SetAsyncTimerAttribute(id, ASYNC_ATTR_INTERVAL, 0.02);
    SetAsyncTimerAttribute(id, ASYNC_ATTR_ENABLED, 1);
    EXPECT_TRUE(WaitFor([&] { return t.ticks > off; }));
    double interval = 0;
    GetAsyncTimerAttribute(id, ASYNC_ATTR_INTERVAL, &interval);
    EXPECT_DOUBLE_EQ(interval, 0.02);

    EXPECT_EQ(DiscardAsyncTimer(id), 0);
    EXPECT_EQ(t.discards, 1);
    EXPECT_EQ(SetAsyncTimerAttribute(id, ASYNC_ATTR_ENABLED, 1), ASYNC_TIMER_ERR_INVALID_ID);
}

TEST(AsyncTimer, SlowTicksNeverOverlapAndDiscardWaitsForThem)
{
    Ticks t;
    t.sleepMs = 40;
    const auto start = std::chrono::steady_clock::now();
    int id = NewAsyncTimer(0.005, -1, 1, Count, &t);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(WaitFor([&] { return t.ticks >= 2; }));
    while (!t.inTick)
        std::this_thread::yield();
    EXPECT_EQ(DiscardAsyncTimer(id), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(t.inTick) << "the discard returned while a tick ran";
    EXPECT_FALSE(t.overlapped);
    // Each tick takes 40 ms and none overlaps another, however late the
    // machine ran them.
    EXPECT_LE(t.ticks, elapsed / std::chrono::milliseconds(40)) << "ticks due during a slow tick are dropped";
}

TEST(AsyncTimer, CountedTimerAndBadArguments)
{
    Ticks t;
    int id = NewAsyncTimer(0.005, 3, 1, Count, &t);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(WaitFor([&] { return t.ticks >= 3; }));
    EXPECT_GE(TicksOfAnotherTimer(0.005, 10), 10);
    EXPECT_EQ(t.ticks, 3);
    DiscardAsyncTimer(id);

    EXPECT_LT(NewAsyncTimer(0, -1, 1, Count, &t), 0);
    EXPECT_LT(NewAsyncTimer(0.1, -1, 1, nullptr, &t), 0);
    int other = NewAsyncTimer(0.1, -1, 0, Count, &t);
    EXPECT_EQ(SetAsyncTimerAttribute(other, 99, 1), ASYNC_TIMER_ERR_INVALID_ATTRIBUTE);
    EXPECT_EQ(SetAsyncTimerAttribute(other, ASYNC_ATTR_INTERVAL, 0.0), ASYNC_TIMER_ERR_INVALID_VALUE);
    EXPECT_EQ(DiscardAsyncTimer(-1), 0);
    EXPECT_EQ(DiscardAsyncTimer(other), ASYNC_TIMER_ERR_INVALID_ID);
}

// A tick may discard its own timer (the program's end can come from one).
int DiscardSelf(int, int timerId, int event, void *data, int, int)
{
    if (event == EVENT_TIMER_TICK) {
        DiscardAsyncTimer(timerId);
        ++*static_cast<std::atomic<int> *>(data);
    }
    return 0;
}

TEST(AsyncTimer, TickDiscardsItsOwnTimer)
{
    std::atomic<int> ticks{0};
    int id = NewAsyncTimer(0.005, -1, 1, DiscardSelf, &ticks);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 1; }));
    EXPECT_GE(TicksOfAnotherTimer(0.005, 10), 10);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(DiscardAsyncTimer(id), ASYNC_TIMER_ERR_INVALID_ID);
}

} // namespace
