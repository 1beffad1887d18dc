// The Ethernet link: its worker against a device answering in UDP
// datagrams on loopback, the address texts and the device-list file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/ethernet.h"
#include "connection/ethernetthread.h"
#include "connection/fileread_devLst.h"
#include "connection/threadsafe_vars.h"
#include "record_support.h"
#include "support/time_scale.h"
#include "model/parameter_model.h"
#include "platform/net/support/udp_device.h"
#include "platform/net/winsock.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"

using testnet::Answer;
using testnet::UdpDevice;

namespace {

// The timer step each job starts from. A successful job leaves 11; a failed one leaves 0 with the
// link down. That is how RunJob tells them apart.
constexpr int kStepBefore = 10;
constexpr uint32_t kDeviceIp = 0x7F000002; // 127.0.0.2

// Builds the entry in field order: number, value, flags. The default LF_UNAVAILABLE must be
// cleared by a successful read.
ParaListEntry Entry(int number, uint32_t flags = LF_UNAVAILABLE, int value = 0)
{
    return ParaListEntry{number, value, flags};
}

class EthernetFixture : public ::testing::Test {
protected:
    // Files kept for the whole machine go into the temporary home.
    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        // The device holds the port on 127.0.0.2; the link's own socket
        // takes the same port on 127.0.0.1.
        setenv("VELTRANO_UDP_LOCAL_ADDRESS", "127.0.0.1", 1);
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        // The reset record starts with a connect job requested. The COM info gets the fixture's
        // text buffer and no used port (-1).
        InitStrucToConnectInfo();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->usedPortTextSize = UsedPortTextSize;
        info->pUsedPortText = usedPortText_;
        info->usedPort = -1;
        ReleasePointerTostrCOMInfo();

        // The parameter tree gets a root "Device:" row. Its second column shows the link state,
        // which RootText reads.
        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);

        // The device-list tree: column 0 the address, column 1 the label added here.
        panelDevList = NewPanel(0, "Ethernet Devices", 0, 0, 300, 400);
        ASSERT_GT(panelDevList, 0);
        ASSERT_EQ(NewCtrl(panelDevList, CTRL_TREE, DEVLIST_TREE, "", 0, 0), DEVLIST_TREE);
        InsertTreeColumn(panelDevList, DEVLIST_TREE, -1, "Label");
    }

    // The worker is stopped before the socket check and before the record and locks it uses are
    // discarded.
    void TearDown() override
    {
        StopLinkWorker(&g_ETHERNET_Existing, &EthernetThreadId);
        // Once the worker has ended, no UDP socket may be left open.
        EXPECT_EQ(UdpOpenSocketCount(), 0) << "the worker closed its socket";
        DiscardPanel(panelDevList);
        panelDevList = 0;
        DiscardPanel(panel10);
        panel10 = 0;
        DiscardThreadSafeVariablesAndLocks();
        unsetenv("VELTRANO_UDP_LOCAL_ADDRESS");
    }

    static bool Linked(const ConnectInfo &ci)
    {
        // The state a successful connect leaves: link up, step 1, no job running.
        return ci.linkUp == 1 && ci.timerStep == 1 && ci.jobRunning == JobNone;
    }

    static bool GaveUp(const ConnectInfo &ci)
    {
        // The state after a failed connect: link down, nothing requested, nothing running.
        return ci.linkUp == 0 && ci.jobRequest == JobNone && ci.jobRunning == JobNone;
    }

    void Connect(uint32_t ip, int port)
    {
        // The target is written into the shared record before SwitchToEthernet starts the link.
        // The port is narrowed to the record's 16-bit field.
        Change([&](ConnectInfo &ci) {
            ci.ipAddress = ip;
            ci.udpPort = static_cast<uint16_t>(port);
        });
        SwitchToEthernet(nullptr);
    }

    bool RunJob(int job, std::vector<ParaListEntry> &list, int timeoutMs = 20000)
    {
        // The list, its count and the job go in together in one change, with the step at
        // kStepBefore.
        Change([&](ConnectInfo &ci) {
            ci.timerStep = kStepBefore;
            ci.pList = list.data();
            ci.listCount = static_cast<int>(list.size());
            ci.jobRequest = job;
        });
        // Waits for either end: step 11 with no job running, or step 0 with the link down.
        bool ended = WaitForRecord(
            [](const ConnectInfo &ci) {
                return (ci.timerStep == kStepBefore + 1 && ci.jobRunning == JobNone) ||
                       (ci.timerStep == 0 && ci.linkUp == 0);
            },
            timeoutMs);
        EXPECT_TRUE(ended) << "job " << job << " did not end";
        // Detaches the list so the record no longer points into the caller's vector once it
        // changes or goes away.
        Change([&](ConnectInfo &ci) {
            ci.pList = nullptr;
            ci.listCount = 0;
        });
        return Record().timerStep == kStepBefore + 1;
    }

    static std::string RootText()
    {
        char text[128] = {};
        GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, text, sizeof text);
        return text;
    }

    // Popups shown so far, once at least atLeast came (within a bound only
    // a program that never shows them reaches).
    static std::vector<ui::PopupRequest> Shown(ui::UiDriver &driver, size_t atLeast)
    {
        // The 20-second bound is stretched by test_time::Scaled. The loop polls every 5 ms until
        // the count is reached or the bound passes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(20));
        while (driver.responder().Shown().size() < atLeast && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return driver.responder().Shown();
    }

    // Waits for count passes of the worker's loop: each pass marks the job
    // it runs, over the test's mark. The job the last pass ran.
    static int WorkerPasses(int count)
    {
        // The mark is stored where the worker writes the job it runs. Each change away from 77
        // counts as one pass.
        constexpr int kMark = 77;
        int ran = JobNone;
        for (int pass = 0; pass < count; ++pass) {
            Change([](ConnectInfo &ci) { ci.jobRunning = kMark; });
            EXPECT_TRUE(WaitForRecord([](const ConnectInfo &ci) { return ci.jobRunning != kMark; }, 20000));
            ran = Record().jobRunning;
        }
        return ran;
    }

    TempHome home_;
    // The buffer handed to ComInfo in SetUp. It lives as long as the fixture.
    char usedPortText_[UsedPortTextSize] = {};
};

using EthernetLink = EthernetFixture;

TEST_F(EthernetLink, ReadsAndWritesAListOverUdp)
{
    ui::UiDriver driver;
    UdpDevice device;
    ASSERT_TRUE(device.ok());
    // The probe's answer is 4321 at parameter 1, later seen as replyValue. Parameters 10 and 11
    // are the high and low words of one value. 20 tests a full 16-bit word, and 30 answers as
    // unknown.
    device.Set(1, 4321);
    device.Set(2, 56);
    device.Set(10, 0x1234);
    device.Set(11, 0x5678);
    device.Set(20, 0xFFFF);
    device.Fault(30, Answer::Unknown);

    Connect(kDeviceIp, device.port());
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.connectionType, ConnEthernet);
    EXPECT_EQ(ci.protocol16Bit, 1);
    EXPECT_EQ(ci.replyValue, 4321);
    EXPECT_GE(ci.udpSocket, 0);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &) { return RootText() == "CONNECTED: 127.0.0.2"; }, 20000));
    // The first frame the device received is the six-byte probe.
    EXPECT_EQ(device.Requests().at(0), (std::vector<uint8_t>{0x81, 0x00, 0x01, 0x00, 0x00, 0x02}));

    // The 10 entry is LF_TWO_WORD and reads 10 and 11 together. The 40 entry is LF_SKIP_READ and
    // is never asked for, so its -5 stays. The unknown 30 is asked once, passed by, and stays
    // LF_UNAVAILABLE without ending the job.
    std::vector<ParaListEntry> list = {Entry(1), Entry(2), Entry(10, LF_TWO_WORD | LF_UNAVAILABLE),
                                       Entry(20, LF_MODIFIED), Entry(40, LF_SKIP_READ, -5), Entry(30)};
    ASSERT_TRUE(RunJob(JobReadList, list));
    EXPECT_EQ(list[0].digitValue, 4321);
    EXPECT_EQ(list[1].digitValue, 56);
    // High word 0x1234 and low word 0x5678 make 0x12345678.
    EXPECT_EQ(list[2].digitValue, 0x12345678);
    // A word of 0xFFFF reads as 65535, not as -1.
    EXPECT_EQ(list[3].digitValue, 0xFFFF) << "read unsigned";
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(list[i].listFlags & (LF_UNAVAILABLE | LF_MODIFIED), 0u) << "entry " << i;
    EXPECT_EQ(list[4].digitValue, -5);
    EXPECT_TRUE(list[5].listFlags & LF_UNAVAILABLE) << "unknown to the device, passed by";
    EXPECT_EQ(device.RequestsFor(40), 0);
    EXPECT_EQ(device.RequestsFor(30), 1);
    // The finished job reports 100 per cent and leaves the link up.
    EXPECT_EQ(Record().progressPercent, 100);
    EXPECT_EQ(Record().linkUp, 1);

    // Job 3 leaves the unknown entry out; the two-word value goes as high
    // and low word.
    list = {Entry(2, LF_MODIFIED, 77), Entry(10, LF_TWO_WORD | LF_MODIFIED, -2), Entry(30, LF_UNAVAILABLE, 9)};
    // -2 splits into the words 0xFFFF and 0xFFFE. RequestsFor(30) still being 1 shows the
    // LF_UNAVAILABLE entry was not sent. Written entries lose LF_MODIFIED.
    ASSERT_TRUE(RunJob(JobWriteKnown, list));
    EXPECT_EQ(device.Get(2), 77u);
    EXPECT_EQ(device.Get(10), 0xFFFFu);
    EXPECT_EQ(device.Get(11), 0xFFFEu);
    EXPECT_EQ(device.RequestsFor(30), 1);
    EXPECT_EQ(list[0].listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(list[1].listFlags & LF_MODIFIED, 0u);

    // Job 4 writes it too; the device's error 2 passes it by.
    ASSERT_TRUE(RunJob(JobWriteAll, list));
    EXPECT_EQ(device.RequestsFor(30), 2);
    EXPECT_TRUE(list[2].listFlags & LF_UNAVAILABLE);

    // A read back of the written words.
    std::vector<ParaListEntry> back = {Entry(10, LF_TWO_WORD)};
    // The two stored words combine back to a signed -2.
    ASSERT_TRUE(RunJob(JobReadList, back));
    EXPECT_EQ(back[0].digitValue, -2);
    // No popup came in any of these jobs.
    EXPECT_TRUE(driver.responder().Shown().empty());
}

TEST_F(EthernetLink, EchoWithAnotherValueFailsTheEntry)
{
    UdpDevice device;
    device.Set(1, 1);
    Connect(kDeviceIp, device.port());
    ASSERT_TRUE(WaitForRecord(Linked, 20000));

    // The worker idles; one exchange from here.
    device.Fault(5, Answer::WrongEcho);
    std::vector<ParaListEntry> list = {Entry(5, LF_MODIFIED, 100)};
    // The write is called directly on this thread with the record's list. The worker is idle and
    // does not send too.
    Change([&](ConnectInfo &ci) { ci.pList = list.data(); });
    int index = 0;
    // A reply echoing another value returns EthernetEchoMismatch. The index does not advance and
    // LF_MODIFIED stays set, so the entry counts as unwritten.
    EXPECT_EQ(WriteList_Ethernet(nullptr, &index, 0, "127.0.0.2"), EthernetEchoMismatch);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list[0].listFlags & LF_MODIFIED);

    // A silent device: four receives, then the time-out.
    device.Fault(5, Answer::Silent);
    // 10060 is the return after the time-out. One request for the wrong echo and one here make
    // two, so the frame was not sent again between receives.
    EXPECT_EQ(WriteList_Ethernet(nullptr, &index, 0, "127.0.0.2"), 10060);
    EXPECT_EQ(device.RequestsFor(5), 2) << "one frame, four receives";
    Change([&](ConnectInfo &ci) { ci.pList = nullptr; });
}

TEST_F(EthernetLink, SilentDeviceEndsTheJobAndTheAttemptIsNotRepeated)
{
    ui::UiDriver driver;
    UdpDevice device;
    device.Set(1, 1);
    device.Set(3, 3);
    Connect(kDeviceIp, device.port());
    ASSERT_TRUE(WaitForRecord(Linked, 20000));

    // From here the device answers nothing.
    device.FaultAll(Answer::Silent);
    // The one popup expected, for the reconnect's time-out, gets its answer queued.
    driver.responder().QueueYes(); // the reconnect's time-out
    std::vector<ParaListEntry> list = {Entry(3, 0, 9)};
    Change([](ConnectInfo &ci) { ci.downloadPending = 1; });
    // The failed read leaves the entry's 9 in place and clears downloadPending.
    EXPECT_FALSE(RunJob(JobReadList, list));
    EXPECT_EQ(device.RequestsFor(3), 5) << "a read fails at the fifth failure in a row";
    EXPECT_EQ(list[0].digitValue, 9);
    EXPECT_EQ(Record().downloadPending, 0);

    // The failed job asked for a reconnect; its probe goes unanswered once.
    ASSERT_TRUE(WaitForRecord(GaveUp, 20000));
    std::vector<ui::PopupRequest> shown = Shown(driver, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "UDP Error");
    EXPECT_EQ(shown[0].message, "The connection timed out.");
    EXPECT_EQ(WorkerPasses(3), JobNone) << "the worker idles";
    // Two probes of parameter 1: the first link and the one reconnect attempt.
    EXPECT_EQ(device.RequestsFor(1), 2) << "the first link and one attempt";
    EXPECT_EQ(Record().timerStep, 0);
    EXPECT_EQ(UdpOpenSocketCount(), 0);
    // Afterwards step 0, no socket open and the root row shows "OFFLINE: ---".
    EXPECT_EQ(RootText(), "OFFLINE: ---");
}

TEST_F(EthernetLink, ProbeAnsweredWithDeviceNumberZeroDropsTheLink)
{
    ui::UiDriver driver;
    UdpDevice device;
    // The probe is answered, with device number 0.
    device.Set(1, 0);
    Connect(kDeviceIp, device.port());
    // It ends as a rejected probe: given up at step 0, with no popup and no socket left.
    ASSERT_TRUE(WaitForRecord(GaveUp, 20000));
    EXPECT_EQ(Record().timerStep, 0);
    EXPECT_TRUE(driver.responder().Shown().empty()) << "an answer is no receive error";
    EXPECT_EQ(UdpOpenSocketCount(), 0);
}

TEST_F(EthernetLink, PortInUseIsReported)
{
    ui::UiDriver driver;
    UdpDevice device;
    UdpDevice squatter("127.0.0.1", device.port());
    ASSERT_TRUE(squatter.ok());
    driver.responder().QueueYes();
    Connect(kDeviceIp, device.port());
    std::vector<ui::PopupRequest> shown = Shown(driver, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "UDP Error");
    EXPECT_EQ(shown[0].message, "Socket address is already in use.");
    // After the popup the link gives up, and the record holds no socket (-1).
    ASSERT_TRUE(WaitForRecord(GaveUp, 20000));
    EXPECT_EQ(Record().udpSocket, -1);
}

// The serial workers close their own ports when they end; a port of the
// last serial link's number that is open now belongs to someone else (a
// scan thread) and stays open.
TEST_F(EthernetLink, SwitchLeavesAComPortOfThisProcessOpen)
{
    ui::UiDriver driver;
    UdpDevice device;
    ASSERT_TRUE(device.ok());
    device.Set(1, 4321);
    PtyLink pty(21);
    // The test opens COM 21 itself and marks it as the last RS-232 link's port before switching.
    ASSERT_EQ(OpenComConfig(21, "", 9600, 0, 8, 1, 512, 512), 0);
    Change([](ConnectInfo &ci) {
        ci.comPort = 21;
        ci.connectionType = ConnRs232;
    });
    Connect(kDeviceIp, device.port());
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    // A byte still reaches the pseudo-terminal after the switch, so the port stayed open. The test
    // closes it itself.
    EXPECT_EQ(ComWrt(21, "\x01", 1), 1);
    EXPECT_EQ(pty.receive(1), Bytes{1});
    EXPECT_EQ(CloseCom(21), 0);
}

TEST_F(EthernetLink, ChosenLabelMissingFromTheListGivesAddressZero)
{
    ui::UiDriver driver;
    // The list row carries the device's address as its value and gets the label "Drive".
    int row = InsertTreeItem(panelDevList, DEVLIST_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, "127.0.0.2", nullptr,
                             static_cast<int>(kDeviceIp));
    SetTreeCellAttribute(panelDevList, DEVLIST_TREE, row, 1, ATTR_LABEL_TEXT, "Drive");
    // Two answers queued, for up to two popups; only the first is checked.
    driver.responder().QueueYes();
    driver.responder().QueueYes();
    // A port no other run uses just now (none answers on it).
    unsigned short port = 0;
    {
        // The socket is bound only inside this block. Its port number is free again but nothing
        // answers on it.
        UdpDevice free("127.0.0.1");
        ASSERT_TRUE(free.ok());
        port = free.port();
    }
    Connect(kDeviceIp, port);
    std::vector<ui::PopupRequest> shown = Shown(driver, 2);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error! (ethernet 220)");
    EXPECT_EQ(shown[0].message, "           Label hasn't a ip address");
    // After the label warning the record's address is 0.
    EXPECT_EQ(Record().ipAddress, 0u);
    ASSERT_TRUE(WaitForRecord(GaveUp, 20000));
}

TEST(EthernetAddress, TextAndNumber)
{
    // Each case turns the number into text and the text back into the number.
    char text[IpTextSize];
    struct Case {
        uint32_t value;
        const char *text;
    } cases[] = {{0xC0A80102, "192.168.1.2"}, {0, "0.0.0.0"}, {0xFFFFFFFF, "255.255.255.255"}, {0x0A000001, "10.0.0.1"}};
    for (const Case &c : cases) {
        IpInteger_to_IpString(text, c.value);
        EXPECT_STREQ(text, c.text);
        uint32_t back = 1;
        IpString_to_IpInteger(text, &back);
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST_F(EthernetFixture, CheckedAddressWarns)
{
    ui::UiDriver driver;
    uint32_t value = 7;
    // With -1 as the last argument, valid text just stores the value and returns 0.
    EXPECT_EQ(Check_NW_Address("10.1.2.3", &value, -1), 0);
    EXPECT_EQ(value, 0x0A010203u);

    const std::string pattern = "              invalid entry!\n\nreentry, according to a pattern:\n(e.g.) 192.168.1.2";
    struct Case {
        const char *text;
        std::string message;
    } cases[] = {
        {"10.0.300.1", "                invalid entry!\n\n10.0.300.1\n\"300\"  is not in a range of [0...255]"},
        {"10.0.1", pattern},
        {"10.0.1.2.3", pattern},
        {"10.0.x.1", pattern},
        {"10.0.1.", pattern},
        {"10</Device>.0.0.2", pattern},
        {"10.0.0.2x", pattern},
        {"10.0.0.2                    .5", pattern},
    };
    // Every bad text returns -1, leaves the value at 7 and shows exactly one "Warning". A part
    // above 255 is named in its own message; any other shape gets the pattern message.
    for (const Case &c : cases) {
        driver.responder().QueueYes();
        size_t before = driver.responder().Shown().size();
        value = 7;
        EXPECT_EQ(Check_NW_Address(c.text, &value, -1), -1) << c.text;
        EXPECT_EQ(value, 7u) << c.text;
        std::vector<ui::PopupRequest> shown = driver.responder().Shown();
        ASSERT_EQ(shown.size(), before + 1) << c.text;
        EXPECT_EQ(shown.back().title, "Warning");
        EXPECT_EQ(shown.back().message, c.message);
    }
}

TEST_F(EthernetFixture, CheckedAddressMarksAChangedParameter)
{
    ui::UiDriver driver;
    // The last argument picks an entry in pConfigPara. Its paraNumber locates the entry in
    // pParalist, and its listPosition is the value of its tree row.
    pConfigPara.assign(2, ConfigParameter{});
    pConfigPara[0].paraNumber = 50;
    pConfigPara[0].listPosition = 4;
    // The fraction is cut off, so the stored value compares equal to 10.1.2.3.
    pConfigPara[0].physValue = 0x0A010203 + 0.7; // truncated
    pConfigPara[1] = pConfigPara[0];
    pConfigPara[1].paraNumber = 51;
    pConfigPara[1].listPosition = 5;
    pConfigPara[1].paraFlags = PF_SERVICE;
    pParalist = {Entry(50, 0), Entry(51, 0)};
    amountReadWriteables = 2;
    int head = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, "Parameter:", nullptr, 0);
    int row4 = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, head, VAL_LAST, "IP", nullptr, 4);
    int row5 = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, head, VAL_LAST, "IP service", nullptr, 5);
    for (int row : {row4, row5})
        SetTreeItemAttribute(panel10, PANEL10_TREE, row, ATTR_IMAGE_INDEX, ImageParameter);

    uint32_t value = 0;
    // The same address changes nothing: no LF_MODIFIED, and the row keeps its plain image.
    EXPECT_EQ(Check_NW_Address("10.1.2.3", &value, 0), 0);
    EXPECT_EQ(pParalist[0].listFlags & LF_MODIFIED, 0u) << "unchanged";
    EXPECT_EQ(driver.ItemImage(panel10, PANEL10_TREE, row4), ImageParameter);

    // A new address marks the entry LF_MODIFIED and switches its row to the changed-parameter
    // image.
    EXPECT_EQ(Check_NW_Address("10.1.2.4", &value, 0), 0);
    EXPECT_TRUE(pParalist[0].listFlags & LF_MODIFIED);
    EXPECT_EQ(driver.ItemImage(panel10, PANEL10_TREE, row4), ImageChangedParameter);
    EXPECT_EQ(Check_NW_Address("10.1.2.4", &value, 1), 0);
    EXPECT_TRUE(pParalist[1].listFlags & LF_MODIFIED);
    // The PF_SERVICE entry gets the changed-service image instead.
    EXPECT_EQ(driver.ItemImage(panel10, PANEL10_TREE, row5), ImageChangedServiceParameter);

    // Clears the globals set above, so no later test sees these parameters.
    pConfigPara.clear();
    pParalist.clear();
    amountReadWriteables = 0;
}

class DeviceListFile : public EthernetFixture {
protected:
    std::string Write(const std::string &body)
    {
        // The file goes into the temporary home and each Write replaces it.
        std::string path = home_.path() + "/device_ip.xml";
        std::ofstream(path, std::ios::binary) << body;
        return path;
    }
    // Reads each row as column 0, the address, and column 1, the label.
    std::vector<std::pair<std::string, std::string>> Rows()
    {
        std::vector<std::pair<std::string, std::string>> rows;
        int count = 0;
        GetNumListItems(panelDevList, DEVLIST_TREE, &count);
        for (int i = 0; i < count; ++i) {
            char address[300] = {}, label[DevListLineWidth + 1] = {};
            GetTreeCellAttribute(panelDevList, DEVLIST_TREE, i, 0, ATTR_LABEL_TEXT, address, sizeof address);
            GetTreeCellAttribute(panelDevList, DEVLIST_TREE, i, 1, ATTR_LABEL_TEXT, label, sizeof label);
            rows.emplace_back(address, label);
        }
        return rows;
    }
    static std::string Element(int i, const std::string &address, const std::string &label)
    {
        std::string n = std::to_string(i);
        // One Device_i element, with a space on each side of the address and the label inside
        // their tags.
        return "\t<Device_" + n + ">\r\n\t\t<IP_ADDRESS> " + address + " </IP_ADDRESS>\r\n\t\t<Label> " + label +
               " </Label>\r\n\t</Device_" + n + ">\r\n\r\n";
    }
    static std::string File(const std::string &elements, bool closed = true)
    {
        // The XML header and <Device> opening. When closed is false there is no </Device>, so the
        // end of the file must end the list.
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n\r\n<Device>\r\n" + elements +
               (closed ? "</Device>" : "");
    }
};

TEST_F(DeviceListFile, RowsFromTheWrittenLayout)
{
    ui::UiDriver driver;
    // The old row must be gone afterwards: a read replaces the whole tree.
    InsertTreeItem(panelDevList, DEVLIST_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, "old row", nullptr, 0);
    std::string path = Write(File(Element(0, "192.168.1.2", "Drive A & <B") + Element(1, "10.0.0.7", "Pump") +
                                  Element(2, "10.0.300.1", "Broken") + Element(3, "10.0.0.8", "")));
    driver.responder().QueueYes();
    ASSERT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, path.c_str()), 0);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // "Drive A & <B" ends at its '<' and the trailing space is dropped. The 300 part makes its
    // element be left out with one Warning. An empty label still makes a row.
    EXPECT_EQ(this->Rows(), (Rows{{"192.168.1.2", "Drive A &"}, {"10.0.0.7", "Pump"}, {"10.0.0.8", ""}}))
        << "a label ends at its first '<'; an invalid address is left out";
    int value = 0;
    // A row's value holds the address as a number.
    GetValueFromIndex(panelDevList, DEVLIST_TREE, 0, &value);
    EXPECT_EQ(static_cast<uint32_t>(value), 0xC0A80102u);
    ASSERT_EQ(driver.responder().Shown().size(), 1u);
    EXPECT_EQ(driver.responder().Shown()[0].title, "Warning");

    // Nothing after the last element: the end of the file ends the list.
    path = Write(File(Element(0, "10.0.0.1", "One"), false));
    ASSERT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, path.c_str()), 0);
    EXPECT_EQ(this->Rows(), (Rows{{"10.0.0.1", "One"}}));

    // A missing file leaves the tree empty.
    EXPECT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, (home_.path() + "/none.xml").c_str()), 0);
    EXPECT_TRUE(this->Rows().empty());

    // A FIFO (an ordinary open waits for a writer for ever) and a link to
    // /dev/zero (it never ends) are not read, and that is told.
    const std::string fifo = home_.path() + "/pipe.xml", zero = home_.path() + "/zero.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // Each is refused with 0 returned, an empty tree and a message naming the path and the reason.
    for (const auto &[file, why] : {std::pair{fifo, "it is a FIFO (named pipe), not a regular file"},
                                    std::pair{zero, "it is a device, not a regular file"}}) {
        driver.responder().QueueYes();
        EXPECT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, file.c_str()), 0);
        EXPECT_TRUE(this->Rows().empty());
        EXPECT_EQ(driver.responder().Shown().back().message, "device list not read!\n" + file + "\n(" + why + ")");
    }
}

TEST_F(DeviceListFile, LongAndBrokenLines)
{
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // A label far longer than a line: cut at the line width, and the rest
    // of the line is not taken for the next one.
    std::string longLabel(DevListLineWidth + 1000, 'x');
    longLabel.replace(DevListLineWidth + 600, 9, "</Device>");
    std::string path = Write(File(Element(0, "10.0.0.1", longLabel) + Element(1, "10.0.0.2", "Two")));
    ASSERT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, path.c_str()), 0);
    Rows rows = this->Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The label keeps the line's first DevListLineWidth characters less the 10-character
    // "\t\t<Label> " prefix.
    EXPECT_EQ(rows[0].second, std::string(DevListLineWidth - std::string("\t\t<Label> ").size(), 'x'));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"10.0.0.2", "Two"}));

    // An address line with one word only.
    path = Write(File(Element(0, "10.0.0.1", "One") + "\t<Device_1>\r\n\t\t<IP_ADDRESS>\r\n" +
                      Element(2, "10.0.0.3", "Three")));
    // An <IP_ADDRESS> line with no address returns -1. The rows read before it stay, and nothing
    // after it is read.
    EXPECT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, path.c_str()), -1);
    EXPECT_EQ(this->Rows(), (Rows{{"10.0.0.1", "One"}}));
}

} // namespace
