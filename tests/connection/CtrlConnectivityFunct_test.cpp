// The search record's used connection and the wait for a running scan.
#include "connection/CtrlConnectivityFunct.h"

#include <gtest/gtest.h>

#include <string>

#include "connection/threadsafe_vars.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"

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

// What a call made inside the wait sets, and whether it ran there.
struct InsideTheWait {
    int endInstead = 0;
    bool ran = false;
};

void EndTheScan(void *data)
{
    auto *inside = static_cast<InsideTheWait *>(data);
    inside->ran = true;
    ComInfo *info = GetPointerTostrCOMInfo();
    if (inside->endInstead)
        info->endRequest = 1;
    else
        info->scanRunning = 0;
    ReleasePointerTostrCOMInfo();
}

// The wait serves the user interface's events between its polls: a call
// posted before it runs inside it, and only the scan's end, or the end
// request, that call makes lets the wait return.
TEST_F(SearchRecordTest, BlockWaitsForTheScanToEnd)
{
    ui::BindLoopThread();
    for (int endInstead : {0, 1}) {
        SCOPED_TRACE(endInstead);
        SetScan(1, 0);
        InsideTheWait inside{endInstead, false};
        ASSERT_EQ(PostDeferredCall(EndTheScan, &inside), 0);
        EXPECT_EQ(BlockWhen_bThreadsRun(), 0);
        EXPECT_TRUE(inside.ran) << "returned while the scan ran, without serving events";
        EXPECT_FALSE(ScanBlocks());
        ProcessSystemEvents();
    }
}

} // namespace
