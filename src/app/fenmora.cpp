// The main module: start-up, the main panel's callbacks and the shutdown.
#include "app/fenmora.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "app/InitToolbar.h"
#include "app/device_menu.h"
#include "app/PanelAdjustment.h"
#include "app/device.h"
#include "app/fenmora_files.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "app/misc.h"
#include "app/misc_cvi.h"
#include "app/options.h"
#include "app/ethernet_devlist.h"
#include "app/panels.h"
#include "app/password.h"
#include "app/powman.h"
#include "app/sequencer_hold.h"
#include "app/settings.h"
#include "compare/comparepanel_main.h"
#include "connection/SearchForConnectionsThread.h"
#include "connection/comm.h"
#include "connection/conreg.h"
#include "connection/rs232.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "model/fenmorabox.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/serial/portscan.h"
#include "print/print_function.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/threadpool.h"
#include "platform/util/utility.h"

// Panel handles are set by WinMain's load table, stay zero until loaded, and are discarded by
// Shutdown.
int panel1 = 0;
int panel10 = 0;
int panel7 = 0;
int panel8 = 0;
int menu8 = 0;
int tabCtrl = 0;
// Holds 0 or 1. Ctrl+Shift+A flips it, it is passed to DesignTabPar and DesignTabMess, and the
// ENV_DIGITS control mirrors it.
char tabletoogle = 0;

int panel2 = 0;
int panel3 = 0;
int panel5 = 0;
int panel11 = 0;
int panelEnvmnt = 0;
int panelRS485Prop = 0;
int panelComList = 0;
int panelPath = 0;
int panelDevList = 0;
int cmp_panel = 0;
int prog_panel = 0;
int mBarHandle = 0;
int tabCtrl_Tree = 0;
int tabCtrlPropertys = 0;
int g_passwordICtrlID = 0;
const char *uirFile = "veltrano.uir";
// Holds at most 15 characters. ApplyStartSettingsPart1 cuts a longer setting.
char ozcPack[16] = "xx";
// Thread-pool id of SearchForPermanentConnection, set when WinMain schedules it and zeroed by
// RequestProgramEnd.
int wThrdIdSrchCon = 0;
// Handle of the sequencer's async timer, zero when there is none. The Ethernet ring callback
// pauses it, and RequestProgramEnd discards and zeroes it.
int timerID = 0;

namespace {

const char kTitle[] = "Error! (WinMain Veltrano)";

// Screen size read at start for the placement rules.
int s_screenHeight = 0;
int s_screenWidth = 0;
// The tree columns are designed on the first resize only.
int s_firstResize = 1;

// ---- the panels of the panel file, built in code --------------------------------

int NewMainPanel()
{
    // A top-level panel (parent 0) placed at 30,30 with a 700x1000 size.
    int panel = NewPanel(0, "Veltrano", 30, 30, 700, 1000);
    if (panel < 0)
        return panel;
    // design sizes; the layout fits them to the window
    const struct {
        int id, kind, top, left, height, width;
    } parts[] = {
        {PANEL1_CANVAS_VALUES, CTRL_CANVAS, 80, 619, 600, 375},
        {PANEL1_FRAME, CTRL_DECORATION, 41, 0, 659, 1000},
        {PANEL1_CANVAS_TREE, CTRL_CANVAS, 80, 5, 600, 604},
    };
    // The ids come from the table, so the value NewCtrl returns is not needed to size each part.
    for (const auto &p : parts) {
        NewCtrl(panel, p.kind, p.id, "", p.top, p.left);
        SetCtrlAttribute(panel, p.id, ATTR_HEIGHT, p.height);
        SetCtrlAttribute(panel, p.id, ATTR_WIDTH, p.width);
    }
    int timer = NewCtrl(panel, CTRL_TIMER, PANEL1_INDICATOR_TIMER, "", 0, 0);
    SetCtrlAttribute(panel, timer, ATTR_INTERVAL, 0.5);
    // The indicator timer is created disabled, and WinMain enables it as its last step before the
    // search thread.
    SetCtrlAttribute(panel, timer, ATTR_ENABLED, 0);
    // toolbar images, never shown themselves
    const struct {
        int id;
        const char *image;
    } pictures[] = {
        {PANEL1_PIC_CONNECT, "connect"},   {PANEL1_PIC_DISCONNECT, "disconnect"},
        {PANEL1_PIC_OPEN, "open"},         {PANEL1_PIC_SAVE, "save"},
        {PANEL1_PIC_RELOAD, "reload"},     {PANEL1_PIC_WRITE, "write"},
        {PANEL1_PIC_SEARCH, "search"},     {PANEL1_PIC_SEARCH_ACTIVE, "active"},
        {PANEL1_PIC_SCAN, "scan"},         {PANEL1_PIC_PRINT, "print"},
    };
    for (const auto &p : pictures) {
        NewCtrl(panel, CTRL_PICTURE, p.id, "", 0, 0);
        SetCtrlAttribute(panel, p.id, ATTR_IMAGE_FILE, p.image);
        // The pictures only supply images and are hidden.
        SetCtrlAttribute(panel, p.id, ATTR_VISIBLE, 0);
    }
    InstallPanelCallback(panel, Panel_1, nullptr);
    return panel;
}

int NewPasswordPanel(int parent)
{
    int panel = NewPanel(parent, "Password", 200, 200, 115, 328);
    if (panel < 0)
        return panel;
    NewCtrl(panel, CTRL_STRING, PASSWORD_FIELD, "Password", 30, 20);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, PASSWORD_OK, "OK", 70, 250);
    SetCtrlAttribute(panel, PASSWORD_OK, ATTR_WIDTH, 70);   // inside the panel's right edge
    InstallCtrlCallback(panel, PASSWORD_OK, PassWordReady, nullptr);
    InstallPanelCallback(panel, PasswordControll, nullptr);
    return panel;
}

int NewMainMenuBar(int panel)
{
    int bar = NewMenuBar(panel);
    if (bar < 0)
        return bar;
    // Each item gets the given callback, no shortcut and no callback data.
    auto item = [bar](int menu, int id, const char *name, MenuCallbackPtr callback) {
        NewMenuItem(bar, menu, id, name, 0, 0, callback, nullptr);
    };
    // menus and items first: a separator takes a free id
    NewMenu(bar, MENU_FILE, "__File", 0);
    NewMenu(bar, MENU_DEVICE, "__Device", 0);
    NewMenu(bar, MENU_COMPARE, "__Compare", 0);
    NewMenu(bar, MENU_OPTIONS, "__Options", 0);
    NewMenu(bar, MENU_HELP, "__Help", 0);
    item(MENU_FILE, MENU_FILE_OPEN, "__Open File...", [](int b, int i, void *d, int p) { OpenFiles(b, i, d, p); });
    item(MENU_FILE, MENU_FILE_SAVE, "__Save File", [](int b, int i, void *d, int p) { SaveFile(b, i, d, p); });
    item(MENU_FILE, MENU_FILE_SAVE_AS, "Save File __As...", SaveFileAs);
    item(MENU_FILE, MENU_FILE_RELOAD, "__Reload File", ReloadFile);
    // Reload starts dimmed. WinMain undims it when the command line names a file.
    SetMenuBarAttribute(bar, MENU_FILE_RELOAD, ATTR_DIMMED, 1);
    item(MENU_FILE, MENU_FILE_INFO, "File __Info...", FileInfo);
    item(MENU_FILE, MENU_FILE_PRINT, "__Print...", PrintParameter);
    item(MENU_FILE, MENU_FILE_QUIT, "__Quit", QuitProgram);

    item(MENU_DEVICE, MENU_DEVICE_CONNECT, "__Connect Device", [](int b, int i, void *d, int p) { ReadDrive(b, i, d, p); });
    item(MENU_DEVICE, MENU_DEVICE_WRITE, "__Write Device", [](int b, int i, void *d, int p) { WriteDrive(b, i, d, p); });
    // writes the loaded file into the device; dimmed once written, undimmed by the file commands
    item(MENU_DEVICE, MENU_DEVICE_WRITE_PARAMETER, "Write __File to Device",
         [](int b, int i, void *d, int p) { WriteDrive(b, i, d, p); });
    SetMenuBarAttribute(bar, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 1);
    // Search and Devices get no callback here. WinMain passes this bar to InstallDeviceMenu after
    // loading it.
    item(MENU_DEVICE, MENU_DEVICE_SEARCH, "__Search Devices", nullptr);
    item(MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", nullptr);
    NewSubMenu(bar, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);

    item(MENU_COMPARE, MENU_COMPARE_FILE, "Compare with __File...", CompareDeviceWithFile);

    item(MENU_OPTIONS, MENU_OPTIONS_OPTIONS, "__Options...", Program_Options);
    item(MENU_OPTIONS, MENU_OPTIONS_PASSWORD, "__Password...", PassWord);
    item(MENU_OPTIONS, MENU_OPTIONS_AUTO_WRITE, "__Auto Write", AutoWrite);
    // Auto Write starts dimmed.
    SetMenuBarAttribute(bar, MENU_OPTIONS_AUTO_WRITE, ATTR_DIMMED, 1);

    item(MENU_HELP, MENU_HELP_HELP, "__Help", [](int b, int i, void *d, int p) { GetHelp(b, i, d, p); });
    item(MENU_HELP, MENU_HELP_ABOUT, "__About...",
         [](int b, int i, void *d, int p) { ProgramInfo(b, i, d, p); });
    // The separator goes before Quit.
    InsertSeparator(bar, MENU_FILE, MENU_FILE_QUIT);
    return bar;
}

// ---- the shutdown ----------------------------------------------------------------

void Log(const char *text)
{
    WriteComLog(text, 0);
}

// Sets the worker's quit flag and waits for its end while serving events.
// Returns 1 when both the wait and the release succeeded.
int StopWorker(CmtThreadFunctionID id, int *quitFlag)
{
    // The flag is set under wMutualExcl so the worker reads it consistently.
    CmtGetLock(wMutualExcl);
    *quitFlag = 1;
    CmtReleaseLock(wMutualExcl);
    // Events keep being processed during the wait, so user-interface callbacks still run.
    int waited = CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, id,
                                                        OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    int released = CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, id);
    // Success means both calls returned 0.
    return waited == 0 && released == 0;
}

// The registered link worker (RS-232 first, else RS-485) is told to end and
// waited for; clearId forgets its id once that worked.
void StopRegisteredWorker(int clearId)
{
    // Only one worker is stopped: RS-232 if its id is set, otherwise RS-485.
    if (rs232ThreadId != 0) {
        // When RequestProgramEnd has already stopped the worker with clearId 1, the id is 0 and
        // Shutdown's later call with 0 does nothing. A failed stop keeps the id, so Shutdown tries
        // again.
        if (StopWorker(rs232ThreadId, &g_RS232_Existing) && clearId)
            rs232ThreadId = 0;
    } else if (rs485ThreadId != 0) {
        if (StopWorker(rs485ThreadId, &g_RS485_Existing) && clearId)
            rs485ThreadId = 0;
    }
}

// Set by the first end request; the waits of the shutdown serve events, so
// a second close, end task or Quit may arrive while it runs.
int s_programEndRequested = 0;

// The sequencer timer off, then events served until no tick runs: a tick
// may wait on a message box, which only the served events can close.
void StopSequencerTicks()
{
    // Any hold result other than HoldRoadRunning is released with ReleaseStopped before
    // RequestProgramEnd discards the timer.
    if (HoldSequencerAndWorker(HoldAnyStep) != HoldRoadRunning)
        ReleaseSequencerAndWorker(ReleaseStopped);
}

void RequestProgramEnd(const char *caller)
{
    // A request that arrives while an earlier one is still running returns at once.
    if (s_programEndRequested)
        return;
    s_programEndRequested = 1;
    // a box or dialog still open, in any thread, ends as cancelled
    AnnounceEndOfProgram();
    // Every log line this request writes names the callback that asked for it.
    std::string prefix = std::string("FUNCT:'CVICALLBACK ") + caller + "' ";
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // abortRequest is set under the ConnectInfo lock before the worker is stopped.
    ci->abortRequest = 1;
    ReleasePointerTostrToConnectInfo();

    StopRegisteredWorker(1);

    ComInfo *info = GetPointerTostrCOMInfo();
    info->endRequest = 1;
    ReleasePointerTostrCOMInfo();
    Log((prefix + "Signal 'REQUEST End of Program'\n").c_str());

    // The state is read once, and searchRan decides both the polling loop and the final release of
    // the search thread.
    const int searchRan = GetwSrcComThrdState() == SearchThreadRunning;
    if (searchRan) {
        // Polls searchThreadDone every 0.2 s, logging and processing events each round. The loop
        // has no limit: it ends only once the flag reads 1.
        int done = 0;
        do {
            info = GetPointerTostrCOMInfo();
            done = info->searchThreadDone;
            ReleasePointerTostrCOMInfo();
            Delay(0.2);
            Log(done == 1
                    ? "FUNCT:'CVICALLBACK Panel_1' 'SearchForConnectionsThread' signals END\n"
                    : "FUNCT:'CVICALLBACK Panel_1' 'SearchForConnectionsThread' in use while "
                      "COM-Threads running \n");
            ProcessSystemEvents();
        } while (done != 1);
    } else {
        Log("FUNCT:'CVICALLBACK Panel_1' Thread \"SearchForPermanentConnection\" did not exist\n");
    }

    // Ticks are stopped before the timer is discarded, so no tick runs on a discarded timer.
    StopSequencerTicks();
    DiscardAsyncTimer(timerID);
    timerID = 0;
    Log((prefix + "Discard AsyncTimer: \"MyTimer\"\n").c_str());

    if (searchRan) {
        // The thread's id is released only if the wait returned 0, but wThrdIdSrchCon is zeroed
        // either way.
        SetwSrcComThrdState(SearchThreadEnd);
        if (CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, wThrdIdSrchCon,
                                                   OPT_TP_PROCESS_EVENTS_WHILE_WAITING) == 0)
            CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, wThrdIdSrchCon);
        wThrdIdSrchCon = 0;
        Log((prefix + "Thread Discarded: \"SearchForPermanentConnection\"\n").c_str());
    } else {
        Log("FUNCT:'CVICALLBACK Panel_1' Thread \"SearchForPermanentConnection\" did not exist\n");
    }
    // This ends RunUserInterface in WinMain, which then runs Shutdown.
    QuitUserInterface(0);
}

// ---- start-up helpers ------------------------------------------------------------

// The command line is one parameter-file path; a quoted one loses its
// first and last characters. A relative path is taken from the directory
// the program was started in, before the start-up changes directory.
std::string CommandLinePath(int argc, char **argv)
{
    // Arguments are joined with single spaces, so a path split on its spaces is rejoined. For
    // example, "/data/my" and "file.par" become "/data/my file.par".
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    // The first and last characters are removed whether or not the last is a quote, and a lone '"'
    // becomes empty.
    if (!line.empty() && line.front() == '"')
        line = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
    if (line.empty())
        return line;
    std::error_code ec;
    // The path is resolved against the current directory at call time. If resolving fails, the
    // relative text is kept.
    std::filesystem::path absolute = std::filesystem::absolute(line, ec);
    return ec ? line : absolute.string();
}

// Directory of the program: the one its name was started by, else the
// running executable's.
std::string ProgramDirectory(const char *argv0)
{
    std::error_code ec;
    // Only a name containing '/' is taken as a path. Otherwise the link /proc/self/exe is read,
    // and an empty string means neither worked.
    if (argv0 && std::strchr(argv0, '/')) {
        std::filesystem::path p = std::filesystem::absolute(argv0, ec);
        if (!ec)
            return p.parent_path().string();
    }
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

void ApplyStartSettingsPart1(const VeltranoSettings &s)
{
    // Without a found setting, tabletoogle and the control keep their defaults.
    if (s.found[SET_DIGITS]) {
        // Any nonzero setting is normalized to 1.
        tabletoogle = static_cast<char>(s.tabletoogle != 0);
        SetCtrlVal(panelEnvmnt, ENV_DIGITS, s.tabletoogle != 0);
    }
    lVar = s.lVar;
    // snprintf cuts the text to fit the 16-byte buffer.
    std::snprintf(ozcPack, sizeof ozcPack, "%s", s.ozcPack.c_str());
}

void ApplyStartSettingsPart2(const VeltranoSettings &s)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    // The COM record takes progDialogEnabled unconditionally, while the control is set only for a
    // found setting.
    info->progDialogEnabled = s.progDialogEnabled;
    ReleasePointerTostrCOMInfo();
    if (s.found[SET_PROG_DIALOG])
        SetCtrlVal(panelEnvmnt, ENV_PROG_DIALOG, s.progDialogEnabled != 0);
    if (s.found[SET_CHECK_INTERVAL])
        SetCtrlVal(panelEnvmnt, ENV_CHECK_INTERVAL, s.checkInterval);
    // The interval is read back from the control, so the COM record gets either the setting or the
    // control's default.
    int interval = 0;
    GetCtrlVal(panelEnvmnt, ENV_CHECK_INTERVAL, &interval);
    info = GetPointerTostrCOMInfo();
    info->checkInterval = interval;
    ReleasePointerTostrCOMInfo();
    if (s.found[SET_BLUETOOTH_EXCL])
        SetCtrlVal(panelComList, COMLIST_BLUETOOTH, s.bluetoothExcl != 0);

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // The connection fields are copied whether or not each setting was found.
    ci->connectionType = s.connectionType;
    ci->echoActive = s.echoActive;
    ci->lastRs485Port = s.lastRs485Port;
    ci->lastRs232Port = s.lastRs232Port;
    ReleasePointerTostrToConnectInfo();
    // The echo control is only ever set here, never cleared.
    if (s.echoActive)
        SetCtrlVal(panelRS485Prop, RS485_ECHO, 1);
}

void SetComInfoStartValues()
{
    // The buffer is zero-filled and allocated with nothrow. If allocation fails, pUsedPortText
    // stays unset, but the other fields are still initialized.
    char *text = new (std::nothrow) char[UsedPortTextSize]();
    ComInfo *info = GetPointerTostrCOMInfo();
    if (text) {
        // The text gives "COM-1", matching usedPort -1.
        std::snprintf(text, UsedPortTextSize, "COM%d", -1);
        info->pUsedPortText = text;
        info->usedPortTextSize = UsedPortTextSize;
    }
    info->usedPort = -1;
    info->endRequest = 0;
    info->scanRunning = 0;
    info->searchThreadDone = 0;
    info->showScanProgress = 1;
    info->listState = DevListReady;
    // FillPortList replaces this only when the port listing succeeds.
    info->pInclComPorts = nullptr;
    ReleasePointerTostrCOMInfo();
}

void SetEndAddress(const VeltranoSettings &s)
{
    // The control's default is the fallback when no end address was saved.
    int limit = 0;
    GetCtrlVal(panelRS485Prop, RS485_END_ADDRESS, &limit);
    if (s.found[SET_END_ADDRESS]) {
        limit = s.endAddress;
        SetCtrlVal(panelRS485Prop, RS485_END_ADDRESS, limit);
    }
    ComInfo *info = GetPointerTostrCOMInfo();
    info->endAddress = limit;
    ReleasePointerTostrCOMInfo();
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // The limit is one above the end address, so an end address of 31 gives 32.
    ci->busAddressLimit = limit + 1;
    ReleasePointerTostrToConnectInfo();
}

void FillPortList()
{
    // A failure is only printed, and the listing goes on.
    if (FillPortDirectory() < 0)
        std::fprintf(stderr, "veltrano: not every serial port could be linked into %s\n",
                     "the port directory");
    // A nonzero result stops here, and pInclComPorts keeps the nullptr set at start.
    if (ListComPorts(panelComList, COMLIST_LIST, COMLIST_BLUETOOTH) != 0)
        return;
    SynchronizeListComPortsFromRegistry(panelComList, COMLIST_LIST);
    // The string is stored for the COM record and released with std::free in FreeSearchRecord.
    char *include = BuildInclComString(panelComList, COMLIST_LIST);
    ComInfo *info = GetPointerTostrCOMInfo();
    info->pInclComPorts = include;
    ReleasePointerTostrCOMInfo();
}

void MakeTabControls()
{
    // Every page panel must already be loaded. WinMain calls this only after its load table.
    tabCtrl = EasyTab_ConvertFromCanvas(panel1, PANEL1_CANVAS_VALUES);
    // The value canvas gets panel8 and panel7 in that order, the tree canvas panel10, and the
    // options canvas four pages.
    const int valuePages[] = {panel8, panel7};
    EasyTab_AddPanels(panel1, tabCtrl, 1, valuePages, 2);
    tabCtrl_Tree = EasyTab_ConvertFromCanvas(panel1, PANEL1_CANVAS_TREE);
    const int treePages[] = {panel10};
    EasyTab_AddPanels(panel1, tabCtrl_Tree, 1, treePages, 1);
    tabCtrlPropertys = EasyTab_ConvertFromCanvas(panel11, PANEL11_CANVAS);
    const int optionPages[] = {panelEnvmnt, panelRS485Prop, panelComList, panelPath};
    EasyTab_AddPanels(panel11, tabCtrlPropertys, 1, optionPages, 4);
    EasyTab_SetAttribute(panel1, tabCtrl, 3802, 1);
    EasyTab_SetAttribute(panel1, tabCtrl_Tree, 3802, 1);
    EasyTab_SetAttribute(panel1, tabCtrl, 3806, 0xFFFFFF);
    EasyTab_SetAttribute(panel1, tabCtrl_Tree, 3806, 0x006699);
}

void ApplyToolTips(const VeltranoSettings &s)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // The flag is always stored, while the controls follow it only for a found setting.
    ci->toolTipsOn = s.toolTipsOn;
    ReleasePointerTostrToConnectInfo();
    if (s.found[SET_TOOL_TIPS]) {
        SetCtrlVal(panelEnvmnt, ENV_TOOLTIPS, s.toolTipsOn != 0);
        SetCtrlAttribute(panel10, PANEL10_TREE, ATTR_TOOLTIP_ENABLED, s.toolTipsOn != 0);
        SetCtrlAttribute(panel7, PANEL7_TREE, ATTR_TOOLTIP_ENABLED, s.toolTipsOn != 0);
        SetCtrlAttribute(panel8, PANEL8_TREE, ATTR_TOOLTIP_ENABLED, s.toolTipsOn != 0);
    }
    SetCtrlAttribute(panel7, PANEL7_TREE, 1525, 0);
    SetCtrlAttribute(panel7, PANEL7_TREE, 1990, 1);
    SetCtrlAttribute(panel8, PANEL8_TREE, 1525, 0);
    SetCtrlAttribute(panel8, PANEL8_TREE, 1990, 1);
    // The sort entry is hidden, and copy and expand get the menu-key modifier with C and E.
    SetCtrlMenuAttribute(panel10, PANEL10_TREE, VAL_TREE_MENU_SORT, ATTR_VISIBLE, 0);
    SetCtrlMenuAttribute(panel10, PANEL10_TREE, VAL_TREE_MENU_COPY, ATTR_SHORTCUT_KEY, VAL_MENUKEY_MODIFIER | 'C');
    SetCtrlMenuAttribute(panel10, PANEL10_TREE, VAL_TREE_MENU_EXPAND_BRANCH, ATTR_SHORTCUT_KEY,
                         VAL_MENUKEY_MODIFIER | 'E');
}

// The values that the exit writes back, from the controls and records.
VeltranoSettings CollectExitSettings()
{
    VeltranoSettings s;
    char directory[MAX_PATHNAME_LEN];
    // Entries that cannot be read are skipped. The rest keep their order, which WinMain adds back
    // the same way.
    for (int i = 0, n = GetFilePopupDirHistoryCount(); i < n; ++i)
        if (GetFilePopupDirHistory(i, directory, sizeof directory) >= 0)
            s.dirHistory.push_back(directory);

    // Works on a copy of the record taken under its lock.
    ConnectInfo ci = GetstrToConnectInfo();
    s.lastRs485Port = ci.lastRs485Port;
    s.lastRs232Port = ci.lastRs232Port;
    s.connectionType = ci.connectionType;
    s.echoActive = ci.echoActive;
    s.toolTipsOn = ci.toolTipsOn;

    int index = -1;
    char label[256] = "";
    // The RS-485 port label stays empty when no item is chosen.
    if (GetCtrlIndex(panelRS485Prop, RS485_PORT_RING, &index) >= 0 && index >= 0)
        GetLabelFromIndex(panelRS485Prop, RS485_PORT_RING, index, label, sizeof label);
    s.rs485Default = label;
    GetCtrlVal(panelRS485Prop, RS485_END_ADDRESS, &s.endAddress);
    GetCtrlVal(panelEnvmnt, ENV_DIGITS, &s.tabletoogle);

    int deviceCtrl = 0;
    // ethernetLabelWanted is set whenever the Device ring exists, even if its label is empty.
    if (gToolbar && Toolbar_GetCtrlFromDescription(gToolbar, "Device", &deviceCtrl) >= 0) {
        s.ethernetLabelWanted = 1;
        int tbPanel = Toolbar_GetPanel(gToolbar);
        if (GetCtrlIndex(tbPanel, deviceCtrl, &index) >= 0 && index >= 0 &&
            GetLabelFromIndex(tbPanel, deviceCtrl, index, label, sizeof label) >= 0)
            s.ethernetLabel = label;
    }
    // The edit panel's position is saved for the next start.
    GetPanelAttribute(panel2, ATTR_TOP, &s.editTop);
    GetPanelAttribute(panel2, ATTR_LEFT, &s.editLeft);

    s.languagesLoaded = !pLanguage.empty();
    s.lVar = lVar;

    ComInfo info = GetstrCOMInfo();
    s.progDialogEnabled = info.progDialogEnabled;
    s.checkInterval = info.checkInterval;
    return s;
}

void FreeModel()
{
    // Frees the language arrays before the records that name them.
    Free3D_Pointer(pt3dPnames, amountLanguages, 0);
    Free3D_Pointer(pt3dHlpTextArray, amountLanguages, 0);
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // delete[] matches the new[] allocations of WinMain.
    delete[] ci->pSpareBuffer;
    ci->pSpareBuffer = nullptr;
    delete[] ci->pOzcName;
    ci->pOzcName = nullptr;
    ReleasePointerTostrToConnectInfo();
    pConfig.reset();
    pConfigPara.clear();
    pLanguage.clear();
    pParalist.clear();
    pOnlineValues.clear();
    pOnlineValuesCpy.clear();
    ptrFaultValues.clear();
    ptrFaultValuesCpy.clear();
    ptrSortFMem.clear();
}

void FreeSearchRecord()
{
    ComInfo *info = GetPointerTostrCOMInfo();
    // pUsedPortText came from new[], and pInclComPorts from BuildInclComString, which is why it is
    // released with std::free.
    delete[] info->pUsedPortText;
    info->pUsedPortText = nullptr;
    std::free(info->pInclComPorts);
    info->pInclComPorts = nullptr;
    ReleasePointerTostrCOMInfo();
}

int Shutdown()
{
    // Message callbacks are removed first, so no window message reaches the main panel during
    // teardown.
    RemoveMainPanelMsgCallbacks(panel1);
    // Settings are collected while every control still exists, then written in two steps, before
    // and after the panels are discarded.
    const VeltranoSettings settings = CollectExitSettings();
    WriteExitSettingsBeforeDiscard(&settings);
    RestoreSecureMainPanel(panel1, 1);
    // A second attempt at any worker that RequestProgramEnd could not stop.
    StopRegisteredWorker(0);

    Toolbar_Discard(gToolbar);
    // The handle is zeroed so later lookups find no toolbar.
    gToolbar = 0;
    ManageCollapsedTreeSiblings(panel10, PANEL10_TREE, 2);
    // Child panels are discarded before panel1, which comes last.
    const int panels[] = {panel11, panel10, panel8, panel7, panel5, panel3, panel2, panel1};
    for (int p : panels)
        DiscardPanel(p);
    // the run-time would free the rest when it closes; here that is ours
    DiscardPanel(cmp_panel);
    // menu8 was loaded with parent 0, so it is discarded on its own.
    DiscardMenuBar(menu8);
    WriteExitSettingsAfterDiscard(&settings);

    // The model and log are freed first and the thread-safe variables last, because the earlier
    // steps take their locks.
    FreeModel();
    CloseComLog();
    FreeSearchRecord();
    DiscardThreadSafeVariablesAndLocks();
    return 0;
}

}  // namespace

// ---- the panel file ---------------------------------------------------------------

int LoadPanel(int parentPanel, const char * /*fileName*/, int resourceId)
{
    // The resource id alone picks the builder, and the file name is ignored.
    switch (resourceId) {
    case RES_PANEL_MAIN:
        return NewMainPanel();
    case RES_PANEL_EDIT:
        return NewEditPanel(parentPanel);
    case RES_PANEL_FILETEXT:
        return NewFileTextPanel(parentPanel);
    case RES_PANEL_PASSWORD:
        return NewPasswordPanel(parentPanel);
    case RES_PANEL_FAULT:
    case RES_PANEL_ONLINE:
    case RES_PANEL_TREE: {
        // the three tree pages are made together, with the online popup menu
        if (panel10 <= 0 && BuildTreePanels(parentPanel) < 0)
            return -1;
        // The callback is installed again on each of the three calls, and later calls return the
        // existing handles.
        InstallCtrlCallback(panel10, PANEL10_TREE, ParaTree, nullptr);
        return resourceId == RES_PANEL_FAULT ? panel7 : resourceId == RES_PANEL_ONLINE ? panel8 : panel10;
    }
    case RES_PANEL_OPTIONS:
        return NewOptionsPanel(parentPanel);
    case RES_PANEL_ENVIRONMENT:
        return NewEnvironmentPage(parentPanel);
    case RES_PANEL_RS485:
        return NewRs485Page(parentPanel);
    case RES_PANEL_COMLIST:
        return NewComListPage(parentPanel);
    case RES_PANEL_PATH:
        return NewPathPage(parentPanel);
    case RES_PANEL_ABOUT:
        return NewAboutPanel(parentPanel);
    case RES_PANEL_DEVLIST:
        return NewDevListPanel(parentPanel);
    case RES_PANEL_COMPARE:
        return NewComparePanel(parentPanel);
    case RES_PANEL_PROGRESS:
        return NewCompareProgressPanel(parentPanel);
    default:
        // An unknown id makes WinMain report a failed load.
        return -1;
    }
}

int LoadMenuBar(int panel, const char * /*fileName*/, int resourceId)
{
    switch (resourceId) {
    case RES_MENUBAR_MAIN:
        return NewMainMenuBar(panel);
    case RES_MENUBAR_ONLINE:
        // menu8 exists only after the tree pages are built. WinMain asks for it right after
        // loading the online page.
        return menu8 > 0 ? menu8 : -1;   // made with the tree pages
    default:
        return -1;
    }
}

int ReportStartupFailure(const char *reason)
{
    // The reason goes to stderr and to a popup, and -1 becomes WinMain's result.
    std::fprintf(stderr, "veltrano: start-up failed: %s\n", reason);
    std::fflush(stderr);
    MessagePopup(kTitle, reason);
    return -1;
}

// ---- start-up --------------------------------------------------------------------

int WinMain(int argc, char **argv)
{
    // The path is resolved before the working directory changes.
    std::string commandLinePath = CommandLinePath(argc, argv);
    // A cut path would name another file, shown and then rewritten by Save:
    // a path that does not fit is told once the window shows and not opened.
    std::string refusedPath;
    // The copy into glFileName takes size + 1 bytes, so the path must be shorter than
    // FILE_NAME_WIDTH. The swap leaves commandLinePath empty, so nothing is opened.
    if (commandLinePath.size() >= FILE_NAME_WIDTH)
        refusedPath.swap(commandLinePath);
    const std::string programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);

    s_programEndRequested = 0;
    SetGetGlobalStaticIndex(0, 0);

    // This must come first, since every later Get/Release pair uses these locks.
    if (CreateThreadSafeVariablesAndLocks() != 0)
        return ReportStartupFailure("The shared variables and locks could not be created.");
    SetwSrcComThrdState(SearchThreadIdle);

    GetDisplaySize(&s_screenHeight, &s_screenWidth);

    struct PanelLoad {
        int *handle;
        int resource;
        int *parent;
    };
    int none = 0;
    // Each row's parent appears earlier in the table and is read through its pointer at load time.
    // For example, panel11 is loaded before its four pages, and cmp_panel before prog_panel.
    const PanelLoad loads[] = {
        {&panel1, RES_PANEL_MAIN, &none},           {&panel2, RES_PANEL_EDIT, &panel1},
        {&panel3, RES_PANEL_FILETEXT, &panel1},     {&panel5, RES_PANEL_PASSWORD, &panel1},
        {&panel7, RES_PANEL_FAULT, &panel1},        {&panel8, RES_PANEL_ONLINE, &panel1},
        {&panel10, RES_PANEL_TREE, &panel1},        {&panel11, RES_PANEL_OPTIONS, &panel1},
        {&panelEnvmnt, RES_PANEL_ENVIRONMENT, &panel11},
        {&panelRS485Prop, RES_PANEL_RS485, &panel11},
        {&panelComList, RES_PANEL_COMLIST, &panel11}, {&panelPath, RES_PANEL_PATH, &panel11},
        {&panelDevList, RES_PANEL_DEVLIST, &panel1}, {&cmp_panel, RES_PANEL_COMPARE, &none},
        {&prog_panel, RES_PANEL_PROGRESS, &cmp_panel},
    };
    for (const PanelLoad &load : loads) {
        *load.handle = LoadPanel(*load.parent, uirFile, load.resource);
        if (*load.handle < 0)
            return ReportStartupFailure(
                ("Panel " + std::to_string(load.resource) + " of " + uirFile +
                 " could not be loaded.").c_str());
        // The popup menu is loaded right after the online page, once menu8 exists.
        if (load.resource == RES_PANEL_ONLINE) {
            menu8 = LoadMenuBar(0, uirFile, RES_MENUBAR_ONLINE);
            if (menu8 < 0)
                return ReportStartupFailure("The popup menu of the online values could not be loaded.");
        }
    }
    mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
    if (mBarHandle < 0)
        return ReportStartupFailure("The main menu bar could not be loaded.");
    SetPanelMenuBar(panel1, mBarHandle);
    // The device menu is bound only after the bar is attached to panel1.
    if (InstallDeviceMenu(panel1, mBarHandle) != 0)
        return ReportStartupFailure("The device menu could not be bound.");

    SetPanelAttribute(panel1, 622, 1);
    SetPanelAttribute(panel1, 625, 1);
    g_passwordICtrlID = PasswordCtrl_ConvertFromString(panel5, PASSWORD_FIELD);

    // This failure is reported directly and returns -1, just as ReportStartupFailure does.
    pConfig.reset(new (std::nothrow) ConfigFileHeader());
    if (!pConfig) {
        std::fprintf(stderr, "veltrano: start-up failed: out of memory\n");
        MessagePopup(kTitle, "Error while Veltrano attempt\nallocate memory!");
        return -1;
    }
    // Three header entries, numbered 1 to 3.
    ptrHeader.assign(3, ParaListEntry{});
    for (int i = 0; i < 3; ++i)
        ptrHeader[i].paraNumber = i + 1;

    VeltranoSettings settings;
    ReadSettingsAtStart(&settings);
    // Part 1 needs only the panels. Part 2 waits until InitStrucToConnectInfo has run, because it
    // writes ConnectInfo fields.
    ApplyStartSettingsPart1(settings);

    if (!programDirectory.empty()) {
        std::error_code ec;
        // On failure the start continues in the old directory after a message on stderr.
        std::filesystem::current_path(programDirectory, ec);
        if (ec)
            std::fprintf(stderr, "veltrano: cannot change to %s: %s\n", programDirectory.c_str(),
                         ec.message().c_str());
    }

    // the history keeps its order: the last folder first
    for (const std::string &dir : settings.dirHistory)
        AddToFilePopupDirHistory(dir.c_str());

    InitStrucToConnectInfo();
    // A zero-filled 1024-byte buffer that FreeModel deletes.
    char *spare = new (std::nothrow) char[1024]();
    if (!spare)
        return ReportStartupFailure("Out of memory for the spare buffer.");
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->pSpareBuffer = spare;
    ReleasePointerTostrToConnectInfo();

    ApplyStartSettingsPart2(settings);
    SetComInfoStartValues();
    SetEndAddress(settings);

    if (!commandLinePath.empty()) {
        // The length check above keeps this copy within FILE_NAME_WIDTH bytes.
        std::memcpy(glFileName, commandLinePath.c_str(), commandLinePath.size() + 1);
        ci = GetPointerTostrToConnectInfo();
        // A command-line file is opened offline with no job pending.
        ci->jobRequest = JobNone;
        ci->offlineMode = 1;
        ReleasePointerTostrToConnectInfo();
    }

    FillPortList();

    // The toolbar may be 0, and later code checks for that.
    gToolbar = InstallToolBar(panel1);
    if (gToolbar)
        Toolbar_Display(gToolbar);
    MakeTabControls();

    ApplyToolTips(settings);

    // A negative result aborts the start, and the code appears in the message.
    int rc = FM_CalcXYPanelPos(panel1, 5, 16);
    if (rc < 0)
        return ReportStartupFailure(
            ("The main window could not be sized to the screen (" + std::to_string(rc) + ").").c_str());
    MaximizePanel(panel1);

    PlaceEditBox(panel2);
    LayoutMainPanel(panel1);
    RestoreSecureMainPanel(panel1, 0);

    OpenComLog();

    // The timer is created after the log opens, so its creation is logged.
    timerID = NewAsyncTimer(SequencerInterval, -1, 1, MyTimer, nullptr);
    if (timerID <= 0)
        return ReportStartupFailure("The sequencer timer could not be started.");
    Log("Create AsyncTimer: \"MyTimer\"\n");

    // A zero-filled 20-byte buffer that FreeModel deletes.
    char *ozcName = new (std::nothrow) char[20]();
    if (!ozcName)
        return ReportStartupFailure("Out of memory for the configuration file name.");
    ci = GetPointerTostrToConnectInfo();
    ci->pOzcName = ozcName;
    ReleasePointerTostrToConnectInfo();
    DisplayPanel(panel1);

    // A refused path is reported only once the window shows.
    if (!refusedPath.empty())
        MessagePopup(kPathTooLongTitle, PathTooLongText(refusedPath.c_str(), FILE_NAME_WIDTH).c_str());
    // With a path, Reload is undimmed, its toolbar item activated and the file reloaded. The
    // search state becomes Off, so no search thread is scheduled below.
    if (!commandLinePath.empty()) {
        SetMenuBarAttribute(mBarHandle, MENU_FILE_RELOAD, ATTR_DIMMED, 0);
        int index = -1;
        if (gToolbar && Toolbar_GetIndexFromDescription(gToolbar, "Reload File", &index) >= 0)
            Toolbar_ActivateItem(gToolbar, index);
        ReloadFile(mBarHandle, MENU_FILE_RELOAD, nullptr, panel1);
        SetwSrcComThrdState(SearchThreadOff);
    }

    InstallMainPanelMsgCallbacks(panel1);

    SetCtrlAttribute(panel1, PANEL1_INDICATOR_TIMER, ATTR_ENABLED, 1);

    // The state becomes Running only when scheduling succeeded, and RequestProgramEnd relies on
    // that to decide whether to wait.
    if (GetwSrcComThrdState() != SearchThreadOff) {
        if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, SearchForPermanentConnection,
                                          nullptr, &wThrdIdSrchCon) == 0) {
            SetwSrcComThrdState(SearchThreadRunning);
            Log("THREAD: \"SearchForPermanentConnection\" created\n");
        }
    }

    RunUserInterface();
    // Shutdown's 0 becomes the program's result.
    return Shutdown();
}

// ---- callbacks ---------------------------------------------------------------------

namespace {

void ToggleDigitColumn()
{
    // The flag flips first, and the control shows the new value even when the disconnect fails.
    tabletoogle = static_cast<char>(!tabletoogle);
    // The columns are redesigned only when the disconnect returned 0, then the connection is
    // restored with 0.
    if (DisconnectConnectDeviceFromActiveConnection(1) == 0) {
        ClearMainListControlls();
        DesignTabPar(tabletoogle);
        DesignTabMess(tabletoogle);
        DisconnectConnectDeviceFromActiveConnection(0);
        ComInfo *info = GetPointerTostrCOMInfo();
        // The list is marked changed only when it was ready and no scan runs.
        if (info->listState == DevListReady && info->scanRunning == 0)
            info->listState = DevListChanged;
        ReleasePointerTostrCOMInfo();
    }
    SetCtrlVal(panelEnvmnt, ENV_DIGITS, tabletoogle != 0);
}

}  // namespace

int Panel_1(int /*panel*/, int event, void * /*callbackData*/, int /*eventData1*/, int eventData2)
{
    switch (event) {
    case EVENT_KEYPRESS: {
        const int modifiers = GetKeyPressEventModifiers(eventData2);
        const int character = GetKeyPressEventCharacter(eventData2);
        // Menu key plus Shift with A, in either case.
        if (modifiers == (VAL_MENUKEY_MODIFIER | VAL_SHIFT_MODIFIER) &&
            (character == 'A' || character == 'a'))
            ToggleDigitColumn();
        break;
    }
    case EVENT_CLOSE:
    case EVENT_END_TASK:
        // Both close and end task go through the repeat guard of RequestProgramEnd.
        RequestProgramEnd("Panel_1");
        break;
    case EVENT_PANEL_SIZE:
        // The tree columns are designed only once, on the first resize.
        if (s_firstResize) {
            s_firstResize = 0;
            DesignTabPar(tabletoogle);
            DesignTabMess(tabletoogle);
        }
        SetMenuBarAttribute(mBarHandle, MENU_FILE, 1010, 11);
        // the tab controls follow the window; their pages' size callbacks
        // then fit the trees
        LayoutMainPanel(panel1);
        break;
    default:
        break;
    }
    return 0;
}

void QuitProgram(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
    RequestProgramEnd("QuitProgram");
}

int ProgramEndRequested(void)
{
    // Lets other modules check whether the shutdown has begun.
    return s_programEndRequested;
}

int ResetStatistic(int /*panel*/, int /*control*/, int event, void * /*callbackData*/,
                   int /*eventData1*/, int /*eventData2*/)
{
    if (event == EVENT_COMMIT) {
        // All eight statistic counters go back to 0 on a commit.
        error_ReadHeader = 0;
        error_Checksum = 0;
        error_Minus_5 = 0;
        error_Less_6 = 0;
        out_OK = 0;
        read_Error = 0;
        write_Error = 0;
        lost_Connect = 0;
    }
    return 0;
}
