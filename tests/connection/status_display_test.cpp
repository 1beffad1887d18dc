// The link state on the root of the parameter tree, against the headless
// user-interface model.
#include "connection/connect.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"

namespace {

// Fixture: one panel whose tree holds a single item, index 0, with a value column, index 1, which
// ShowStatusConnect fills and the helpers read back.
class StatusDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        // NewCtrl must give back the requested id, so PANEL10_TREE names the tree for every later
        // call.
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        // The value column must land at index 1, the column CellInt and CellText read.
        ASSERT_EQ(InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value"), 1);
        ASSERT_EQ(InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:",
                                 nullptr, 0),
                  0);
        // The cell starts with text different from every expected result, so a ShowStatusConnect
        // that writes nothing fails.
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "CONNECT COM 4");
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the panel goes before the variables and
        // locks.
        DiscardPanel(panel10);
        panel10 = 0;
        DiscardThreadSafeVariablesAndLocks();
    }

    // All five fields are written between one get and one release of the record, which the
    // concurrent test relies on.
    static void SetLink(int linkUp, int type, int port, uint32_t ip, int connectWanted)
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->linkUp = linkUp;
        ci->connectionType = type;
        ci->comPort = port;
        ci->ipAddress = ip;
        ci->connectWanted = connectWanted;
        ReleasePointerTostrToConnectInfo();
    }

    static int ItemInt(int attribute)
    {
        // -99 stays if the getter writes nothing, which makes the expectation fail visibly.
        int v = -99;
        GetTreeItemAttribute(panel10, PANEL10_TREE, 0, attribute, &v);
        return v;
    }
    static int CellInt(int attribute)
    {
        int v = -99;
        GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, attribute, &v);
        return v;
    }
    static std::string CellText()
    {
        // Zeroed so the result is a terminated string; the size is passed so the text is bounded.
        char text[128] = {};
        GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, text, sizeof text);
        return text;
    }
};

// Each case writes one link state, then expects the item's two image indices (8 when up, 6 when
// down), the text colour (0x008000 up, 0x800000 down) on a white background, and the cell text;
// for ethernet, 0xC0A8FE07 is printed byte by byte from the top as 192.168.254.7.
TEST_F(StatusDisplayTest, EachLinkState)
{
    struct Case {
        const char *name;
        int linkUp, type, port;
        uint32_t ip;
        int connectWanted;
        int image, colour;
        const char *text;
    };
    const Case cases[] = {
        {"serial link up", 1, ConnRs232, 3, 0, 1, 8, 0x008000, "CONNECTED: COM 3"},
        {"bus link up", 1, ConnRs485, 12, 0, 1, 8, 0x008000, "CONNECTED: COM 12"},
        {"ethernet up", 1, ConnEthernet, 0, 0xC0A8FE07, 1, 8, 0x008000, "CONNECTED: 192.168.254.7"},
        {"offline, no connection wanted", 0, ConnRs232, 3, 0, 0, 6, 0x800000, "OFFLINE: ---"},
        {"ethernet down, connection wanted", 0, ConnEthernet, 0, 0xC0A8FE07, 1, 6, 0x800000,
         "OFFLINE: ---"},
    };
    // The cases share one fixture, so each case starts from the display the one before it left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetLink(c.linkUp, c.type, c.port, c.ip, c.connectWanted);
        EXPECT_EQ(ShowStatusConnect(), 0);
        EXPECT_EQ(ItemInt(ATTR_COLLAPSED_IMAGE_INDEX), c.image);
        EXPECT_EQ(ItemInt(ATTR_EXPANDED_IMAGE_INDEX), c.image);
        EXPECT_EQ(CellInt(ATTR_TEXT_COLOR), c.colour);
        EXPECT_EQ(CellInt(ATTR_TEXT_BGCOLOR), 0xFFFFFF);
        EXPECT_EQ(CellText(), c.text);
    }
}

// While attempts go on the cell reads as the connect text, never as the
// link that dropped; with no attempt asked for nothing will connect.
TEST_F(StatusDisplayTest, ALinkDownShowsTheAttemptOrOffline)
{
    struct Case {
        const char *name;
        int type, jobRequest, jobRunning;
        const char *text;
    };
    const Case cases[] = {
        {"serial, attempt asked for", ConnRs232, JobConnect, JobNone, "CONNECT COM4"},
        {"serial, probe answered soon", ConnRs232, JobConfirmConnect, JobConfirmConnect, "CONNECT COM4"},
        {"bus, attempt running", ConnRs485, JobNone, JobConnect, "CONNECT COM4...Addr.:31"},
        {"serial, no attempt", ConnRs232, JobNone, JobNone, "OFFLINE: ---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The link is brought up first, so the cell reads CONNECTED and the later text must
        // replace it.
        SetLink(1, c.type, 4, 0, 1);
        ShowStatusConnect();
        ASSERT_EQ(CellText(), "CONNECTED: COM 4");
        // The link drops with a connection still wanted; the job fields are then set in a separate
        // hold of the record.
        SetLink(0, c.type, 4, 0, 1);
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->jobRequest = c.jobRequest;
        ci->jobRunning = c.jobRunning;
        // With busAddress 40 and limit 32, the running bus case expects Addr.:31.
        ci->busAddress = 40;
        ci->busAddressLimit = 32;
        ReleasePointerTostrToConnectInfo();
        ShowStatusConnect();
        EXPECT_EQ(ItemInt(ATTR_COLLAPSED_IMAGE_INDEX), 6);
        EXPECT_EQ(CellInt(ATTR_TEXT_COLOR), 0x800000);
        EXPECT_EQ(CellText(), c.text);
    }
}

// Two threads redraw 500 times each while a third toggles linkUp; this must finish without
// deadlock.
TEST_F(StatusDisplayTest, WorkersShowWhileTheLinkChanges)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 500; i++)
                ShowStatusConnect();
        });
    threads.emplace_back([] {
        for (int i = 0; i < 500; i++)
            SetLink(i % 2, ConnRs232, 5, 0, 0);
    });
    for (auto &t : threads)
        t.join();
    // After the join no thread writes, so the last SetLink alone decides the final display.
    SetLink(1, ConnRs232, 5, 0, 0);
    ShowStatusConnect();
    EXPECT_EQ(CellText(), "CONNECTED: COM 5");
    EXPECT_EQ(ItemInt(ATTR_EXPANDED_IMAGE_INDEX), 8);
}

} // namespace
