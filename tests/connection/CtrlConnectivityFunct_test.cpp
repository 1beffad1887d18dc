// The search record's used connection and the wait for a running scan.
#include "connection/CtrlConnectivityFunct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "connection/threadsafe_vars.h"

namespace {

class SearchRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pUsedPortText = portText_;
        info->usedPortTextSize = UsedPortTextSize;
        ReleasePointerTostrCOMInfo();
    }
    void TearDown() override { DiscardThreadSafeVariablesAndLocks(); }

    static void SetScan(int running, int end)
    {
        ComInfo *info = GetPointerTostrCOMInfo();
        info->scanRunning = running;
        info->endRequest = end;
        ReleasePointerTostrCOMInfo();
    }

    char portText_[UsedPortTextSize] = {};
};

TEST_F(SearchRecordTest, UsedInfoTracksTheLink)
{
    SetUsedInfo(12, 5, 4711);
    EXPECT_STREQ(portText_, "COM12");
    EXPECT_EQ(GetUsedComPort(), 12);
    EXPECT_EQ(GetUsedRS485Adr(), 5);
    EXPECT_EQ(GetUsedDeviceID(), 4711);

    SetUsedInfo(-1, 255, 0); // link dropped: names no port
    EXPECT_STREQ(portText_, "COM-1");
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_EQ(GetUsedRS485Adr(), 255);
    EXPECT_EQ(GetUsedDeviceID(), 0);

    SetUsedComPort(3);
    SetUsedRS485Adr(17);
    EXPECT_STREQ(portText_, "COM3");
    EXPECT_EQ(GetUsedRS485Adr(), 17);
    EXPECT_EQ(GetUsedDeviceID(), 0);
}

TEST_F(SearchRecordTest, BlockReturnsWhenNoScanOrEndRequested)
{
    for (auto [running, end] : {std::pair{0, 0}, {0, 1}, {1, 1}}) {
        SetScan(running, end);
        EXPECT_EQ(BlockWhen_bThreadsRun(), 0);
    }
}

TEST_F(SearchRecordTest, BlockWaitsForTheScanToEnd)
{
    for (int endInstead : {0, 1}) {
        SetScan(1, 0);
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            BlockWhen_bThreadsRun();
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned);
        if (endInstead)
            SetScan(1, 1);
        else
            SetScan(0, 0);
        worker.join();
        EXPECT_TRUE(returned);
    }
}

} // namespace
