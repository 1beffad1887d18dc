// The indicator timer, the device menu, the Search command and Cancel.
#include "app/device_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/InitToolbar.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/ConfigFileTools.h"
#include "connection/SearchForConnectionsThread.h"
#include "connection/comm.h"
#include "connection/conreg.h"
#include "connection/linkworker_common.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"
#include "platform/ui/userint.h"
#include "platform/util/threadpool.h"

namespace {

// The scan state seen on the previous tick. The timer updates it only after BlinkSearchButton and
// ShowScanProgress have run, so both can detect the tick where a scan starts or ends.
int s_prevScanRunning = 0;
// Counts ticks during a scan. The picture follows bit 2 of the count: counts 1 scan, 2 and 3
// search, 4 and 5 scan. So the button changes picture every two ticks.
unsigned s_searchBlinkCount = 0;
// Handle of the one open scan progress dialog; 0 means none, so only one dialog is ever opened.
int s_scanProgressDialog = 0;
unsigned s_noticeSerial = 0;  // the port notices last shown
std::string s_noticeShown;    // and their text

// Copies the picture of a panel1 control into a toolbar item. When the bitmap cannot be read, the
// item keeps its old picture. The local bitmap is discarded after it is handed over.
void SetItemPicture(int index, int picture)
{
    int bitmap = 0;
    if (GetCtrlBitmap(panel1, picture, 0, &bitmap) != 0)
        return;
    Toolbar_SetItemAttribute(gToolbar, index, TOOLBAR_ATTR_IMAGE, bitmap);
    DiscardBitmap(bitmap);
}

// The Connect button and menu item follow the tree root's image.
void MirrorConnectionState()
{
    // If the root image cannot be read, or it is neither offline nor connected, the button and
    // menu stay as they are.
    int image = -1;
    if (GetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_IMAGE_INDEX, &image) != 0)
        return;
    const char *from = nullptr, *to = nullptr, *menuText = nullptr;
    int picture = 0;
    if (image == RootImageConnected) {
        from = "Connect";
        to = "Disconnect";
        picture = PANEL1_PIC_DISCONNECT;
        menuText = "__Disconnect Device";
    } else if (image == RootImageOffline) {
        from = "Disconnect";
        to = "Connect";
        picture = PANEL1_PIC_CONNECT;
        menuText = "__Connect Device";
    } else {
        return;
    }
    // The item is found by the description it has before the switch. When no item carries that
    // description, the tick changes nothing, so the work is done only while the old description
    // still stands.
    const int index = ToolbarItem(from);
    if (index < 0)
        return;
    SetItemPicture(index, picture);
    Toolbar_SetItemAttribute(gToolbar, index, TOOLBAR_ATTR_DESCRIPTION, to);
    Toolbar_ActivateItem(gToolbar, index);
    SetMenuBarAttribute(mBarHandle, MENU_DEVICE_CONNECT, ATTR_ITEM_NAME, menuText);
}

void ShowDeviceCount()
{
    int count = 0;
    // If the count cannot be read it stays 0; three submenu items show as "Device (3)".
    GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_NUM_MENU_ITEMS, &count);
    const int index = ToolbarItem("Devices");
    if (index < 0)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "Device (%d)", count);
    Toolbar_SetItemVal(gToolbar, index, text);
}

void BlinkSearchButton(int scanRunning)
{
    const int index = ToolbarItem("Trigger Search");
    if (index < 0)
        return;
    // The first tick of a scan shows the scan picture without counting. The end of a scan restores
    // the search picture and resets the counter, so the next scan blinks from the start.
    if (scanRunning && !s_prevScanRunning) {
        SetItemPicture(index, PANEL1_PIC_SCAN);
    } else if (scanRunning) {
        ++s_searchBlinkCount;
        SetItemPicture(index, (s_searchBlinkCount & 2u) == 0 ? PANEL1_PIC_SCAN : PANEL1_PIC_SEARCH);
    } else if (s_prevScanRunning) {
        SetItemPicture(index, PANEL1_PIC_SEARCH);
        s_searchBlinkCount = 0;
    }
}

void ShowScanProgress(const ComInfo &info)
{
    // True only on the tick where the scan state falls from running to stopped.
    const bool ended = !info.scanRunning && s_prevScanRunning;
    if (info.showScanProgress == 1 || info.progDialogEnabled == 1) {
        // The dialog is created once, at scan start. A failed creation leaves the handle 0, so no
        // update is attempted.
        if (info.scanRunning && !s_prevScanRunning && !s_scanProgressDialog) {
            const int dialog = CreateProgressDialog(ScanProgressTitle, ScanProgressLabel, 1, 0, "");
            s_scanProgressDialog = dialog > 0 ? dialog : 0;
        }
        // The scanTotal > 0 check avoids a division by zero. Integer percent, e.g. 30 of 120 ports
        // done gives 25.
        if (info.scanRunning && s_scanProgressDialog && info.scanTotal > 0)
            UpdateProgressDialog(s_scanProgressDialog, info.scanDone * 100 / info.scanTotal, 0);
        // The one-shot showScanProgress request is cleared in the shared record, under its lock,
        // when the scan ends. A later scan shows a dialog again only if asked anew or while
        // progDialogEnabled is 1.
        if (ended) {
            ComInfo *record = GetPointerTostrCOMInfo();
            record->showScanProgress = 0;
            ReleasePointerTostrCOMInfo();
        }
    }
    // a dialog outlives no scan, even when the option went off meanwhile
    if (ended && s_scanProgressDialog) {
        DiscardProgressDialog(s_scanProgressDialog);
        s_scanProgressDialog = 0;
    }
}

// The ports are listed again and the include list rebuilt for the search
// thread; with no port to scan nothing is asked for.
void PreparePortsForRescan()
{
    ListComPorts(panelComList, COMLIST_LIST, COMLIST_BLUETOOTH);
    SynchronizeListComPortsFromRegistry(panelComList, COMLIST_LIST);
    char *include = BuildInclComString(panelComList, COMLIST_LIST);
    ComInfo *info = GetPointerTostrCOMInfo();
    // The record owns the include string, so the old one is freed before the new one takes its
    // place.
    std::free(info->pInclComPorts);
    info->pInclComPorts = include;
    // With no port to scan, the list goes straight back to ready. The ports-ready state and its
    // log line happen only when there is something to search.
    if (!include) {
        info->listState = DevListReady;
    } else {
        info->listState = DevListPortsReady;
        WriteComLog("LIST_READY_FOR_NEW_SEARCH\n", 0);
    }
    ReleasePointerTostrCOMInfo();
}

// What keeps the user from a device (a held port, an echoing adapter) is
// told once in the status cell of the tree's root, where the link state
// stands; while a link is up it waits until the link is down. The cell
// shows the start of it; the notice line above the tabs and the root row's
// tool tip show all of it.
void ShowPortNotices()
{
    unsigned serial = 0;
    const std::string text = StandingPortNotices(&serial);
    // An unchanged serial means the notices were already shown, so most ticks stop here.
    if (serial == s_noticeSerial)
        return;
    int image = -1;
    // The serial is not stored when the root cannot be read or a link is up, so the same notices
    // are tried again on a later tick, once the link is down.
    if (GetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_IMAGE_INDEX, &image) != 0 ||
        image == RootImageConnected)
        return;
    s_noticeSerial = serial;
    char current[512] = "";
    // The current label is read so that clearing restores "OFFLINE: ---" only when the cell still
    // holds the notice this code put there. A link state written since is kept.
    GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, current, sizeof current);
    if (!text.empty())
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, text.c_str());
    else if (!s_noticeShown.empty() && s_noticeShown == current)
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, "OFFLINE: ---");
    // Empty text clears both tool tips and hides the notice line.
    SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_TOOLTIP_TEXT, text.c_str());
    SetCtrlVal(panel1, PANEL1_PORT_NOTICE, text.c_str());
    SetCtrlAttribute(panel1, PANEL1_PORT_NOTICE, ATTR_TOOLTIP_TEXT, text.c_str());
    SetCtrlAttribute(panel1, PANEL1_PORT_NOTICE, ATTR_VISIBLE, !text.empty());
    s_noticeShown = text;
}

void TakeChangedDeviceList()
{
    ComInfo *info = GetPointerTostrCOMInfo();
    // The state goes back to ready before the copy, so each changed list is taken on one tick
    // only.
    info->listState = DevListReady;
    ReleasePointerTostrCOMInfo();

    // One byte more than the shared list, and zero-filled, so the copy is terminated even when the
    // list fills its buffer. The lock is released before the menu, which edits the copy in place,
    // is rebuilt.
    std::vector<char> copy(ComDevListSize + 1, '\0');
    const char *list = GetPointerTopSzComDevList();
    std::memcpy(copy.data(), list, ComDevListSize);
    ReleasePointerTopSzComDevList();
    FillMenuDeviceEntries(copy.data());

    // A switch in progress has its workers stopped for the moment: the
    // device it connects to is the one chosen.
    if (!SerialWorkerExists() && !LinkSwitchInProgress() && !ProgramEndRequested() && !MachineAsleep())
        ConnectionNewStart();
}

}  // namespace

int InstallDeviceMenu(int panel, int menuBar)
{
    // Each step returns the first failing status. Callbacks installed before a failure stay
    // installed.
    int rc = InstallCtrlCallback(panel, PANEL1_INDICATOR_TIMER, Toolbar_Indicator_Timer, nullptr);
    if (rc < 0)
        return rc;
    rc = InstallMenuCallback(menuBar, MENU_DEVICE_SEARCH, SearchOnComForDevices, nullptr);
    if (rc < 0)
        return rc;
    // placed by the main layout
    rc = NewCtrl(panel, CTRL_COMMAND_BUTTON, PANEL1_CANCEL_SCAN, "Cancel", 0, 0);
    if (rc < 0)
        return rc;
    SetCtrlAttribute(panel, PANEL1_CANCEL_SCAN, ATTR_TOOLTIP_TEXT,
                     "Drop the connection or the connection attempt and stay offline");
    rc = InstallCtrlCallback(panel, PANEL1_CANCEL_SCAN, CancelScan, nullptr);
    if (rc < 0)
        return rc;
    rc = NewCtrl(panel, CTRL_TEXT_MSG, PANEL1_PORT_NOTICE, "", 0, 0);
    if (rc < 0)
        return rc;
    SetCtrlAttribute(panel, PANEL1_PORT_NOTICE, ATTR_VISIBLE, 0);
    return 0;
}

void PlaceScanControls(int panel, int frameTop, int tabTop, int tabRight, int width)
{
    int buttonWidth = 0, buttonHeight = 0, lineHeight = 0;
    GetCtrlAttribute(panel, PANEL1_CANCEL_SCAN, ATTR_WIDTH, &buttonWidth);
    GetCtrlAttribute(panel, PANEL1_CANCEL_SCAN, ATTR_HEIGHT, &buttonHeight);
    GetCtrlAttribute(panel, PANEL1_PORT_NOTICE, ATTR_HEIGHT, &lineHeight);
    SetCtrlAttribute(panel, PANEL1_CANCEL_SCAN, ATTR_TOP, tabTop + 1);
    // Right-aligned 2 pixels inside the tab edge: tabRight 600 and a button 80 wide give left 518;
    // never below 0.
    SetCtrlAttribute(panel, PANEL1_CANCEL_SCAN, ATTR_LEFT, std::max(0, tabRight - buttonWidth - 2));
    const int band = tabTop - frameTop;
    // Centred in the band above the tabs, at least 1 below the frame: a band of 30 and a line of
    // 16 give frameTop + 7.
    SetCtrlAttribute(panel, PANEL1_PORT_NOTICE, ATTR_TOP, frameTop + std::max(1, (band - lineHeight) / 2));
    SetCtrlAttribute(panel, PANEL1_PORT_NOTICE, ATTR_LEFT, 8);
    // An 8-pixel margin on each side.
    SetCtrlAttribute(panel, PANEL1_PORT_NOTICE, ATTR_WIDTH, std::max(0, width - 16));
}

int Toolbar_Indicator_Timer(int /*panel*/, int /*control*/, int event, void * /*callbackData*/,
                            int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_TIMER_TICK)
        return 0;
    MirrorConnectionState();
    ShowDeviceCount();
    ShowPortNotices();

    // One snapshot serves both the blink and the progress steps, so they agree on the scan state.
    const ComInfo info = GetstrCOMInfo();
    BlinkSearchButton(info.scanRunning);
    ShowScanProgress(info);
    s_prevScanRunning = info.scanRunning;

    // listState is read again here. Both handlers set listState themselves, so a rescan or
    // changed-list request is acted on once.
    switch (GetstrCOMInfo().listState) {
    case DevListRescan:
        PreparePortsForRescan();
        break;
    case DevListChanged:
        TakeChangedDeviceList();
        break;
    default:
        break;
    }
    return 0;
}

int FillMenuDeviceEntries(char *devList)
{
    std::vector<DeviceMenuEntry> entries;
    BuildDeviceMenuEntries(devList, &entries);

    int count = 0;
    GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_NUM_MENU_ITEMS, &count);
    // The submenu is emptied only when it has items.
    if (count > 0)
        EmptyMenu(mBarHandle, MENU_DEVICE_DEVICES_SUB);
    // The old item-to-target records are dropped along with the old items.
    ClearDeviceMenuEntries();

    for (const DeviceMenuEntry &entry : entries) {
        const int item = NewMenuItem(mBarHandle, MENU_DEVICE_DEVICES_SUB, 0, entry.label, 0, 0,
                                     ChooseConectedDevice, nullptr);
        // A target is recorded only for an item that was created; the log line is written either
        // way.
        if (item > 0)
            AddDeviceMenuEntry(item, &entry);
        const std::string line =
            std::string("FUNCT: 'FillMenuDeviceEntries' MENUENTRY: ") + entry.label + "\n";
        WriteComLog(line.c_str(), 0);
    }
    return 0;
}

void ChooseConectedDevice(int /*menuBar*/, int menuItem, void * /*callbackData*/, int /*panel*/)
{
    if (ProgramEndRequested())
        return;
    // the target stands beside the label: a device name cannot redirect it
    DeviceMenuEntry entry{};
    // An item without a recorded target warns and leaves the main lists untouched.
    if (FindDeviceMenuEntry(menuItem, &entry) != 0) {
        MessagePopup("Warning Modul: fenmora",
                     "bad return value from \r\nFunction: GetConnectInformation(...)");
        return;
    }
    ClearMainListControlls();
    LinkToListedDevice(entry);
}

void SearchOnComForDevices(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/,
                           int /*panel*/)
{
    // a search started now would outlive the shutdown that waits for none
    if (ProgramEndRequested())
        return;
    const int state = GetwSrcComThrdState();
    // A running thread gets a rescan only while its list is ready and no scan runs. Otherwise the
    // request is dropped, not queued.
    if (state == SearchThreadRunning) {
        ComInfo *info = GetPointerTostrCOMInfo();
        if (info->listState == DevListReady && info->scanRunning == 0)
            info->listState = DevListRescan;
        ReleasePointerTostrCOMInfo();
    } else if (state == SearchThreadOff) {
        // The state is set to running only when scheduling succeeded, so a failed start can be
        // retried by the next Search.
        if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, SearchForPermanentConnection,
                                          nullptr, &wThrdIdSrchCon) == 0) {
            SetwSrcComThrdState(SearchThreadRunning);
            WriteComLog("THREAD: \"SearchForPermanentConnection\" created\n", 0);
        }
    }
}

int CancelScan(int /*panel*/, int /*control*/, int event, void * /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_COMMIT)
        return 0;
    // All three marks are set in one locked section.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->abortRequest = 1;
    ci->linkUp = 1;
    ci->offlineMode = 1;
    ReleasePointerTostrToConnectInfo();
    return 0;
}

unsigned GetSearchBlinkCount(void)
{
    return s_searchBlinkCount;
}

int GetScanProgressDialog(void)
{
    return s_scanProgressDialog;
}

// With s_noticeSerial back at 0, any later nonzero notice serial is shown on the next tick.
void ResetIndicatorTimerState(void)
{
    s_prevScanRunning = 0;
    s_searchBlinkCount = 0;
    s_scanProgressDialog = 0;
    s_noticeSerial = 0;
    s_noticeShown.clear();
}
