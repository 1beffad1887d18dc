// The serial-port list against the panel model and a registry whose port map
// comes from a port directory of links to made-up device nodes.
#include "connection/conreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/serial/portdir.h"
#include "platform/serial/portscan.h"
#include "platform/ui/uidriver.h"

namespace fs = std::filesystem;

namespace {

// These are control ids on two separate panels, so BluetoothBox and PortRing can share the value 4
// without clashing.
constexpr int ComList = 3;       // check list of the port page
constexpr int BluetoothBox = 4;  // its Bluetooth check box
constexpr int PortRing = 4;      // ring of the RS-485 page

// The list puts this prefix before a Bluetooth port's label; expected labels are built by
// concatenating it, so the escape text appears only here.
const std::string BT = "\033fg3399CC";

// Text owns the C string that BuildInclComString returns and releases it with std::free, so
// include() frees it whether or not it is null.
struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

class PortListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, which is why it gets pattern.data(); each test
        // then works in its own fresh tree.
        std::string pattern = (fs::temp_directory_path() / "veltrano-portlist-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        root_ = pattern;
        fs::create_directories(root_ + "/machine");
        fs::create_directories(root_ + "/dev/pts");
        ::setenv("VELTRANO_HOME", (root_ + "/home").c_str(), 1);
        ::setenv("VELTRANO_MACHINE_DIR", (root_ + "/machine").c_str(), 1);
        // The cache is dropped before the first registry use, so a map or key cached under an
        // earlier test's removed root is not reused.
        RegForgetCache();
        ui::ResetModel();
        panel_ = NewPanel(0, "COM list", 0, 0, 200, 300);
        // NewCtrl returns the id it used, and the id constants above are only usable if it returns
        // exactly those, so each one is asserted before any list is built.
        ASSERT_EQ(NewCtrl(panel_, CTRL_LIST, ComList, "", 10, 10), ComList);
        SetCtrlAttribute(panel_, ComList, ATTR_CHECK_MODE, 1);
        ASSERT_EQ(NewCtrl(panel_, CTRL_CHECK_BOX, BluetoothBox, "Exclude Bluetooth", 150, 10), BluetoothBox);
        // The ring lives on its own panel, so the ring tests never touch the check list's items.
        ringPanel_ = NewPanel(0, "RS-485", 0, 0, 200, 300);
        ASSERT_EQ(NewCtrl(ringPanel_, CTRL_RING, PortRing, "Port", 10, 10), PortRing);
    }
    // VELTRANO_SYS_ROOT is cleared here as well, so a test that sets it cannot make later tests
    // scan a tree that remove_all has already deleted.
    void TearDown() override
    {
        ::unsetenv("VELTRANO_SYS_ROOT");
        ui::ResetModel();
        RegForgetCache();
        fs::remove_all(root_);
    }

    // COM<n> -> a device node named as the kernel would.
    void addPort(int comNumber, const std::string &kernelName)
    {
        // An empty file stands as the device node; for example, addPort(10, "ttyUSB0") creates
        // root/dev/ttyUSB0 and maps COM10 to it.
        std::string node = root_ + "/dev/" + kernelName;
        std::ofstream{node};
        ASSERT_EQ(AddPortLink(comNumber, node), 0);
    }
    void exclude(unsigned index, unsigned long port)
    {
        // For example, exclude(0, 3) stores the value 3 under ExclCom_0 in kKeyExclCom for the
        // current user.
        std::string name = "ExclCom_" + std::to_string(index);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyExclCom, name.c_str(), port), 0);
    }

    std::vector<std::string> labels(int panel, int ctrl) { return ui::UiDriver(false).ItemLabels(panel, ctrl); }
    std::vector<bool> checks(int panel, int ctrl)
    {
        std::vector<bool> out;
        int n = 0;
        GetNumListItems(panel, ctrl, &n);
        for (int i = 0; i < n; ++i)
            out.push_back(ui::UiDriver(false).ItemChecked(panel, ctrl, i));
        return out;
    }
    std::vector<int> values(int panel, int ctrl)
    {
        std::vector<int> out;
        int n = 0;
        GetNumListItems(panel, ctrl, &n);
        for (int i = 0; i < n; ++i) {
            // The value is preset to -1, so an item whose value cannot be read shows up as -1 in
            // the comparison.
            int v = -1;
            GetValueFromIndex(panel, ctrl, i, &v);
            out.push_back(v);
        }
        return out;
    }
    bool boxVisible() { return ui::UiDriver(false).Visible(panel_, BluetoothBox); }
    std::optional<std::string> include()
    {
        Text text(BuildInclComString(panel_, ComList));
        // A null string comes back when no checked port is left, and the tests expect std::nullopt
        // for that case.
        if (!text)
            return std::nullopt;
        return std::string(text.get());
    }
    // The three steps of start-up.
    void rebuild()
    {
        // Order matters: the list is rebuilt from the port map first, and the registry exclusions
        // are then applied to those fresh items.
        ListComPorts(panel_, ComList, BluetoothBox);
        SynchronizeListComPortsFromRegistry(panel_, ComList);
    }

    std::string root_;
    int panel_ = 0;
    int ringPanel_ = 0;
};

TEST_F(PortListTest, EmptyMapGivesEmptyListHiddenBoxNoIncludeList)
{
    // The box is made visible first, so the next check proves that ListComPorts hides it when the
    // map is empty.
    SetCtrlAttribute(panel_, BluetoothBox, ATTR_VISIBLE, 1);
    EXPECT_EQ(ListComPorts(panel_, ComList, BluetoothBox), 0);
    EXPECT_TRUE(labels(panel_, ComList).empty());
    EXPECT_FALSE(boxVisible());
    EXPECT_EQ(include(), std::nullopt);
}

TEST_F(PortListTest, PortsSortedByNumberBluetoothColouredAndUnchecked)
{
    addPort(10, "ttyUSB0");
    addPort(2, "ttyS1");
    addPort(4, "rfcomm0");   // shows as \Device\BthModem0
    addPort(1, "ttyS0");
    ListComPorts(panel_, ComList, BluetoothBox);
    // The ports were added in the order 10, 2, 4, 1 and come out in numeric order 1, 2, 4, 10, not
    // text order, which would put COM10 before COM2.
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1", "COM2", BT + "COM4 (BT)", "COM10"}));
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(values(panel_, ComList), (std::vector<int>{1, 2, 4, 10}));
    EXPECT_TRUE(boxVisible());
    // The Bluetooth port starts unchecked, so it is left out of the include list until it is
    // ticked.
    EXPECT_EQ(include(), "COM1;COM2;COM10;");

    // ticked by the user, the Bluetooth port is searched under its own name
    CheckListItem(panel_, ComList, 2, 1);
    EXPECT_EQ(include(), "COM1;COM2;COM4;COM10;");
}

TEST_F(PortListTest, NewPortIsAppendedAndUserMarksStay)
{
    addPort(3, "ttyS2");
    addPort(5, "ttyUSB1");
    addPort(6, "rfcomm1");
    ListComPorts(panel_, ComList, BluetoothBox);
    CheckListItem(panel_, ComList, 1, 0);   // the user unticks COM5
    CheckListItem(panel_, ComList, 2, 1);   // and ticks the Bluetooth port

    addPort(1, "ttyS0");
    RemovePortLink(3);                      // COM3 left the map
    ListComPorts(panel_, ComList, BluetoothBox);
    // A second listing keeps the existing items and appends COM1 at the end unsorted; COM3 keeps
    // its item even though its link is gone.
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM3", "COM5", BT + "COM6 (BT)", "COM1"}));
    // The user's marks survive the second listing: COM5 stays unchecked and the Bluetooth port
    // stays checked.
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(boxVisible());   // the Bluetooth port is still in the map

    RemovePortLink(6);
    ListComPorts(panel_, ComList, BluetoothBox);
    EXPECT_EQ(labels(panel_, ComList).size(), 4u);
    // The box goes hidden only once no Bluetooth port remains in the map, even though the list
    // still holds four items.
    EXPECT_FALSE(boxVisible());
}

TEST_F(PortListTest, StoredExclusionsUncheckTheirPorts)
{
    addPort(1, "ttyS0");
    addPort(3, "ttyS2");
    addPort(5, "ttyUSB0");
    exclude(0, 3);
    exclude(1, 5);
    rebuild();
    // ExclCom_0 = 3 and ExclCom_1 = 5 uncheck COM3 and COM5, leaving only COM1 to be included.
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(include(), "COM1;");

    // a port ticked again without OK is unticked by the next rebuild
    CheckListItem(panel_, ComList, 1, 1);
    // The rebuild reapplies the stored exclusions over the item's check mark, so COM3 is unchecked
    // again.
    rebuild();
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{true, false, false}));

    exclude(2, 1);
    rebuild();
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{false, false, false}));
    // With every port excluded, the include builder returns null rather than an empty string.
    EXPECT_EQ(include(), std::nullopt);
}

TEST_F(PortListTest, UserLinkToAPseudoTerminalIsListed)
{
    // A link into dev/pts is listed like any other port, sorted by its COM number.
    addPort(7, "pts/4");
    addPort(2, "ttyS1");
    ListComPorts(panel_, ComList, BluetoothBox);
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM2", "COM7"}));
    EXPECT_EQ(include(), "COM2;COM7;");
}

TEST_F(PortListTest, MachineDevicesReachTheListThroughTheFill)
{
    std::string sys = root_ + "/sys";
    fs::create_directories(sys + "/ttyS0/device");
    // ttyS0 and ttyS1 get a device directory and a type file, while rfcomm0 and ttyACM0 get only a
    // class directory; three links are expected from these four nodes.
    std::ofstream(sys + "/ttyS0/type") << "4\n";
    fs::create_directories(sys + "/ttyS1/device");
    std::ofstream(sys + "/ttyS1/type") << "0\n";
    fs::create_directories(sys + "/rfcomm0");
    fs::create_directories(sys + "/ttyACM0");
    for (const char *node : {"ttyS0", "ttyS1", "rfcomm0", "ttyACM0"})
        std::ofstream(root_ + "/dev/" + node);

    // VELTRANO_PORTS is removed for the duration of the fill, so a value from the caller's
    // environment cannot steer it, and is then restored if it was set.
    const char *saved = std::getenv("VELTRANO_PORTS");
    std::string savedText = saved ? saved : "";
    ::unsetenv("VELTRANO_PORTS");
    int made = FillPortDirectory(sys, root_ + "/dev");
    if (saved)
        ::setenv("VELTRANO_PORTS", savedText.c_str(), 1);
    ASSERT_EQ(made, 3);

    ListComPorts(panel_, ComList, BluetoothBox);
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1", "COM2", BT + "COM3 (BT)"}));
    EXPECT_TRUE(boxVisible());
}

TEST_F(PortListTest, AdaptersPluggedInLaterAreListedAndKeepTheirNumberByStableName)
{
    // A fake machine: its tty class and device nodes under VELTRANO_SYS_ROOT.
    ::setenv("VELTRANO_SYS_ROOT", root_.c_str(), 1);
    const std::string tty = root_ + "/sys/class/tty/", dev = root_ + "/dev/";
    fs::create_directories(dev + "serial/by-id");
    auto plug = [&](const std::string &kernelName, const std::string &stable) {
        fs::create_directories(tty + kernelName);
        std::ofstream{dev + kernelName};
        if (!stable.empty())
            fs::create_symlink("../../" + kernelName, dev + "serial/by-id/" + stable);
    };
    auto unplug = [&](const std::string &kernelName, const std::string &stable) {
        fs::remove_all(tty + kernelName);
        fs::remove(dev + kernelName);
        fs::remove(dev + "serial/by-id/" + stable);
    };
    auto deviceOf = [](int com) {
        // The error_code overload returns an empty path instead of throwing when the link is
        // missing, so a wrong mapping fails the comparison rather than aborting the test.
        std::error_code ec;
        return fs::canonical(PortLinkPath(com), ec).filename().string();
    };
    fs::create_directories(tty + "ttyS0/device");
    std::ofstream(tty + "ttyS0/type") << "4\n";
    std::ofstream{dev + "ttyS0"};

    ListComPorts(panel_, ComList, BluetoothBox);
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1"}));

    // Plugged in after start-up: the next rebuild of the list shows it.
    plug("ttyUSB0", "usb-Kw_Adapter_A-if00-port0");
    ListComPorts(panel_, ComList, BluetoothBox);
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1", "COM2"}));
    EXPECT_EQ(include(), "COM1;COM2;");

    // Unplugged, another adapter takes its kernel name, and it comes back
    // under a new one: it keeps COM2, the other one gets a number of its own.
    unplug("ttyUSB0", "usb-Kw_Adapter_A-if00-port0");
    plug("ttyUSB0", "usb-Kw_Adapter_B-if00-port0");
    plug("ttyUSB1", "usb-Kw_Adapter_A-if00-port0");
    ListComPorts(panel_, ComList, BluetoothBox);
    // Adapter A now sits on ttyUSB1 but keeps COM2 through its stable name, while adapter B, on
    // A's old kernel name, is given the new number 3.
    EXPECT_EQ(deviceOf(2), "ttyUSB1");
    EXPECT_EQ(deviceOf(3), "ttyUSB0");
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
    ::unsetenv("VELTRANO_SYS_ROOT");
}

TEST_F(PortListTest, RingKeepsAutoFirstAndLeavesBluetoothOut)
{
    addPort(10, "ttyUSB0");
    addPort(2, "ttyS1");
    addPort(1, "ttyS0");
    addPort(4, "rfcomm0");
    InsertListItem(ringPanel_, PortRing, VAL_LAST_ITEM, "AUTO", 0);
    // COM9 is not in the map, so the fill drops it.
    InsertListItem(ringPanel_, PortRing, VAL_LAST_ITEM, "COM9", 9);   // stale
    EXPECT_EQ(ComCheckInRegistry_LoadRing(ringPanel_, PortRing), 0);
    EXPECT_EQ(labels(ringPanel_, PortRing), (std::vector<std::string>{"AUTO", "COM1", "COM2", "COM10"}));
    EXPECT_EQ(values(ringPanel_, PortRing), (std::vector<int>{0, 1, 2, 10}));
    // Ring items carry no check marks when an AUTO item was kept.
    EXPECT_EQ(checks(ringPanel_, PortRing), (std::vector<bool>{false, false, false, false}));

    // a refill keeps AUTO, the other filler the same
    EXPECT_EQ(ComCheckInRegistry_LoadStrComArray(ringPanel_, PortRing), 0);
    EXPECT_EQ(labels(ringPanel_, PortRing), (std::vector<std::string>{"AUTO", "COM1", "COM2", "COM10"}));
}

TEST_F(PortListTest, RingWithoutAutoGetsCheckedPortsOnly)
{
    addPort(3, "ttyS2");
    addPort(1, "ttyS0");
    // Only the exact label AUTO is kept at the head of the ring, so this item is replaced and only
    // the checked ports are loaded.
    InsertListItem(ringPanel_, PortRing, VAL_LAST_ITEM, "auto", 0);   // not exactly "AUTO"
    ComCheckInRegistry_LoadRing(ringPanel_, PortRing);
    EXPECT_EQ(labels(ringPanel_, PortRing), (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(checks(ringPanel_, PortRing), (std::vector<bool>{true, true}));
    int attribute = -1;
    EXPECT_EQ(GetCtrlAttribute(ringPanel_, PortRing, 1263, &attribute), 0);
    EXPECT_EQ(attribute, 0);

    // an empty map empties the ring
    RemovePortLink(1);
    RemovePortLink(3);
    ComCheckInRegistry_LoadRing(ringPanel_, PortRing);
    // With no links left, the ring ends up empty instead of keeping its earlier items.
    EXPECT_TRUE(labels(ringPanel_, PortRing).empty());
}

TEST_F(PortListTest, RingSelectionAndMachineExclusions)
{
    for (const char *label : {"AUTO", "COM1", "COM2", "COM7", "COM10"})
        InsertListItem(ringPanel_, PortRing, VAL_LAST_ITEM, label, 0);
    auto selected = [&] {
        int index = -1;
        GetCtrlIndex(ringPanel_, PortRing, &index);
        return index;
    };
    CheckAndSetItemInRingControl(ringPanel_, PortRing, "COM7");
    EXPECT_EQ(selected(), 3);
    CheckAndSetItemInRingControl(ringPanel_, PortRing, "COM3");   // not listed
    // A label that is not in the ring selects index 0, which is the AUTO item here.
    EXPECT_EQ(selected(), 0);
    CheckAndSetItemInRingControl(ringPanel_, PortRing, "com7");   // labels compare exactly
    EXPECT_EQ(selected(), 0);

    // Removal goes by exact label: COM2 and COM10 go, even though COM10 has no trailing ';', while
    // com3 matches nothing.
    EXPECT_EQ(ActComPortRingControl(ringPanel_, PortRing, "COM2;com3;COM10"), 0);   // last without ';'
    EXPECT_EQ(labels(ringPanel_, PortRing), (std::vector<std::string>{"AUTO", "COM1", "COM7"}));
    ActComPortRingControl(ringPanel_, PortRing, "");
    // An empty list removes nothing.
    EXPECT_EQ(labels(ringPanel_, PortRing).size(), 3u);
}

TEST_F(PortListTest, UncheckItemsAppendsMissingPortsInGrey)
{
    InsertListItem(panel_, ComList, VAL_LAST_ITEM, "COM1", 1);
    InsertListItem(panel_, ComList, VAL_LAST_ITEM, "COM2", 2);
    CheckListItem(panel_, ComList, 0, 1);
    CheckListItem(panel_, ComList, 1, 1);
    EXPECT_EQ(UncheckItemsInListbox(panel_, ComList, "COM2;COM9;"), 0);
    // COM2 is found and unchecked; COM9 is missing, so it is appended unchecked with the grey
    // prefix and value 9.
    EXPECT_EQ(labels(panel_, ComList), (std::vector<std::string>{"COM1", "COM2", "\033fgC0C0C0COM9"}));
    EXPECT_EQ(checks(panel_, ComList), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(values(panel_, ComList), (std::vector<int>{1, 2, 9}));
}

TEST_F(PortListTest, PortNamesJoinedWithSizeProbe)
{
    addPort(2, "ttyS1");
    addPort(4, "rfcomm0");
    unsigned size = 0;
    EXPECT_EQ(BuildRegComString(nullptr, &size), 2);
    // The probe with a null buffer returns the port count and, as the size, the length including
    // the terminating NUL, here 11 bytes for "COM2;COM4;".
    EXPECT_EQ(size, sizeof "COM2;COM4;");
    std::vector<char> buffer(size);
    EXPECT_EQ(BuildRegComString(buffer.data(), &size), 2);
    EXPECT_STREQ(buffer.data(), "COM2;COM4;");
    size = 4;   // too small: nothing copied
    char small[4] = "xyz";
    // A size of 4 is smaller than the 11 bytes needed, so the call returns -1 and the buffer keeps
    // "xyz".
    EXPECT_EQ(BuildRegComString(small, &size), -1);
    EXPECT_STREQ(small, "xyz");
}

TEST(PortSort, StringsByNumberAndIntegers)
{
    struct Case {
        std::vector<std::string> in, out;
        int rc;
    };
    const Case cases[] = {
        {{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}, 0},
        {{"com3", "COM3", "Com1"}, {"Com1", "com3", "COM3"}, 0},   // any case, equal keep their order
        {{"COM3", "COM1", "", "COM0"}, {"COM1", "COM3", "", "COM0"}, 0},   // a pass ends at a non-port
        {{"COM5"}, {"COM5"}, -1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> texts = c.in;
        EXPECT_EQ(SortStringArray(texts.data(), static_cast<int>(texts.size())), c.rc);
        EXPECT_EQ(texts, c.out);
    }
    std::vector<int> numbers{5, -1, 4, 4, 0};
    EXPECT_EQ(SortIntegerArray(numbers.data(), 5), 0);
    EXPECT_EQ(numbers, (std::vector<int>{-1, 0, 4, 4, 5}));
    // With a single element there is nothing to sort, and the call returns -1 as it does for a
    // one-item string array.
    EXPECT_EQ(SortIntegerArray(numbers.data(), 1), -1);

    RegComEntry a, b;
    a.portNumber = 1;
    // Read as a signed int this value would be negative; as unsigned it is larger than 1, so a
    // sorts first.
    b.portNumber = 0x80000000u;   // compared unsigned
    EXPECT_EQ(CompareComEntryList(a, b), -1);
    EXPECT_EQ(CompareComEntryList(b, a), 1);
    EXPECT_EQ(CompareComEntryList(a, a), 0);
}

}  // namespace
