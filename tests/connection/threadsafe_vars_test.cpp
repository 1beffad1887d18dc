// Thread-safe variables, locks and quit flags, used as the threads use them.
#include "connection/threadsafe_vars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "connection/comm.h"
#include "connection/linkworker_common.h"
#include "support/thread_state.h"

namespace {

class ThreadSafeVarsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0); }
    void TearDown() override { DiscardThreadSafeVariablesAndLocks(); }
};

TEST_F(ThreadSafeVarsTest, CreationGivesZeroedValuesAndStartState)
{
    ConnectInfo ci = GetstrToConnectInfo();
    EXPECT_EQ(ci.jobRequest, 0);
    EXPECT_EQ(ci.pList, nullptr);
    EXPECT_EQ(GetstrCOMInfo().pUsedPortText, nullptr);
    EXPECT_EQ(GetwSrcComThrdState(), 0);
    EXPECT_EQ(GetenThreadToDo(), 0);

    char *list = GetPointerTopSzComDevList();
    EXPECT_EQ(list[0], '\0');
    EXPECT_EQ(list[ComDevListSize - 1], '\0');
    ReleasePointerTopSzComDevList();

    ActComPortBus bus = GetstrActComPortBus();
    ASSERT_NE(bus.pText, nullptr);
    EXPECT_EQ(bus.count, 0);
    EXPECT_EQ(bus.pText[ActComPortBusTextSize - 1], '\0');

    EXPECT_NE(wMutualExcl, 0);
    EXPECT_NE(wMutexActivCom, 0);
    EXPECT_NE(wMutualExcl, wMutexActivCom);
    ASSERT_EQ(CmtGetLock(wMutualExcl), 0);
    EXPECT_EQ(g_RS232_Existing, 1);
    EXPECT_EQ(g_RS485_Existing, 1);
    EXPECT_EQ(g_ETHERNET_Existing, 1);
    EXPECT_EQ(CmtReleaseLock(wMutualExcl), 0);
}

TEST_F(ThreadSafeVarsTest, GetReturnsACopy)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = 7;
    ReleasePointerTostrToConnectInfo();

    ConnectInfo copy = GetstrToConnectInfo();
    GetPointerTostrToConnectInfo()->timerStep = 9;
    ReleasePointerTostrToConnectInfo();
    EXPECT_EQ(copy.timerStep, 7);
    EXPECT_EQ(GetstrToConnectInfo().timerStep, 9);

    copy.timerStep = 3;
    SetstrToConnectInfo(copy);
    EXPECT_EQ(GetstrToConnectInfo().timerStep, 3);

    SetenThreadToDo(1);
    EXPECT_EQ(GetenThreadToDo(), 1);
}

TEST_F(ThreadSafeVarsTest, GetPointerNestsInOneThread)
{
    // A reply handler takes the record again while its caller holds it.
    ConnectInfo *outer = GetPointerTostrToConnectInfo();
    ConnectInfo *inner = GetPointerTostrToConnectInfo();
    EXPECT_EQ(outer, inner);
    inner->replyPending = 1;
    ReleasePointerTostrToConnectInfo();
    ReleasePointerTostrToConnectInfo();

    ASSERT_EQ(CmtGetLock(wMutexActivCom), 0);
    ASSERT_EQ(CmtGetLock(wMutexActivCom), 0);
    CmtReleaseLock(wMutexActivCom);
    CmtReleaseLock(wMutexActivCom);

    // Fully released: another thread gets both.
    std::thread other([] {
        int got = 0;
        CmtTryToGetLock(wMutexActivCom, &got);
        EXPECT_EQ(got, 1);
        CmtReleaseLock(wMutexActivCom);
        EXPECT_EQ(GetPointerTostrToConnectInfo()->replyPending, 1);
        ReleasePointerTostrToConnectInfo();
    });
    other.join();
}

TEST_F(ThreadSafeVarsTest, DiscardedLockIsInvalid)
{
    CmtThreadLockHandle lock = 0;
    ASSERT_EQ(CmtNewLock(nullptr, 0, &lock), 0);
    EXPECT_EQ(CmtDiscardLock(lock), 0);
    EXPECT_LT(CmtGetLock(lock), 0);
    EXPECT_LT(CmtReleaseLock(lock), 0);
    EXPECT_LT(CmtDiscardLock(lock), 0);
}

// The threads of the program at once, each taking its locks in the declared
// order: workers (port lock, record, search record, log), a scan thread
// (token, device list then log), the user interface (record, search record),
// link switches (quit flags). Run under ThreadSanitizer this must stay
// silent; it must never deadlock.
TEST_F(ThreadSafeVarsTest, ThreadsHammeringInLockOrder)
{
    const int rounds = 2000;
    std::atomic<int> tokensTaken{0};
    std::vector<std::thread> threads;

    for (int w = 0; w < 2; w++)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                SetenThreadToDo(1);
                CmtGetLock(wMutexActivCom);
                ConnectInfo *ci = GetPointerTostrToConnectInfo();
                ci->replyPending = 1;
                ci->errorCount++;
                ComInfo *info = GetPointerTostrCOMInfo();
                info->usedPort = ci->comPort;
                if (i % 100 == 0)
                    WriteComLog("worker\n", 0);
                ReleasePointerTostrCOMInfo();
                ci->replyPending = 0;
                ReleasePointerTostrToConnectInfo();
                CmtReleaseLock(wMutexActivCom);

                CmtGetLock(wMutualExcl);
                int quit = g_RS232_Existing;
                CmtReleaseLock(wMutualExcl);
                (void)quit;
            }
        });

    threads.emplace_back([&] {
        for (int i = 0; i < rounds; i++) {
            int *token = GetPointerToenThreadToDo();
            bool take = *token == 1;
            if (take)
                *token = 0;
            ReleasePointerToenThreadToDo();
            if (take)
                tokensTaken++;
            char *list = GetPointerTopSzComDevList();
            if (std::strlen(list) + 40 >= ComDevListSize)
                list[0] = '\0';
            std::strcat(list, "COM3|ADR:NO_BUS|DEVICE:[7]|FW:[1]|\r\n");
            if (i % 100 == 0)
                WriteComLog(list, 1);
            ReleasePointerTopSzComDevList();
        }
    });

    threads.emplace_back([&] {
        for (int i = 0; i < rounds; i++) {
            ConnectInfo *ci = GetPointerTostrToConnectInfo();
            ci->comPort = i;
            ComInfo *info = GetPointerTostrCOMInfo();
            info->listState = i % 4;
            ReleasePointerTostrCOMInfo();
            ReleasePointerTostrToConnectInfo();
            ConnectInfo copy = GetstrToConnectInfo();
            (void)copy;
            SetwSrcComThrdState(i % 4);
        }
    });

    threads.emplace_back([&] {
        for (int i = 0; i < rounds; i++) {
            CmtGetLock(wMutualExcl);
            g_RS232_Existing = i % 2;
            g_RS485_Existing = 1;
            CmtReleaseLock(wMutualExcl);
        }
    });

    for (auto &t : threads)
        t.join();
    EXPECT_EQ(GetstrToConnectInfo().errorCount, 2 * rounds);
    EXPECT_EQ(GetstrToConnectInfo().replyPending, 0);
}

// A scan thread asks for the port lock while the worker is inside an
// exchange; the worker goes on with exchange after exchange without a pause,
// as a read job does. The scan gets the port right after the exchange in
// progress, never after a later one: a lock that lets the worker take it
// again at once (a plain mutex) fails here.
TEST_F(ThreadSafeVarsTest, ScanWaitsAtMostTheExchangeInProgress)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::mutex m;
        std::condition_variable cv;
        bool inside = false, goOn = false;
        std::atomic<int> exchanges{0};
        std::atomic<bool> scanDone{false};

        std::thread worker([&] {
            for (int i = 0; i < 100000 && !scanDone; ++i) {
                ExchangeLock exchange;
                ++exchanges;
                if (i == 0) {
                    std::unique_lock<std::mutex> l(m);
                    inside = true;
                    cv.notify_all();
                    cv.wait(l, [&] { return goOn; });
                }
            }
        });
        {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return inside; });
        }

        std::atomic<pid_t> scanTid{0};
        int seenByScan = -1;
        std::thread scan([&] {
            scanTid = gettid();
            LockPort();
            seenByScan = exchanges;
            scanDone = true;
            UnlockPort();
        });
        // The scan waits for the lock before the worker's exchange ends.
        while (scanTid == 0 || !ThreadWaitsInLock(scanTid))
            std::this_thread::yield();
        {
            std::lock_guard<std::mutex> l(m);
            goOn = true;
        }
        cv.notify_all();
        scan.join();
        worker.join();
        EXPECT_EQ(seenByScan, 1) << "worker exchanges before the waiting scan got the port";
    }
}

} // namespace
