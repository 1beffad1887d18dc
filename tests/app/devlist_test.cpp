// The Ethernet device list panel on the headless model: adding, editing,
// moving and removing rows, the list file written by Close and read back
// by the list reader, Cancel, the fixed panel size, and the device choice
// with no device ring on the toolbar.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/InitToolbar.h"
#include "app/ethernet_devlist.h"
#include "app/fenmora.h"
#include "connection/connect.h"
#include "connection/fileread_devLst.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/util/asynctimer.h"
#include "support/file_support.h"

namespace {

namespace fs = std::filesystem;

// Timer callback that does nothing. It gives the last test a real async timer whose enabled state
// it can read afterwards.
int IdleTick(int, int, int, void *, int, int)
{
    return 0;
}

// The list file and whatever the writer left beside it.
std::vector<std::string> FilesHere()
{
    // Lists every name in the working directory that contains "device_ip". Any temporary or extra
    // file the writer leaves beside the list therefore shows up.
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator("."))
        if (e.path().filename().string().find("device_ip") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// One tree row. address is the item label (dotted octets), value is the item value (the four
// octets packed into an int) and label is the first cell.
struct Row {
    std::string address;
    int value;
    std::string label;
    bool operator==(const Row &) const = default;
};

// Lets gtest print rows in failure messages.
std::ostream &operator<<(std::ostream &out, const Row &r)
{
    return out << r.address << "/" << r.value << "/" << r.label;
}

class DevList : public ::testing::Test {
protected:
    // Works in a fresh temporary folder made the current directory, because the list file is
    // written there. The thread-safe variables are created before the connection record is
    // initialised. The list panel is a child of the main panel and is shown at once.
    void SetUp() override
    {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("veltrano_devlist_" + std::to_string(rd()));
        fs::create_directories(dir_);
        setenv("VELTRANO_HOME", dir_.c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", dir_.c_str(), 1);
        previous_ = fs::current_path();
        fs::current_path(dir_);   // the list goes into the working directory
        ui::ResetModel();
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        InitStrucToConnectInfo();
        panel1 = LoadPanel(0, uirFile, RES_PANEL_MAIN);
        ASSERT_GT(panel1, 0);
        panelDevList = LoadPanel(panel1, uirFile, RES_PANEL_DEVLIST);
        ASSERT_GT(panelDevList, 0);
        DisplayPanel(panelDevList);
    }

    // The timer and toolbar exist only after the last test. The working directory is restored
    // before its temporary folder is removed.
    void TearDown() override
    {
        if (timerID > 0)
            DiscardAsyncTimer(timerID);
        if (gToolbar > 0)
            Toolbar_Discard(gToolbar);
        timerID = gToolbar = 0;
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
        panel1 = panelDevList = mBarHandle = 0;
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // Types four octets and a label, then clicks Add. octets needs at least four elements.
    void Add(std::vector<int> octets, const std::string &label)
    {
        const int fields[] = {DEVLIST_OCTET1, DEVLIST_OCTET2, DEVLIST_OCTET3, DEVLIST_OCTET4};
        for (int i = 0; i < 4; ++i)
            driver_.SetValue(panelDevList, fields[i], octets[i]);
        driver_.SetValue(panelDevList, DEVLIST_LABEL, label);
        driver_.Click(panelDevList, DEVLIST_ADD);
    }

    // Reads each row as its label, its value and its first cell. A row with no cells gets an empty
    // label.
    std::vector<Row> Rows(int panel)
    {
        std::vector<Row> rows;
        const ui::ItemsSnapshot items = ui::Items(panel, DEVLIST_TREE);
        for (const ui::ItemSnapshot &item : items.items)
            rows.push_back({item.label, item.value, item.cells.empty() ? "" : item.cells[0].text});
        return rows;
    }

    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        for (const Row &r : Rows(panelDevList))
            labels.push_back(r.label);
        return labels;
    }

    void Select(int row) { driver_.Select(panelDevList, DEVLIST_TREE, row); }

    ui::UiDriver driver_;
    fs::path dir_, previous_;
};

TEST_F(DevList, AddTakesTheOctetsAndANonEmptyLabel)
{
    Add({192, 168, 0, 10}, "");
    EXPECT_TRUE(Rows(panelDevList).empty());

    Add({192, 168, 0, 10}, "Drive A");
    Add({10, 0, 0, 255}, "Pump 2  left");
    const std::vector<Row> expected = {
        {"192.168.0.10", static_cast<int>(0xC0A8000Au), "Drive A"},
        {"10.0.0.255", 0x0A0000FF, "Pump 2  left"},
    };
    EXPECT_EQ(Rows(panelDevList), expected);
    EXPECT_EQ(driver_.Text(panelDevList, DEVLIST_LABEL), "");
    EXPECT_EQ(driver_.IntValue(panelDevList, DEVLIST_OCTET1), 10);
    EXPECT_EQ(driver_.IntValue(panelDevList, DEVLIST_OCTET4), 255);
}

TEST_F(DevList, DoubleClickFillsTheFieldsForASecondRow)
{
    Add({192, 168, 0, 10}, "Drive A");
    Add({10, 1, 2, 3}, "Pump");
    // Double-clicking row 0 copies its octets and label back into the fields.
    driver_.DoubleClickItem(panelDevList, DEVLIST_TREE, 0);
    const int fields[] = {DEVLIST_OCTET1, DEVLIST_OCTET2, DEVLIST_OCTET3, DEVLIST_OCTET4};
    std::vector<int> octets;
    for (int field : fields)
        octets.push_back(driver_.IntValue(panelDevList, field));
    EXPECT_EQ(octets, (std::vector<int>{192, 168, 0, 10}));
    EXPECT_EQ(driver_.Text(panelDevList, DEVLIST_LABEL), "Drive A");
    ASSERT_EQ(Rows(panelDevList).size(), 2u);   // the row itself is left alone

    // Add with the copied fields appends a third row equal to the first.
    driver_.Click(panelDevList, DEVLIST_ADD);
    const std::vector<Row> rows = Rows(panelDevList);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], rows[0]);
}

TEST_F(DevList, UpDownAndRemoveStopAtTheEnds)
{
    using Labels_ = std::vector<std::string>;
    // an empty list has no selected row: nothing happens
    for (int button : {DEVLIST_UP, DEVLIST_DOWN, DEVLIST_REMOVE})
        driver_.Click(panelDevList, button);
    // A double-click on row -1 must fill no fields.
    driver_.DoubleClickItem(panelDevList, DEVLIST_TREE, -1);
    EXPECT_TRUE(Labels().empty());
    EXPECT_EQ(driver_.Text(panelDevList, DEVLIST_LABEL), "");

    for (const char *label : {"a", "b", "c"})
        Add({10, 0, 0, 1}, label);

    const struct {
        int select, button;
        Labels_ after;
    } steps[] = {
        {0, DEVLIST_UP, {"a", "b", "c"}},     // first row up
        {2, DEVLIST_DOWN, {"a", "b", "c"}},   // last row down
        {1, DEVLIST_DOWN, {"a", "c", "b"}},   // second-to-last becomes the last
        {1, DEVLIST_UP, {"c", "a", "b"}},
        {1, DEVLIST_REMOVE, {"c", "b"}},
    };
    // Trace: a,b,c. Row 0 up and row 2 down change nothing. Row 1 down gives a,c,b. Row 1 (now c)
    // up gives c,a,b. Removing row 1 (a) gives c,b.
    for (const auto &s : steps) {
        Select(s.select);
        driver_.Click(panelDevList, s.button);
        EXPECT_EQ(Labels(), s.after) << s.select << " " << s.button;
    }
    // the moved row stays selected
    Select(0);
    // Down moves c to row 1 and leaves it selected, so Up moves the same row back, giving c,b
    // again.
    driver_.Click(panelDevList, DEVLIST_DOWN);
    driver_.Click(panelDevList, DEVLIST_UP);
    EXPECT_EQ(Labels(), (Labels_{"c", "b"}));
}

TEST_F(DevList, CloseWritesTheListThatTheReaderReadsBack)
{
    // an empty list first
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    // Even an empty list writes the declaration and an empty Device element. Lines end in CRLF,
    // and nothing follows the closing tag.
    EXPECT_EQ(ReadBytes("device_ip.xml"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n\r\n<Device>\r\n</Device>");
    EXPECT_FALSE(driver_.Visible(panelDevList));

    Add({192, 168, 0, 10}, "Drive A");
    Add({10, 0, 0, 255}, "Pump 2  left");
    // the file is ISO-8859-1: ü is one byte, € (beyond it) a character reference
    Add({172, 16, 5, 200}, "x<&>y &amp; S\xc3\xbc" "d \xe2\x82\xac");
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    // Elements are numbered Device_0 upward, each followed by a blank line. In the label "<"
    // becomes "&lt;", while ">" and the "&" before it stay as they are. The "&" of "&amp;" becomes
    // "&amp;amp;". UTF-8 ü is written as the single byte 0xFC, and € as "&#8364;".
    EXPECT_EQ(ReadBytes("device_ip.xml"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
              "\r\n"
              "<Device>\r\n"
              "\t<Device_0>\r\n"
              "\t\t<IP_ADDRESS> 192.168.0.10 </IP_ADDRESS>\r\n"
              "\t\t<Label> Drive A </Label>\r\n"
              "\t</Device_0>\r\n"
              "\r\n"
              "\t<Device_1>\r\n"
              "\t\t<IP_ADDRESS> 10.0.0.255 </IP_ADDRESS>\r\n"
              "\t\t<Label> Pump 2  left </Label>\r\n"
              "\t</Device_1>\r\n"
              "\r\n"
              "\t<Device_2>\r\n"
              "\t\t<IP_ADDRESS> 172.16.5.200 </IP_ADDRESS>\r\n"
              "\t\t<Label> x&lt;&>y &amp;amp; S\xfc" "d &#8364; </Label>\r\n"
              "\t</Device_2>\r\n"
              "\r\n"
              "</Device>");
    // No extra file, for example a temporary one, is left next to the list.
    EXPECT_EQ(std::vector<std::string>{"device_ip.xml"}, FilesHere());

    // read back whole into a second panel
    const int other = NewDevListPanel(0);
    ASSERT_GT(other, 0);
    ASSERT_EQ(ReadIPDeviceList(other, DEVLIST_TREE, "device_ip.xml"), 0);
    EXPECT_EQ(Rows(other), Rows(panelDevList));
}

TEST_F(DevList, EveryLabelTheWriterWritesIsReadBackWhole)
{
    // Every "&" grows on writing, so a label of DevListLabelLength ampersands becomes several
    // times longer in the file than as typed.
    const std::string longest(DevListLabelLength, '&');
    const struct {
        const char *what;
        std::string label;
    } cases[] = {
        {"escaped far past a short line", longest},
        {"markup of every kind, long", std::string(DevListLabelLength / 2, '<') + std::string(DevListLabelLength / 2, '>')},
        {"leading blanks", "  lead"},
        {"trailing blanks", "trail  "},
        {"blanks only but one letter", " x "},
        {"an entity written as text", "&lt;&amp;"},
        {"a closing tag as text", "A </Label> </Device> B"},
        {"characters of ISO-8859-1 and beyond it", "\xc3\xa4\xc3\x9f \xce\xa9 \xf0\x9d\x84\x9e &#937;"},
    };
    for (const auto &c : cases)
        Add({10, 0, 0, 1}, c.label);
    Add({10, 0, 0, 2}, "after them");
    const std::vector<Row> added = Rows(panelDevList);
    ASSERT_EQ(std::size(cases) + 1, added.size());
    driver_.Click(panelDevList, DEVLIST_CLOSE);

    const int other = NewDevListPanel(0);
    ASSERT_GT(other, 0);
    ASSERT_EQ(ReadIPDeviceList(other, DEVLIST_TREE, "device_ip.xml"), 0);
    const std::vector<Row> read = Rows(other);
    ASSERT_EQ(added.size(), read.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(added[i], read[i]) << cases[i].what;
    EXPECT_EQ(added.back(), read.back()) << "nothing ends the list early";
}

// Labels as a list file holds them, in the ISO-8859-1 it declares: each is
// written back by Close as the reader took it, in the same encoding and
// never longer than it stood, so the reader takes the same again.
TEST_F(DevList, EveryLabelTheReaderTakesIsWrittenBackWhole)
{
    const struct {
        const char *what;
        std::string label; // as it stands in the file
        bool same;         // written back byte for byte
    } cases[] = {
        {"150 bytes 0xFF", std::string(150, '\xff'), true},
        {"300 letters of ISO-8859-1", std::string(300, '\xe9'), true},
        {"500 plain letters", std::string(500, 'L'), true},
        {"markup the reader turns back", "&lt;&gt;&amp;&#937;&#x10FFFF;", false},
        {"a greater-than and lone ampersands", "a > b & c&&d &", true},
        {"a line feed as a reference", "one&#10;two", true},
    };
    std::string file = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n\r\n<Device>\r\n";
    auto labelLine = [](const std::string &label) { return "\t\t<Label> " + label + " </Label>"; };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        file += "\t<Device_" + std::to_string(i) + ">\r\n\t\t<IP_ADDRESS> 10.0.0." + std::to_string(i + 1) +
                " </IP_ADDRESS>\r\n" + labelLine(cases[i].label) + "\r\n\t</Device_" + std::to_string(i) +
                ">\r\n\r\n";
    file += "</Device>";
    WriteBytes("device_ip.xml", file);
    ASSERT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, "device_ip.xml"), 0);
    const std::vector<Row> read = Rows(panelDevList);
    ASSERT_EQ(std::size(cases), read.size());
    std::string ys;
    for (int i = 0; i < 150; ++i)
        ys += "\xc3\xbf";
    // Each 0xFF byte of the file is read as the two UTF-8 bytes C3 BF.
    EXPECT_EQ(read[0].label, ys);
    // &lt;&gt;&amp; become <>&, and the numeric references become their UTF-8 bytes. This row is
    // not written back byte for byte.
    EXPECT_EQ(read[3].label, "<>&\xce\xa9\xf4\x8f\xbf\xbf");
    // The line-feed reference is read as a real line feed.
    EXPECT_EQ(read[5].label, "one\ntwo");

    driver_.Click(panelDevList, DEVLIST_CLOSE);
    const std::string written = ReadBytes("device_ip.xml");
    // Compares only the first 38 bytes: the declaration up to "ISO-8859".
    EXPECT_EQ(written.compare(0, 38, "<?xml version=\"1.0\" encoding=\"ISO-8859"), 0) << written.substr(0, 80);
    std::istringstream lines(written);
    std::vector<std::string> labelLines;
    for (std::string line; std::getline(lines, line);)
        if (line.find("<Label>") != std::string::npos)
            labelLines.push_back(line.substr(0, line.size() - (line.back() == '\r' ? 1 : 0)));
    ASSERT_EQ(std::size(cases), labelLines.size()) << written;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string before = labelLine(cases[i].label);
        if (cases[i].same)
            EXPECT_EQ(labelLines[i], before) << cases[i].what;
        else
            EXPECT_LE(labelLines[i].size(), before.size()) << cases[i].what << ": " << labelLines[i];
    }

    // Reading the rewritten file gives exactly the rows read from the hand-made one.
    const int other = NewDevListPanel(0);
    ASSERT_GT(other, 0);
    ASSERT_EQ(ReadIPDeviceList(other, DEVLIST_TREE, "device_ip.xml"), 0);
    const std::vector<Row> again = Rows(other);
    ASSERT_EQ(read.size(), again.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read[i], again[i]) << cases[i].what;

    // a label typed in full: each character of it, however many bytes
    std::string typed;
    for (int i = 0; i < 200; ++i)
        typed += "\xc3\xa9";
    // 200 two-byte characters, 400 bytes, must be stored whole in the row.
    Add({10, 0, 0, 99}, typed);
    EXPECT_EQ(Rows(panelDevList).back().label, typed);
}

TEST_F(DevList, AnAddressThatIsNotFourOctetsIsRefused)
{
    auto element = [](int i, const std::string &address, const std::string &label) {
        const std::string n = std::to_string(i);
        return "\t<Device_" + n + ">\r\n\t\t<IP_ADDRESS> " + address + " </IP_ADDRESS>\r\n\t\t<Label> " + label +
               " </Label>\r\n\t</Device_" + n + ">\r\n\r\n";
    };
    // a list that says UTF-8, as an earlier version wrote it
    std::ofstream("device_ip.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n\r\n<Device>\r\n"
        << element(0, "10</Device>.0.0.2", "Junk") << element(1, "10.0.0.2x", "Tail")
        << element(2, "010.0.0.3", "Z\xc3\xa9ro") << element(3, "10.0.0.4", "Four") << "</Device>";
    // Each of the two expected warnings is answered Yes, in the order shown.
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    for (int i = 0; i < 2; ++i)
        responder->QueueYes();
    ASSERT_EQ(ReadIPDeviceList(panelDevList, DEVLIST_TREE, "device_ip.xml"), 0);
    const std::vector<Row> expected = {{"10.0.0.3", 0x0A000003, "Z\xc3\xa9ro"}, {"10.0.0.4", 0x0A000004, "Four"}};
    EXPECT_EQ(Rows(panelDevList), expected);
    ASSERT_EQ(2u, responder->Shown().size());
    for (const ui::PopupRequest &r : responder->Shown())
        EXPECT_EQ("Warning", r.title);

    // written back and read again: the same rows
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    const int other = NewDevListPanel(0);
    ASSERT_EQ(ReadIPDeviceList(other, DEVLIST_TREE, "device_ip.xml"), 0);
    EXPECT_EQ(Rows(other), expected);
}

TEST_F(DevList, CancelLeavesTheFileAndTheRows)
{
    Add({192, 168, 0, 10}, "Drive A");
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    const std::string saved = ReadBytes("device_ip.xml");
    DisplayPanel(panelDevList);
    Add({10, 0, 0, 1}, "Later");
    // Cancel hides the panel without writing. Both rows stay in the tree, including the one added
    // after the save.
    driver_.Click(panelDevList, DEVLIST_CANCEL);
    EXPECT_FALSE(driver_.Visible(panelDevList));
    EXPECT_EQ(ReadBytes("device_ip.xml"), saved);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Drive A", "Later"}));
}

TEST_F(DevList, AListThatCannotBeWrittenIsReportedAndTheOldFileKept)
{
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    responder->QueueYes();
    responder->QueueYes();
    // A directory of the list's name blocks the write. Close still hides the panel and leaves the
    // directory untouched.
    fs::create_directory("device_ip.xml");   // in the way of the file
    Add({192, 168, 0, 10}, "Drive A");
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    EXPECT_FALSE(driver_.Visible(panelDevList));
    EXPECT_TRUE(fs::is_directory("device_ip.xml"));
    fs::remove("device_ip.xml");

    // a write-protected list stays as it was
    { std::ofstream("device_ip.xml") << "old"; }
    // The file is made read-only for everyone. The failed write must keep both its contents and
    // its permissions, and leave no other file.
    fs::permissions("device_ip.xml", fs::perms::owner_read | fs::perms::group_read);
    DisplayPanel(panelDevList);
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    EXPECT_EQ(ReadBytes("device_ip.xml"), "old");
    EXPECT_EQ(fs::status("device_ip.xml").permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(std::vector<std::string>{"device_ip.xml"}, FilesHere());

    std::vector<std::string> shown;
    for (const ui::PopupRequest &r : responder->Shown())
        shown.push_back(r.title + ": " + r.message);
    // One warning per failed Close, in order. Each gives a different reason after the file name.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Warning !: device list could not be written!\ndevice_ip.xml\n(the folder or the disk refused the write)",
                         "Warning !: device list could not be written!\ndevice_ip.xml\n(the file or its folder is write-protected)",
                     }));
}

TEST_F(DevList, PanelIsHeldAt400By300)
{
    // The panel stays 400 by 300 even after it is resized to 640 by 480.
    driver_.Resize(panelDevList, 640, 480);
    int width = 0, height = 0;
    GetPanelAttribute(panelDevList, ATTR_WIDTH, &width);
    GetPanelAttribute(panelDevList, ATTR_HEIGHT, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
}

// The toolbar has no device ring: Close on an Ethernet link leaves the link
// alone, and a device choice requests a connection with the address kept.
TEST_F(DevList, WithoutADeviceRingTheChoiceKeepsTheAddress)
{
    mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
    ASSERT_GT(mBarHandle, 0);
    SetPanelMenuBar(panel1, mBarHandle);
    gToolbar = InstallToolBar(panel1);
    ASSERT_GT(gToolbar, 0);
    // A 10-second timer that repeats without end. The last check shows it is still enabled after
    // the device choice.
    timerID = NewAsyncTimer(10.0, -1, 0, IdleTick, nullptr);
    ASSERT_GT(timerID, 0);
    // Prepares an Ethernet link at this address with no job running or requested and no connection
    // wanted.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->connectionType = ConnEthernet;
    ci->ipAddress = 0x7F000001;
    ci->jobRunning = JobNone;
    ci->jobRequest = JobNone;
    ci->connectWanted = 0;
    ReleasePointerTostrToConnectInfo();

    Add({192, 168, 0, 10}, "Drive A");
    driver_.Click(panelDevList, DEVLIST_CLOSE);
    // Close with no device ring requests nothing: jobRequest and connectWanted keep their values.
    ConnectInfo after = GetstrToConnectInfo();
    EXPECT_EQ(after.jobRequest, JobNone);
    EXPECT_EQ(after.connectWanted, 0);
    EXPECT_FALSE(driver_.Visible(panelDevList));

    // The device choice keeps the address and marks the link to be aborted. It sets the sequencer
    // offline and requests a connect job with failures reported.
    EXPECT_EQ(ETHERNET_Device_Callback(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    after = GetstrToConnectInfo();
    EXPECT_EQ(after.ipAddress, 0x7F000001u);
    EXPECT_EQ(after.abortRequest, 1);
    EXPECT_EQ(after.linkUp, 1);
    EXPECT_EQ(after.timerStep, StepOffline);
    EXPECT_EQ(after.offlineMode, 0);
    EXPECT_EQ(after.connectWanted, 1);
    EXPECT_EQ(after.jobRequest, JobConnect);
    EXPECT_EQ(after.reportConnectFailure, 1);
    int enabled = 0;
    GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);
}

} // namespace
