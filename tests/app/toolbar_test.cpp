// The toolbar, the device submenu look-ups, and the indicator timer with the
// device menu, on the headless user-interface model. The timer is ticked by
// hand; the real program runs it in mainroad_e2e.
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/InitToolbar.h"
#include "app/device_menu.h"
#include "app/fenmora.h"
#include "connection/ConfigFileTools.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"

namespace fs = std::filesystem;

namespace {

// These are device-list lines, each ended by CR LF. kCom3 has no bus address, the two COM4 lines
// differ only in ADR, and kNothing names no device. Without configuration files, kCom3 becomes the
// label "?ID:12? (FW:34 COM:3)".
const char kCom3[] = "COM3|ADR:NO_BUS|DEVICE:[12]|FW:[34]|\r\n";
const char kCom4Adr1[] = "COM4|ADR:[1]|DEVICE:[77]|FW:[12]|\r\n";
const char kCom4Adr2[] = "COM4|ADR:[2]|DEVICE:[77]|FW:[12]|\r\n";
const char kNothing[] = "COM5|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n";

// Which menu item ran last, by the test's own menu callbacks.
int g_ranItem = 0;
// Every command item in the window uses this callback. It keeps only the item id, so a test can
// tell which command a toolbar button or menu choice reached.
void RecordMenuItem(int, int item, void *, int)
{
    g_ranItem = item;
}

// Each test gets a fresh temporary home, new thread-safe variables with the device list marked
// ready, an empty model with a new driver, a reset indicator timer and device menu, and the main
// window.
class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name separates parallel test processes; removing the directory
        // first clears leftovers from an earlier run with the same id.
        home_ = fs::temp_directory_path() / ("veltrano_toolbar_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        // Both variables point at the same temporary directory, so no configuration is found there
        // and device labels fall back to "?ID:n?".
        setenv("VELTRANO_HOME", home_.c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", home_.c_str(), 1);
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        // Ready is the quiet starting state; tests that need a changed list or a rescan set
        // listState themselves.
        ChangeSearch([](ComInfo &i) { i.listState = DevListReady; });
        ui::ResetModel();
        driver_ = std::make_unique<ui::UiDriver>();
        // The timer state and the device menu entries are reset here because they outlive a single
        // test.
        ResetIndicatorTimerState();
        ClearDeviceMenuEntries();
        g_ranItem = 0;
        // The window is built last, after the model reset, so its panels and menu bar are new in
        // every test.
        BuildWindow();
    }

    void TearDown() override
    {
        // Only tests that call InstallToolBar leave gToolbar nonzero. It is discarded while panel1
        // still exists and then zeroed, so a later TearDown does not discard it again.
        if (gToolbar)
            Toolbar_Discard(gToolbar);
        gToolbar = 0;
        driver_.reset();
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
        fs::remove_all(home_);
    }

    // The parts of the main window the toolbar and the timer use.
    void BuildWindow()
    {
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        const struct {
            int id;
            const char *image;
        } pictures[] = {
            {PANEL1_PIC_CONNECT, "connect"}, {PANEL1_PIC_DISCONNECT, "disconnect"},
            {PANEL1_PIC_OPEN, "open"},       {PANEL1_PIC_SAVE, "save"},
            {PANEL1_PIC_RELOAD, "reload"},   {PANEL1_PIC_WRITE, "write"},
            {PANEL1_PIC_SEARCH, "search"},   {PANEL1_PIC_SEARCH_ACTIVE, "active"},
            {PANEL1_PIC_SCAN, "scan"},       {PANEL1_PIC_PRINT, "print"},
        };
        for (const auto &p : pictures) {
            // Each picture carries an image name; the toolbar copies these, so for example "Open
            // File" shows "open".
            NewCtrl(panel1, CTRL_PICTURE, p.id, "", 0, 0);
            SetCtrlAttribute(panel1, p.id, ATTR_IMAGE_FILE, p.image);
        }
        NewCtrl(panel1, CTRL_TIMER, PANEL1_INDICATOR_TIMER, "", 0, 0);
        // The timer starts disabled; tests drive it only through Tick.
        SetCtrlAttribute(panel1, PANEL1_INDICATOR_TIMER, ATTR_ENABLED, 0);

        mBarHandle = NewMenuBar(panel1);
        NewMenu(mBarHandle, MENU_FILE, "__File", 0);
        NewMenu(mBarHandle, MENU_DEVICE, "__Device", 0);
        for (int item : {MENU_FILE_OPEN, MENU_FILE_SAVE, MENU_FILE_RELOAD, MENU_FILE_PRINT})
            NewMenuItem(mBarHandle, MENU_FILE, item, "item", 0, 0, RecordMenuItem, nullptr);
        NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_CONNECT, "__Connect Device", 0, 0,
                    RecordMenuItem, nullptr);
        NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_WRITE, "__Write Device", 0, 0,
                    RecordMenuItem, nullptr);
        NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_SEARCH, "__Search Devices", 0, 0,
                    RecordMenuItem, nullptr);
        // Devices has no callback of its own; it hosts the submenu that the device entries fill
        // and that the Devices toolbar button pulls down.
        NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", 0, 0, nullptr,
                    nullptr);
        NewSubMenu(mBarHandle, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);
        SetPanelMenuBar(panel1, mBarHandle);
        // The device menu is installed after SetPanelMenuBar, so the bar is already attached to
        // panel1.
        ASSERT_EQ(InstallDeviceMenu(panel1, mBarHandle), 0);

        panel10 = NewPanel(panel1, "Parameter", 0, 0, 400, 500);
        NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0);
        // Tree item 0, "Device:", is the root whose image SetRootImage changes; the timer test
        // uses it to mimic the link state.
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
        SetRootImage(RootImageOffline);

        panelComList = NewPanel(panel1, "COM Ports", 0, 0, 170, 270);
        NewCtrl(panelComList, CTRL_LIST, COMLIST_LIST, "", 0, 0);
        // Check mode lets the rescan test tick ports that go into the include list.
        SetCtrlAttribute(panelComList, COMLIST_LIST, ATTR_CHECK_MODE, 1);
        NewCtrl(panelComList, CTRL_CHECK_BOX, COMLIST_BLUETOOTH, "", 0, 0);
        DisplayPanel(panel1);
    }

    static void SetRootImage(int image)
    {
        // Only RootImageConnected and RootImageOffline change the toolbar in the timer test; any
        // other image, such as 5, leaves it as it was.
        SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_IMAGE_INDEX, image);
    }

    static void Tick()
    {
        // One tick is one indicator-timer event delivered by hand with EVENT_TIMER_TICK.
        Toolbar_Indicator_Timer(panel1, PANEL1_INDICATOR_TIMER, EVENT_TIMER_TICK, nullptr, 0, 0);
    }

    template <typename F>
    static void ChangeSearch(F f)
    {
        // The lambda runs between get and release, so its edits to ComInfo happen while the
        // pointer is held.
        ComInfo *info = GetPointerTostrCOMInfo();
        f(*info);
        ReleasePointerTostrCOMInfo();
    }

    static void PublishDeviceList(const std::string &text)
    {
        char *list = GetPointerTopSzComDevList();
        // The buffer is zeroed and at most ComDevListSize - 1 characters are copied, so the text
        // always ends in a terminator even when it is cut short.
        std::fill(list, list + ComDevListSize, '\0');
        text.copy(list, ComDevListSize - 1);
        ReleasePointerTopSzComDevList();
        // The text is in place before listState says DevListChanged, so the next tick handles the
        // new list.
        ChangeSearch([](ComInfo &i) { i.listState = DevListChanged; });
    }

    static std::string ItemText(const char *description, int attribute)
    {
        int index = -1;
        if (Toolbar_GetIndexFromDescription(gToolbar, description, &index) != 0)
            return "<none>";
        char text[256] = "";
        Toolbar_GetItemAttribute(gToolbar, index, attribute, text, sizeof text);
        return text;
    }

    std::vector<std::string> DeviceMenu()
    {
        return driver_->MenuEntryNames(mBarHandle, MENU_DEVICE_DEVICES_SUB);
    }

    // A link worker that exists, as far as the automatic connection asks.
    static void PretendWorker(int exists)
    {
        CmtGetLock(wMutualExcl);
        // The flag is inverted: a nonzero argument stores 0 in g_RS232_Existing and zero stores 1,
        // and both writes happen under wMutualExcl.
        g_RS232_Existing = exists ? 0 : 1;
        CmtReleaseLock(wMutualExcl);
    }

    fs::path home_;
    std::unique_ptr<ui::UiDriver> driver_;
};

TEST_F(ToolbarTest, TenItemsInOrderWithEightShownAndTheirImagesAndCommands)
{
    gToolbar = InstallToolBar(panel1);
    ASSERT_GT(gToolbar, 0);
    int count = 0;
    Toolbar_GetNumItems(gToolbar, &count);
    // Ten items in a fixed order; "Reload File" and "Search active?" are hidden, which leaves
    // eight shown.
    ASSERT_EQ(count, 10);

    const struct {
        const char *description;
        int kind, shown, menuItem;
        const char *image;
    } expected[] = {
        {"Open File", kToolbar_CommandButton, 1, MENU_FILE_OPEN, "open"},
        {"Save", kToolbar_CommandButton, 1, MENU_FILE_SAVE, "save"},
        {"Connect", kToolbar_CommandButton, 1, MENU_DEVICE_CONNECT, "connect"},
        {"Write Device", kToolbar_CommandButton, 1, MENU_DEVICE_WRITE, "write"},
        {"Reload File", kToolbar_CommandButton, 0, MENU_FILE_RELOAD, "reload"},
        {"Print", kToolbar_CommandButton, 1, MENU_FILE_PRINT, "print"},
        {"Search active?", kToolbar_CommandButton, 0, 0, "active"},
        {"Trigger Search", kToolbar_CommandButton, 1, MENU_DEVICE_SEARCH, "search"},
        {"", kToolbar_Separator, 1, 0, ""},
        {"Devices", kToolbar_MenuButton, 1, MENU_DEVICE_DEVICES_SUB, ""},
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        char description[64] = "", image[64] = "";
        int kind = 0, shown = 0, menu = 0;
        Toolbar_GetItemAttribute(gToolbar, i, TOOLBAR_ATTR_DESCRIPTION, description, sizeof description);
        Toolbar_GetItemAttribute(gToolbar, i, TOOLBAR_ATTR_IMAGE_NAME, image, sizeof image);
        Toolbar_GetItemAttribute(gToolbar, i, TOOLBAR_ATTR_KIND, &kind);
        Toolbar_GetItemAttribute(gToolbar, i, ATTR_VISIBLE, &shown);
        Toolbar_GetItemAttribute(gToolbar, i, TOOLBAR_ATTR_MENU_ITEM, &menu);
        EXPECT_STREQ(description, expected[i].description);
        EXPECT_EQ(kind, expected[i].kind);
        EXPECT_EQ(shown, expected[i].shown);
        EXPECT_EQ(menu, expected[i].menuItem);
        EXPECT_STREQ(image, expected[i].image);
    }
    // Before any tick the Devices button reads "Device"; the timer test shows it gaining a count
    // such as "Device (0)".
    EXPECT_EQ(ItemText("Devices", TOOLBAR_ATTR_TEXT), "Device");
    int size = 0, colour = 0;
    Toolbar_GetAttribute(gToolbar, TOOLBAR_ATTR_ITEM_SIZE, &size);
    Toolbar_GetAttribute(gToolbar, TOOLBAR_ATTR_BACKCOLOR, &colour);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(colour, 0xFFFFFF);
    // This only checks that the function hands back the pointer it was given.
    EXPECT_EQ(Define_Your_Functions_Here(&size), &size);
}

TEST_F(ToolbarTest, ButtonsRunTheirMenuCommandAndDevicesPullsDownTheDeviceMenu)
{
    gToolbar = InstallToolBar(panel1);
    for (auto [description, item] : {std::pair{"Open File", MENU_FILE_OPEN},
                                     {"Save", MENU_FILE_SAVE},
                                     {"Connect", MENU_DEVICE_CONNECT},
                                     {"Write Device", MENU_DEVICE_WRITE},
                                     {"Print", MENU_FILE_PRINT}}) {
        g_ranItem = 0;
        driver_->ClickToolbar(gToolbar, description);
        EXPECT_EQ(g_ranItem, item) << description;
    }
    g_ranItem = 0;
    // "Search active?" has menu item 0, so clicking it runs no command.
    driver_->ClickToolbar(gToolbar, "Search active?");
    EXPECT_EQ(g_ranItem, 0);

    // the pull-down shows whatever the submenu holds when it opens
    FillMenuDeviceEntries(std::string(kCom3).data());
    // The first item id is read before the pull-down opens; a positive id shows that the submenu
    // holds an entry.
    const int first = [] {
        int item = 0;
        GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_FIRST_ITEM_ID, &item);
        return item;
    }();
    // The queued cancel closes the pop-up menu at once without a choice; Shown then records that a
    // Menu pop-up for the submenu appeared.
    driver_->responder().QueueCancel();
    driver_->ClickToolbar(gToolbar, "Devices");
    const auto shown = driver_->responder().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, ui::PopupKind::Menu);
    EXPECT_EQ(shown.back().menuId, MENU_DEVICE_DEVICES_SUB);
    // Opening the pull-down leaves the submenu with its single entry.
    EXPECT_EQ(driver_->MenuEntryNames(mBarHandle, MENU_DEVICE_DEVICES_SUB).size(), 1u);
    EXPECT_GT(first, 0);
}

TEST_F(ToolbarTest, SubmenuLookUps)
{
    // no configuration files: every device gets its "?ID:" label
    FillMenuDeviceEntries((std::string(kCom4Adr1) + kCom3).data());
    // The menu lists COM3 first even though the list names COM4 first, and a bus address adds "
    // [ADR:n]".
    ASSERT_EQ(DeviceMenu(),
              (std::vector<std::string>{"?ID:12? (FW:34 COM:3)", "?ID:77? (FW:12 COM:4 [ADR:1])"}));

    struct {
        std::string list;
        int result;
    } lists[] = {
        {std::string(kNothing) + kCom3 + kCom4Adr1, 0},   // leading non-device lines skipped
        {std::string(kCom3), 1},                          // a menu entry not in the list
        {std::string(kCom3) + kCom4Adr1 + kCom4Adr2, 1},  // a device not in the menu
        {std::string(kCom3) + std::string(kCom4Adr1).substr(0, std::strlen(kCom4Adr1) - 2), 0},
                                                          // the last line without CR LF
        {std::string(kNothing), 0},                       // no device line at all
        {"", 0},
    };
    // CheckMenueItems returns 1 when the list and the menu differ and 0 when they match. A list
    // with no device line, or an empty one, also gives 0 against the two-entry menu.
    for (const auto &c : lists)
        EXPECT_EQ(CheckMenueItems(panel1, MENU_DEVICE_DEVICES, c.list.c_str(), 0), c.result)
            << c.list;

    char text[MenuTextSize] = "untouched";
    // An empty first criterion returns -1 and leaves the buffer as it was.
    EXPECT_EQ(CheckMenueItemsToCriteria(panel1, MENU_DEVICE_DEVICES, "", "x", text), -1);
    EXPECT_STREQ(text, "untouched");
    // Matching ignores case, an empty second criterion matches any entry, the full label is copied
    // on success, and -2 means no entry meets both criteria.
    EXPECT_EQ(CheckMenueItemsToCriteria(panel1, MENU_DEVICE_DEVICES, "com:4", "", text), 0);
    EXPECT_STREQ(text, "?ID:77? (FW:12 COM:4 [ADR:1])");
    EXPECT_EQ(CheckMenueItemsToCriteria(panel1, MENU_DEVICE_DEVICES, "?id:", "fw:34", text), 0);
    EXPECT_STREQ(text, "?ID:12? (FW:34 COM:3)");
    EXPECT_EQ(CheckMenueItemsToCriteria(panel1, MENU_DEVICE_DEVICES, "COM:4", "ADR:2", text), -2);

    const struct {
        const char *text;
        int id;
    } firmware[] = {
        {"Pump (FW:3 COM:4)", 3}, {"pump (fw:12 com:4)", 12}, {"Pump (COM:4)", -1},
        {"FW:", -1},              {"", -1},
    };
    // The number after "FW:" is read in either case; -1 comes back when there is no "FW:" or no
    // digits follow it.
    for (const auto &c : firmware)
        EXPECT_EQ(GetFirmwareIDFromMenueString(c.text), c.id) << c.text;
}

TEST_F(ToolbarTest, TimerMirrorsTheLinkStateOnceAndCountsTheDevices)
{
    gToolbar = InstallToolBar(panel1);
    Tick();
    // After the first tick the count appears with the empty submenu, while the Connect button
    // keeps its image.
    EXPECT_EQ(ItemText("Devices", TOOLBAR_ATTR_TEXT), "Device (0)");
    EXPECT_EQ(ItemText("Connect", TOOLBAR_ATTR_IMAGE_NAME), "connect");

    SetRootImage(RootImageConnected);
    // A connected root replaces the Connect button with Disconnect and renames the menu item; the
    // repeated tick checks that the state stays put and does not flip back.
    Tick();
    EXPECT_EQ(ItemText("Connect", TOOLBAR_ATTR_IMAGE_NAME), "<none>");
    EXPECT_EQ(ItemText("Disconnect", TOOLBAR_ATTR_IMAGE_NAME), "disconnect");
    EXPECT_EQ(driver_->MenuItemName(mBarHandle, MENU_DEVICE_CONNECT), "__Disconnect Device");
    Tick();
    EXPECT_EQ(ItemText("Disconnect", TOOLBAR_ATTR_IMAGE_NAME), "disconnect");

    SetRootImage(5);   // neither state: nothing changes
    Tick();
    EXPECT_EQ(ItemText("Disconnect", TOOLBAR_ATTR_IMAGE_NAME), "disconnect");

    SetRootImage(RootImageOffline);
    Tick();
    // Going offline restores both the button and the menu item name.
    EXPECT_EQ(ItemText("Connect", TOOLBAR_ATTR_IMAGE_NAME), "connect");
    EXPECT_EQ(driver_->MenuItemName(mBarHandle, MENU_DEVICE_CONNECT), "__Connect Device");

    PretendWorker(1);
    // Four lines, one without a device, give three menu entries; one tick returns listState to
    // DevListReady.
    PublishDeviceList(std::string(kCom4Adr2) + kNothing + kCom3 + kCom4Adr1);
    Tick();
    EXPECT_EQ(GetstrCOMInfo().listState, DevListReady);
    EXPECT_EQ(DeviceMenu().size(), 3u);
    // The count is read after a second tick.
    Tick();
    EXPECT_EQ(ItemText("Devices", TOOLBAR_ATTR_TEXT), "Device (3)");
}

TEST_F(ToolbarTest, SearchButtonBlinksDuringAScanAndTheFirstScanShowsProgress)
{
    gToolbar = InstallToolBar(panel1);
    ChangeSearch([](ComInfo &i) {
        // showScanProgress is set while progDialogEnabled is 0, so this first scan shows progress
        // even with the option off.
        i.showScanProgress = 1;
        i.progDialogEnabled = 0;
        i.scanRunning = 1;
        i.scanTotal = 0;
    });
    std::vector<std::string> images;
    for (int tick = 0; tick < 6; ++tick) {
        Tick();
        if (tick == 1) {   // no progress figure yet: the dialog stays at 0
            // With scanTotal 0 there is no figure to show, and the dialog sits at 0.
            EXPECT_EQ(ui::ProgressDialogs().at(0).percent, 0);
        }
        if (tick == 2)
            ChangeSearch([](ComInfo &i) { i.scanTotal = 4; i.scanDone = 3; });
        images.push_back(ItemText("Trigger Search", TOOLBAR_ATTR_IMAGE_NAME));
    }
    // The search image alternates every two ticks while the scan runs.
    EXPECT_EQ(images, (std::vector<std::string>{"scan", "scan", "search", "search", "scan", "scan"}));
    auto dialogs = ui::ProgressDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Scan COM-Ports");
    EXPECT_EQ(dialogs[0].label, "Percent Scanned");
    EXPECT_TRUE(dialogs[0].modal);
    EXPECT_TRUE(dialogs[0].cancelText.empty());
    EXPECT_EQ(dialogs[0].percent, 75);

    // When the scan ends the blink stops, the dialog closes and showScanProgress is cleared, so
    // only the first scan forces the dialog.
    ChangeSearch([](ComInfo &i) { i.scanRunning = 0; });
    Tick();
    EXPECT_EQ(ItemText("Trigger Search", TOOLBAR_ATTR_IMAGE_NAME), "search");
    EXPECT_EQ(GetSearchBlinkCount(), 0u);
    EXPECT_TRUE(ui::ProgressDialogs().empty());
    EXPECT_EQ(GetstrCOMInfo().showScanProgress, 0);

    // with the option off the next scan shows none; with it on it does
    ChangeSearch([](ComInfo &i) { i.scanRunning = 1; });
    Tick();
    EXPECT_TRUE(ui::ProgressDialogs().empty());
    ChangeSearch([](ComInfo &i) { i.scanRunning = 0; });
    Tick();
    ChangeSearch([](ComInfo &i) { i.scanRunning = 1; i.progDialogEnabled = 1; });
    Tick();
    EXPECT_EQ(ui::ProgressDialogs().size(), 1u);
    // switched off mid-scan: the dialog still goes with the scan
    ChangeSearch([](ComInfo &i) { i.scanRunning = 0; i.progDialogEnabled = 0; });
    Tick();
    EXPECT_TRUE(ui::ProgressDialogs().empty());
    EXPECT_EQ(GetScanProgressDialog(), 0);
}

TEST_F(ToolbarTest, RescanRebuildsTheIncludeListOrEndsWhenNoPortIsTicked)
{
    ChangeSearch([](ComInfo &i) { i.listState = DevListRescan; });
    // With no port in the list, the rescan ends at once in DevListReady and builds no include
    // list.
    Tick();   // no port in the list
    EXPECT_EQ(GetstrCOMInfo().listState, DevListReady);
    EXPECT_EQ(GetstrCOMInfo().pInclComPorts, nullptr);

    InsertListItem(panelComList, COMLIST_LIST, -1, "COM3", 3);
    CheckListItem(panelComList, COMLIST_LIST, 0, 1);
    ChangeSearch([](ComInfo &i) { i.listState = DevListRescan; });
    Tick();
    ComInfo info = GetstrCOMInfo();
    EXPECT_EQ(info.listState, DevListPortsReady);
    ASSERT_NE(info.pInclComPorts, nullptr);
    // A ticked port gives its name followed by a semicolon, and the state moves to
    // DevListPortsReady.
    EXPECT_STREQ(info.pInclComPorts, "COM3;");

    CheckListItem(panelComList, COMLIST_LIST, 0, 0);
    ChangeSearch([](ComInfo &i) { i.listState = DevListRescan; });
    Tick();
    info = GetstrCOMInfo();
    EXPECT_EQ(info.listState, DevListReady);
    EXPECT_EQ(info.pInclComPorts, nullptr);   // the old list was given back
}

TEST_F(ToolbarTest, ChangedListWithAWorkerRebuildsTheMenuWithoutConnecting)
{
    PretendWorker(1);
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = 9;
    ReleasePointerTostrToConnectInfo();
    // The menu starts with the ADR:1 entry, which the new list replaces with COM3 and ADR:2.
    FillMenuDeviceEntries(std::string(kCom4Adr1).data());
    PublishDeviceList(std::string(kCom3) + kCom4Adr2);
    Tick();
    EXPECT_EQ(DeviceMenu(), (std::vector<std::string>{"?ID:12? (FW:34 COM:3)",
                                                      "?ID:77? (FW:12 COM:4 [ADR:2])"}));
    // nextPort still at 9 shows that rebuilding the menu did not start a connection; the worker
    // flags below are untouched too.
    EXPECT_EQ(GetstrToConnectInfo().nextPort, 9);
    CmtGetLock(wMutualExcl);
    EXPECT_EQ(g_RS232_Existing, 0);
    EXPECT_EQ(g_RS485_Existing, 1);
    CmtReleaseLock(wMutualExcl);
    PretendWorker(0);

    // an item the menu did not make has no target
    driver_->responder().QueueYes();
    // MENU_DEVICE_CONNECT is not an entry the device menu made, so choosing it shows a warning,
    // which the queued Yes answers, and nextPort stays unchanged.
    ChooseConectedDevice(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1);
    const auto shown = driver_->responder().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, "Warning Modul: fenmora");
    EXPECT_EQ(GetstrToConnectInfo().nextPort, 9);
}

TEST_F(ToolbarTest, SearchCommandOnlyFromAQuietReadyListAndCancelSetsTheMarks)
{
    // With the search thread running, only a ready list with no scan running turns into
    // DevListRescan; the other cases keep their state.
    SetwSrcComThrdState(SearchThreadRunning);
    const struct {
        int listState, scanRunning, expected;
    } cases[] = {
        {DevListReady, 0, DevListRescan},
        {DevListReady, 1, DevListReady},
        {DevListChanged, 0, DevListChanged},
        {DevListPortsReady, 0, DevListPortsReady},
    };
    for (const auto &c : cases) {
        ChangeSearch([&](ComInfo &i) { i.listState = c.listState; i.scanRunning = c.scanRunning; });
        driver_->ChooseMenu(mBarHandle, MENU_DEVICE_SEARCH, panel1);
        EXPECT_EQ(GetstrCOMInfo().listState, c.expected) << c.listState << " " << c.scanRunning;
    }
    SetwSrcComThrdState(SearchThreadEnd);   // neither running nor off: nothing
    ChangeSearch([](ComInfo &i) { i.listState = DevListReady; i.scanRunning = 0; });
    driver_->ChooseMenu(mBarHandle, MENU_DEVICE_SEARCH, panel1);
    EXPECT_EQ(GetstrCOMInfo().listState, DevListReady);

    // The cancel-scan button sets abortRequest, linkUp and offlineMode to 1.
    driver_->Click(panel1, PANEL1_CANCEL_SCAN);
    const ConnectInfo ci = GetstrToConnectInfo();
    EXPECT_EQ(ci.abortRequest, 1);
    EXPECT_EQ(ci.linkUp, 1);
    EXPECT_EQ(ci.offlineMode, 1);
}

}  // namespace
