// Thread pools: every scheduled function runs at once on its own thread,
// is waited for by id and its id released.
#include "platform/util/threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Shared by all scheduled calls: arrived counts starts, open releases them and done counts
// finishes.
struct Gate {
    std::atomic<int> arrived{0};
    std::atomic<bool> open{false};
    std::atomic<int> done{0};
};

// Waits until every function of the pool has started: they run together.
int WaitAtGate(void *data)
{
    // A call blocks here until open is set, so a pool running calls one after another would never
    // reach four arrivals.
    auto *g = static_cast<Gate *>(data);
    ++g->arrived;
    while (!g->open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++g->done;
    return 0;
}

TEST(ThreadPool, FunctionsRunTogetherAndAreWaitedFor)
{
    CmtThreadPoolHandle pool = 0;
    // The pool is created with 3 but four calls must all arrive before the gate opens, so each
    // scheduled call needs its own thread instead of waiting in a queue.
    ASSERT_EQ(CmtNewThreadPool(3, &pool), 0);
    Gate gate;
    CmtThreadFunctionID ids[4] = {};
    for (CmtThreadFunctionID &id : ids)
        ASSERT_EQ(CmtScheduleThreadPoolFunction(pool, WaitAtGate, &gate, &id), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gate.arrived < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gate.arrived, 4);
    gate.open = true;

    EXPECT_EQ(CmtWaitForThreadPoolFunctionCompletion(pool, ids[0], OPT_TP_PROCESS_EVENTS_WHILE_WAITING), 0);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(pool, ids[0]), 0);
    // Once released, the id is unknown to its pool, and ids[1] is unknown to the default pool.
    EXPECT_EQ(CmtWaitForThreadPoolFunctionCompletion(pool, ids[0], 0), CMT_ERR_INVALID_FUNCTION_ID);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, ids[1]),
              CMT_ERR_INVALID_FUNCTION_ID) << "an id belongs to its pool";
    // The three calls never waited for must finish during the discard, so done reads 4 afterwards.
    EXPECT_EQ(CmtDiscardThreadPool(pool), 0) << "waits for the rest";
    EXPECT_EQ(gate.done, 4);
}

TEST(ThreadPool, DefaultPoolAndBadArguments)
{
    Gate gate;
    // The gate is opened first so the call returns straight away.
    gate.open = true;
    CmtThreadFunctionID id = 0;
    ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, WaitAtGate, &gate, &id), 0);
    EXPECT_EQ(CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, id, 0), 0);
    EXPECT_EQ(gate.done, 1);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, id), 0);

    // The default pool cannot be discarded; a null function and an unknown pool handle are
    // rejected.
    EXPECT_EQ(CmtDiscardThreadPool(DEFAULT_THREAD_POOL_HANDLE), CMT_ERR_INVALID_POOL);
    EXPECT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, nullptr, nullptr, &id),
              CMT_ERR_NULL_FUNCTION);
    EXPECT_EQ(CmtScheduleThreadPoolFunction(999, WaitAtGate, &gate, &id), CMT_ERR_INVALID_POOL);
}

} // namespace
