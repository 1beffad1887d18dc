/*
 * Builds the options dialog and its pages. It holds the callbacks that copy control values into
 * the shared ConnectInfo and ComInfo records, each access wrapped in a Get/Release pointer pair,
 * and into stored settings. Program_Options fills the controls from stored values before it shows
 * the dialog, and Save_Options writes them back on OK. The echo, port ring, end address and
 * port-list boxes act as soon as they change. The callbacks reach the pages through the globals
 * panel11, panelEnvmnt, panelRS485Prop and panelComList rather than through the handles the
 * builders return, so those globals must hold the built pages.
 */
#include "app/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/SearchForConnectionsThread.h"
#include "connection/conreg.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

namespace {

// First item of the RS-485 ring, given the value 0. SortPortRingAscend keeps it in front only
// while the first label matches it exactly.
constexpr const char *kAutoLabel = "AUTO";
// A port label that contains this mark anywhere counts as Bluetooth for the all-ports and exclude
// boxes.
constexpr const char *kBluetoothMark = "(BT)";

// Text sizes of tree headings and cells: look attributes, kept by number.
constexpr int kAttrTextPointSize = 509;
// ResizeTableFont reads this attribute from column 0 and copies the value to the text attribute of
// every column.
constexpr int kAttrLabelPointSize = 524;

// Size of the pages inside the tab control.
constexpr int kPageHeight = 150;
// The canvas that holds the pages is made 30 taller and 10 wider than this.
constexpr int kPageWidth = 250;

int NewCheckBox(int panel, int id, const char *label, int top, int left)
{
    return NewCtrl(panel, CTRL_CHECK_BOX, id, label, top, left);
}

// The limits are set before the value, so the value goes to a control that already has its range.
// Returns the control id from NewCtrl.
int NewNumeric(int panel, int id, const char *label, int top, int left, int value, int min, int max)
{
    int c = NewCtrl(panel, CTRL_NUMERIC, id, label, top, left);
    SetCtrlAttribute(panel, c, ATTR_MIN_VALUE, static_cast<double>(min));
    SetCtrlAttribute(panel, c, ATTR_MAX_VALUE, static_cast<double>(max));
    SetCtrlVal(panel, c, value);
    return c;
}

// value starts at 0, and that 0 is what comes back if GetCtrlVal leaves it untouched.
int CtrlInt(int panel, int control)
{
    int value = 0;
    GetCtrlVal(panel, control, &value);
    return value;
}

// Asks for the length first and makes room for length + 1 so the terminator fits. It then cuts at
// the first NUL, so "COM3" (length 4) ends as a 4-character string. Any failed call gives an empty
// label.
std::string ItemLabel(int panel, int control, int index)
{
    int length = 0;
    if (GetLabelLengthFromIndex(panel, control, index, &length) < 0 || length < 0)
        return {};
    std::string label(static_cast<size_t>(length) + 1, '\0');
    if (GetLabelFromIndex(panel, control, index, label.data(), length + 1) < 0)
        return {};
    label.resize(std::strlen(label.c_str()));
    return label;
}

// A failed count reads as 0, so callers' loops simply do nothing.
int ItemCount(int panel, int control)
{
    int n = 0;
    if (GetNumListItems(panel, control, &n) < 0)
        return 0;
    return n;
}

// If the call leaves the flag untouched, the item counts as unchecked.
bool ItemChecked(int panel, int control, int index)
{
    int checked = 0;
    IsListItemChecked(panel, control, index, &checked);
    return checked != 0;
}

bool IsBluetoothLabel(const std::string &label)
{
    return label.find(kBluetoothMark) != std::string::npos;
}

// Position of "COM" in any letter case, or npos.
size_t FindCom(const std::string &label)
{
    return FindNoCase(label, "COM");
}

// The number after "COM", 0 without one.
int PortNumberOf(const std::string &label)
{
    // atoi stops at the first non-digit, so "COM12 (BT)" gives 12 and "COMx" gives 0.
    size_t at = FindCom(label);
    if (at == std::string::npos)
        return 0;
    return std::atoi(label.c_str() + at + 3);
}

// Empty when nothing is selected or the index cannot be read.
std::string SelectedLabel(int panel, int ring)
{
    int index = -1;
    if (GetCtrlIndex(panel, ring, &index) < 0 || index < 0)
        return {};
    return ItemLabel(panel, ring, index);
}

// Without a readable, non-empty stored default, the ring's selection stays as it is.
void SelectStoredDefault()
{
    std::string stored;
    if (ReadSettingText(SET_RS485_DEFAULT, &stored) == 0 && !stored.empty())
        CheckAndSetItemInRingControl(panelRS485Prop, RS485_PORT_RING, stored.c_str());
}

// The text is cleared before the control is hidden, so the next right click shows a fresh name.
// Nothing happens when it is already hidden.
void HideConfigName()
{
    int visible = 0;
    GetCtrlAttribute(panel11, PANEL11_CONFIG_NAME, ATTR_VISIBLE, &visible);
    if (!visible)
        return;
    SetCtrlVal(panel11, PANEL11_CONFIG_NAME, "");
    SetCtrlAttribute(panel11, PANEL11_CONFIG_NAME, ATTR_VISIBLE, 0);
}

// The same flag goes to all three trees, so they never differ.
void SetTreeToolTips(int on)
{
    SetCtrlAttribute(panel10, PANEL10_TREE, ATTR_TOOLTIP_ENABLED, on);
    SetCtrlAttribute(panel7, PANEL7_TREE, ATTR_TOOLTIP_ENABLED, on);
    SetCtrlAttribute(panel8, PANEL8_TREE, ATTR_TOOLTIP_ENABLED, on);
}

}  // namespace

// ---- builders ----------------------------------------------------------------

int NewEnvironmentPage(int parent)
{
    int panel = NewPanel(parent, "Environment", 0, 0, kPageHeight, kPageWidth);
    if (panel < 0)
        return panel;
    NewCheckBox(panel, ENV_DIGITS, "Show digits", 10, 10);
    NewCheckBox(panel, ENV_PROG_DIALOG, "Show search progress", 35, 10);
    NewCheckBox(panel, ENV_TOOLTIPS, "Tool tips", 60, 10);
    // Checked by default; Program_Options overwrites this from ConnectInfo each time the dialog
    // opens.
    SetCtrlVal(panel, ENV_TOOLTIPS, 1);
    NewNumeric(panel, ENV_CHECK_INTERVAL, "Check COM ports every (s)", 95, 10,
               kPanelCheckInterval, 0, 3600);
    return panel;
}

int NewRs485Page(int parent)
{
    int panel = NewPanel(parent, "RS485", 0, 0, kPageHeight, kPageWidth);
    if (panel < 0)
        return panel;
    NewCheckBox(panel, RS485_ECHO, "Echo", 10, 10);
    InstallCtrlCallback(panel, RS485_ECHO, EchoSuppression, nullptr);
    NewCtrl(panel, CTRL_RING, RS485_PORT_RING, "Default port", 40, 10);
    // Value 0, the same value SortPortRingAscend falls back to when the old selection is gone.
    InsertListItem(panel, RS485_PORT_RING, -1, kAutoLabel, 0);
    InstallCtrlCallback(panel, RS485_PORT_RING, PortRing, nullptr);
    // bus addresses run from 1 to 127
    NewNumeric(panel, RS485_END_ADDRESS, "End address", 80, 10, kPanelEndAddress, 1, 127);
    InstallCtrlCallback(panel, RS485_END_ADDRESS, End_Address, nullptr);
    return panel;
}

int NewComListPage(int parent)
{
    int panel = NewPanel(parent, "COM Ports", 0, 0, kPageHeight, kPageWidth);
    if (panel < 0)
        return panel;
    // the caption stands above the list
    int list = NewCtrl(panel, CTRL_LIST, COMLIST_LIST, "Ports to search", 25, 10);
    // Each port gets a check box. Save_Options stores the unchecked ones as exclusions.
    SetCtrlAttribute(panel, list, ATTR_CHECK_MODE, 1);
    SetCtrlAttribute(panel, list, ATTR_HEIGHT, 120);
    SetCtrlAttribute(panel, list, ATTR_WIDTH, 130);
    InstallCtrlCallback(panel, list, ListBoxEventOccured, nullptr);
    NewCheckBox(panel, COMLIST_ALL, "All ports", 10, 150);
    InstallCtrlCallback(panel, COMLIST_ALL, CheckItemsInComPortList, nullptr);
    NewCheckBox(panel, COMLIST_BLUETOOTH, "Exclude Bluetooth", 35, 150);
    SetCtrlAttribute(panel, COMLIST_BLUETOOTH, ATTR_VISIBLE, 0);
    InstallCtrlCallback(panel, COMLIST_BLUETOOTH, DesellectBluetoothComPorts, nullptr);
    return panel;
}

int NewOptionsPanel(int parent)
{
    int panel = NewPanel(parent, "Options", 150, 150, OptionsPanelHeight, OptionsPanelWidth);
    if (panel < 0)
        return panel;
    // The panel callback puts the fixed size back after any resize.
    InstallPanelCallback(panel, panel_11, nullptr);
    // the canvas becomes the tab control and keeps its callback
    NewCtrl(panel, CTRL_CANVAS, PANEL11_CANVAS, "", 5, 5);
    SetCtrlAttribute(panel, PANEL11_CANVAS, ATTR_HEIGHT, kPageHeight + 30);
    SetCtrlAttribute(panel, PANEL11_CANVAS, ATTR_WIDTH, kPageWidth + 10);
    InstallCtrlCallback(panel, PANEL11_CANVAS, RS485Properties, nullptr);

    NewCtrl(panel, CTRL_COMMAND_BUTTON, PANEL11_OK, "OK", 30, 280);
    SetCtrlAttribute(panel, PANEL11_OK, ATTR_WIDTH, 80);
    InstallCtrlCallback(panel, PANEL11_OK, Save_Options, nullptr);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, PANEL11_CANCEL, "Cancel", 60, 280);
    SetCtrlAttribute(panel, PANEL11_CANCEL, ATTR_WIDTH, 80);
    InstallCtrlCallback(panel, PANEL11_CANCEL, Cancel_Options, nullptr);
    // Enter commits OK and Escape commits Cancel.
    SetCtrlAttribute(panel, PANEL11_OK, ATTR_SHORTCUT_KEY, VAL_ENTER_VKEY);
    SetCtrlAttribute(panel, PANEL11_CANCEL, ATTR_SHORTCUT_KEY, VAL_ESC_VKEY);

    NewCtrl(panel, CTRL_STRING, PANEL11_CONFIG_NAME, "", 100, 272);
    SetCtrlAttribute(panel, PANEL11_CONFIG_NAME, ATTR_WIDTH, 90);
    SetCtrlAttribute(panel, PANEL11_CONFIG_NAME, ATTR_CTRL_MODE, VAL_INDICATOR);
    // Stays hidden until a right click (GetKonfigfilename) shows it. OK and Cancel hide it again.
    SetCtrlAttribute(panel, PANEL11_CONFIG_NAME, ATTR_VISIBLE, 0);
    return panel;
}

// ---- opening, OK, Cancel ---------------------------------------------------------

void Program_Options(int, int, void *, int)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const int toolTips = ci->toolTipsOn;
    // The lock is released before any user-interface call.
    ReleasePointerTostrToConnectInfo();
    SetCtrlVal(panelEnvmnt, ENV_TOOLTIPS, toolTips != 0 ? 1 : 0);

    // The ring is reloaded first, then the machine exclusions are applied, then the stored default
    // is selected, so the selection targets the final set of items.
    ComCheckInRegistry_LoadRing(panelRS485Prop, RS485_PORT_RING);
    std::string machineExcl;
    if (ReadSettingText(SET_MACHINE_EXCL_COM, &machineExcl) == 0 && !machineExcl.empty())
        ActComPortRingControl(panelRS485Prop, RS485_PORT_RING, machineExcl.c_str());
    SelectStoredDefault();

    unsigned long value = 0;
    // Each setting is applied only when it can be read. Otherwise the control keeps its earlier
    // value.
    if (ReadSettingDword(SET_PROG_DIALOG, &value) == 0) {
        const int on = value != 0 ? 1 : 0;
        SetCtrlVal(panelEnvmnt, ENV_PROG_DIALOG, on);
        ComInfo *info = GetPointerTostrCOMInfo();
        info->progDialogEnabled = on;
        ReleasePointerTostrCOMInfo();
    }
    if (ReadSettingDword(SET_CHECK_INTERVAL, &value) == 0)
        SetCtrlVal(panelEnvmnt, ENV_CHECK_INTERVAL, static_cast<double>(value));
    if (ReadSettingDword(SET_BLUETOOTH_EXCL, &value) == 0)
        SetCtrlVal(panelComList, COMLIST_BLUETOOTH, value != 0 ? 1 : 0);

    FillPathPage(panelPath);

    // Shown without being modal, so the main window stays usable.
    DisplayPanel(panel11);
    SetActivePanel(panel11);
}

int Save_Options(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;

    // Normalised to 0 or 1 before it reaches the shared record and the trees.
    const int toolTips = CtrlInt(panelEnvmnt, ENV_TOOLTIPS) != 0 ? 1 : 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->toolTipsOn = toolTips;
    ReleasePointerTostrToConnectInfo();
    SetTreeToolTips(toolTips);

    const int progress = CtrlInt(panelEnvmnt, ENV_PROG_DIALOG) != 0 ? 1 : 0;
    const int interval = CtrlInt(panelEnvmnt, ENV_CHECK_INTERVAL);
    ComInfo *info = GetPointerTostrCOMInfo();
    info->progDialogEnabled = progress;
    info->checkInterval = interval;
    ReleasePointerTostrCOMInfo();
    WriteSettingDword(SET_PROG_DIALOG, static_cast<unsigned long>(progress));
    // ComInfo takes the control value as it is. The stored dword is clamped at 0 because it is
    // unsigned.
    WriteSettingDword(SET_CHECK_INTERVAL, static_cast<unsigned long>(interval < 0 ? 0 : interval));

    WriteSettingDword(SET_BLUETOOTH_EXCL,
                      static_cast<unsigned long>(CtrlInt(panelComList, COMLIST_BLUETOOTH) != 0));

    // Collects the values of unchecked items. An item whose value cannot be read is left out.
    std::vector<unsigned long> excluded;
    for (int i = 0, n = ItemCount(panelComList, COMLIST_LIST); i < n; ++i) {
        int port = 0;
        if (!ItemChecked(panelComList, COMLIST_LIST, i) &&
            GetValueFromIndex(panelComList, COMLIST_LIST, i, &port) >= 0)
            excluded.push_back(static_cast<unsigned long>(port));
    }
    WritePortExclusions(excluded);

    // Set before the re-lay below.
    tabletoogle = static_cast<char>(CtrlInt(panelEnvmnt, ENV_DIGITS) != 0);

    // the trees are re-laid for the new digit setting through a reconnect
    if (DisconnectConnectDeviceFromActiveConnection(1) == 0) {
        // Runs only when the disconnect call returns 0. Connection 0 afterwards asks for the
        // reconnect.
        ClearMainListControlls();
        DesignTabPar(tabletoogle);
        DesignTabMess(tabletoogle);
        DisconnectConnectDeviceFromActiveConnection(0);
        info = GetPointerTostrCOMInfo();
        // A ready device list is marked changed only while no scan runs, so a running scan's state
        // is left alone.
        if (info->listState == DevListReady && info->scanRunning == 0)
            info->listState = DevListChanged;
        ReleasePointerTostrCOMInfo();
    }

    HidePanel(panel11);
    // Stores the label of the selected ring item, or an empty text when none is selected.
    WriteSettingText(SET_RS485_DEFAULT, SelectedLabel(panelRS485Prop, RS485_PORT_RING).c_str());
    HideConfigName();
    return 0;
}

int Cancel_Options(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Rebuilding the list and syncing it from the registry throws away checks that were not saved.
    HideConfigName();
    ListComPorts(panelComList, COMLIST_LIST, COMLIST_BLUETOOTH);
    SynchronizeListComPortsFromRegistry(panelComList, COMLIST_LIST);
    HidePanel(panel11);
    return 0;
}

int panel_11(int panel, int event, void *, int, int)
{
    if (event == EVENT_PANEL_SIZE) {
        SetPanelAttribute(panel, ATTR_HEIGHT, OptionsPanelHeight);
        SetPanelAttribute(panel, ATTR_WIDTH, OptionsPanelWidth);
    }
    return 0;
}

// ---- controls that act at once -------------------------------------------------------

int RS485Properties(int panel, int control, int event, void *, int, int)
{
    // Only a switch to the RS-485 page acts. Reading the active page can fail, and then nothing
    // happens.
    if (event != EVENT_TAB_CHANGED)
        return 0;
    int active = 0;
    if (EasyTab_GetAttribute(panel, control, ATTR_EASY_TAB_ACTIVE_PANEL, &active) < 0 ||
        active != panelRS485Prop)
        return 0;
    SortPortRingAscend(panelRS485Prop, RS485_PORT_RING, kAutoLabel);
    // Sorting changes indices, so the stored default is selected again afterwards.
    SelectStoredDefault();
    return 0;
}

int EchoSuppression(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Echo takes effect at once, without waiting for OK.
    const int on = CtrlInt(panel, control) != 0 ? 1 : 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->echoActive = on;
    ReleasePointerTostrToConnectInfo();
    return 0;
}

int PortRing(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_VAL_CHANGED)
        return 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const int type = ci->connectionType;
    ReleasePointerTostrToConnectInfo();
    // Any other link type ignores the change.
    if (type != ConnRs485)
        return 0;

    // The timer stays off from here until the connection is requested again below.
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    RequestLinkDrop();
    WaitBrieflyForIdleWorker();

    WriteSettingText(SET_RS485_DEFAULT, SelectedLabel(panel, control).c_str());

    ci = GetPointerTostrToConnectInfo();
    // The bus address goes back to 0 before the new connection is requested.
    ci->busAddress = 0;
    ReleasePointerTostrToConnectInfo();
    WaitUntilAbortTaken();
    RequestConnection();
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
    return 0;
}

int End_Address(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int address = CtrlInt(panel, control);
    ComInfo *info = GetPointerTostrCOMInfo();
    info->endAddress = address;
    ReleasePointerTostrCOMInfo();
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // The limit is one above the end address, so an address of 127 gives 128.
    ci->busAddressLimit = address + 1;
    ReleasePointerTostrToConnectInfo();
    return 0;
}

int CheckItemsInComPortList(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // With the box set, every unchecked item is checked, except Bluetooth labels while exclude is
    // set. With the box cleared, every checked item is unchecked.
    const bool all = CtrlInt(panel, control) != 0;
    const bool skipBluetooth = CtrlInt(panel, COMLIST_BLUETOOTH) != 0;
    for (int i = 0, n = ItemCount(panel, COMLIST_LIST); i < n; ++i) {
        const bool checked = ItemChecked(panel, COMLIST_LIST, i);
        if (all && !checked) {
            if (!(skipBluetooth && IsBluetoothLabel(ItemLabel(panel, COMLIST_LIST, i))))
                CheckListItem(panel, COMLIST_LIST, i, 1);
        } else if (!all && checked) {
            CheckListItem(panel, COMLIST_LIST, i, 0);
        }
    }
    return 0;
}

int ListBoxEventOccured(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // The all-ports box is briefly an indicator while it is cleared, then gets its mode back. A
    // box that was already an indicator ends up hot. If the mode cannot be read, it stays VAL_HOT.
    int mode = VAL_HOT;
    GetCtrlAttribute(panel, COMLIST_ALL, ATTR_CTRL_MODE, &mode);
    SetCtrlAttribute(panel, COMLIST_ALL, ATTR_CTRL_MODE, VAL_INDICATOR);
    SetCtrlVal(panel, COMLIST_ALL, 0);
    SetCtrlAttribute(panel, COMLIST_ALL, ATTR_CTRL_MODE, mode == VAL_INDICATOR ? VAL_HOT : mode);
    return 0;
}

int DesellectBluetoothComPorts(int panel, int control, int event, void *, int, int)
{
    // Acts only when the box becomes set. Clearing it checks nothing again.
    if (event != EVENT_COMMIT || CtrlInt(panel, control) == 0)
        return 0;
    for (int i = 0, n = ItemCount(panel, COMLIST_LIST); i < n; ++i)
        if (ItemChecked(panel, COMLIST_LIST, i) && IsBluetoothLabel(ItemLabel(panel, COMLIST_LIST, i)))
            CheckListItem(panel, COMLIST_LIST, i, 0);
    return 0;
}

int GetKonfigfilename(int, int, int event, void *, int, int)
{
    if (event != EVENT_RIGHT_CLICK)
        return 0;
    std::string name;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // A null or empty name leaves the control hidden.
    if (ci->pOzcName)
        name = ci->pOzcName;
    ReleasePointerTostrToConnectInfo();
    if (name.empty())
        return 0;
    SetCtrlVal(panel11, PANEL11_CONFIG_NAME, name.c_str());
    SetCtrlAttribute(panel11, PANEL11_CONFIG_NAME, ATTR_VISIBLE, 1);
    return 0;
}

// ---- port ring ---------------------------------------------------------------------

int SortPortRingAscend(int panel, int ring, const char *fixedLabel)
{
    // The selected value is remembered, not its index, because the rebuild moves every item.
    int selected = 0;
    GetCtrlVal(panel, ring, &selected);

    bool hadFixed = false;
    int fixedValue = 0;
    // The fixed item is taken out only when the first label matches fixedLabel exactly.
    if (fixedLabel && ItemCount(panel, ring) > 0 && ItemLabel(panel, ring, 0) == fixedLabel) {
        GetValueFromIndex(panel, ring, 0, &fixedValue);
        DeleteListItem(panel, ring, 0, 1);
        hadFixed = true;
    }

    std::vector<std::string> labels;
    for (int i = 0, n = ItemCount(panel, ring); i < n; ++i)
        labels.push_back(ItemLabel(panel, ring, i));
    SortStringArray(labels.data(), static_cast<int>(labels.size()));

    ClearListCtrl(panel, ring);
    // Each label goes back with its PortNumberOf value, so "COM12" gets 12, replacing its old
    // value.
    for (const std::string &label : labels)
        InsertListItem(panel, ring, VAL_LAST_ITEM, label.c_str(), PortNumberOf(label));
    // only an item that was taken out goes back in front
    if (hadFixed)
        InsertListItem(panel, ring, 0, fixedLabel, fixedValue);

    // When the old value no longer exists, the value 0 is selected, which is AUTO when that item
    // is present.
    int index = -1;
    if (GetIndexFromValue(panel, ring, &index, selected) >= 0 && index >= 0)
        SetCtrlIndex(panel, ring, index);
    else
        SetCtrlVal(panel, ring, 0);
    return 0;
}

// ---- offered helpers -----------------------------------------------------------------

int CheckExcludedComPorts(int panel, int listCtrl, int, const char *keyPath, const char *valueName)
{
    std::string text;
    for (int i = 0, n = ItemCount(panel, listCtrl); i < n; ++i) {
        if (ItemChecked(panel, listCtrl, i))
            continue;
        std::string label = ItemLabel(panel, listCtrl, i);
        size_t at = FindCom(label);
        // The label is cut to start at "COM", so "USB COM4" is written as "COM4;". A label without
        // "COM" is kept whole.
        if (at != std::string::npos && at > 0)
            label.erase(0, at);
        text += label + ";";
    }
    if (text.empty())
        text = "ALL";
    RegWriteString(HKEY_LOCAL_MACHINE, keyPath, valueName, text.c_str());
    return 0;
}

int ActPortRingFromListBox(int listPanel, int listCtrl, int ringPanel, int ringCtrl)
{
    for (int i = 0, n = ItemCount(listPanel, listCtrl); i < n; ++i) {
        const std::string label = ItemLabel(listPanel, listCtrl, i);
        int inRing = -1;
        // Ring labels are compared exactly, and the first match wins.
        for (int r = 0, m = ItemCount(ringPanel, ringCtrl); r < m && inRing < 0; ++r)
            if (ItemLabel(ringPanel, ringCtrl, r) == label)
                inRing = r;
        if (ItemChecked(listPanel, listCtrl, i)) {
            // Only labels that start with "COM", in any letter case, are added.
            if (inRing < 0 && FindCom(label) == 0)
                InsertListItem(ringPanel, ringCtrl, VAL_LAST_ITEM, label.c_str(), PortNumberOf(label));
        } else if (inRing >= 0) {
            DeleteListItem(ringPanel, ringCtrl, inRing, 1);
        }
    }
    return 0;
}

int ResizeTableFont(int panel, int table)
{
    int rows = 0;
    // An empty tree, or a heading size that cannot be read, changes nothing.
    if (GetNumListItems(panel, table, &rows) < 0 || rows == 0)
        return 0;
    int size = 0;
    if (GetTreeColumnAttribute(panel, table, 0, kAttrLabelPointSize, &size) < 0)
        return 0;
    int columns = 0;
    GetNumTreeColumns(panel, table, &columns);
    for (int c = 0; c < columns; ++c)
        SetTreeColumnAttribute(panel, table, c, kAttrTextPointSize, size);
    return 0;
}

int SetComList(int panel, int listCtrl, int number)
{
    if (number < 1)
        return -1;
    // Digits are peeled from the lowest, so 305 gives COM5, COM0 and COM3 in that order.
    for (; number > 0; number /= 10) {
        const int digit = number % 10;
        const std::string label = "COM" + std::to_string(digit);
        InsertListItem(panel, listCtrl, VAL_LAST_ITEM, label.c_str(), digit);
    }
    return 0;
}

int ChangeComPortOrder(int port, int *order)
{
    // The port must be a single digit and order at most 999999999, so its digits fit in an int.
    if (!order || port < 0 || port > 9 || *order < 0 || *order > 999999999)
        return -1;
    std::string digits = std::to_string(*order);
    const size_t at = digits.find(static_cast<char>('0' + port));
    if (at == std::string::npos)
        return -1;
    // Example: order 1234 with port 2 becomes "1432". Order 120 with port 1 becomes "021", which
    // atoi reads as 21.
    std::swap(digits[at], digits.back());
    *order = std::atoi(digits.c_str());
    return 0;
}

char *RemoveFromString(char *text, const char *pattern)
{
    if (!text || !pattern || !*pattern)
        return text;
    const size_t n = std::strlen(pattern);
    const size_t at = FindNoCase(text, pattern);
    if (at != std::string_view::npos)
        std::memmove(text + at, text + at + n, std::strlen(text + at + n) + 1);
    return text;
}

int SearchIndex(const int *values, int key, int count)
{
    // A null array gives -1.
    for (int i = 0; values && i < count; ++i)
        if (values[i] == key)
            return i;
    return -1;
}

int SortArray(int *values, int key, int count)
{
    const int at = SearchIndex(values, key, count);
    // Nothing changes when key is already first or missing.
    if (at <= 0)
        return 0;
    std::swap(values[0], values[at]);
    if (count > 2)
        SortIntegerArray(values + 1, count - 1);
    return 0;
}
