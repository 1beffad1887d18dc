#pragma once
// Handles of the main window that other modules address.

// Main window.
extern int panel1;
// Parameter-tree panel.
extern int panel10;
// Fault-memory and online-value pages of tabCtrl.
extern int panel7;
extern int panel8;
// Menu bar of the online tree's popup menu.
extern int menu8;
// Tab control of the main window with the online and fault pages.
extern int tabCtrl;

// Tree control of the parameter-tree panel.
constexpr int PANEL10_TREE = 2;
// Tree controls of the fault and online pages.
constexpr int PANEL7_TREE = 2;
constexpr int PANEL8_TREE = 2;

// 1: the trees show the "Digit:" column.
extern char tabletoogle;

// ---- main module: start-up, shutdown and the main panel ---------------------
// Panels and menu bars made at start-up (see LoadPanel).
extern int panel2;           // parameter edit box
extern int panel3;           // parameter-file text
extern int panel5;           // password dialog
extern int panel11;          // options dialog
extern int panelEnvmnt;      // options page: environment
extern int panelRS485Prop;   // options page: RS-485
extern int panelComList;     // options page: port list
extern int panelPath;        // options page: paths
extern int panelDevList;     // Ethernet device list
extern int cmp_panel;        // compare window
extern int prog_panel;       // compare progress
extern int mBarHandle;       // main menu bar
extern int tabCtrl_Tree;     // main window tab control with the parameter tree page
extern int tabCtrlPropertys; // options dialog tab control with the four pages
extern int g_passwordICtrlID;
// Name of the panel file the resource numbers refer to.
extern const char *uirFile;
// Version of the configuration-file pack, "xx" when unknown.
extern char ozcPack[16];
// Thread-pool id of the search thread, 0 when none.
extern int wThrdIdSrchCon;
// The sequencer's asynchronous timer, 0 when none.
extern int timerID;

// Resource numbers of the panels and menu bars.
enum {
    RES_PANEL_COMLIST = 1, RES_PANEL_COMPARE = 2, RES_PANEL_ENVIRONMENT = 3, RES_PANEL_MAIN = 4,
    RES_PANEL_TREE = 5, RES_PANEL_OPTIONS = 6, RES_PANEL_EDIT = 7, RES_PANEL_FILETEXT = 8,
    RES_PANEL_PASSWORD = 10, RES_PANEL_FAULT = 11, RES_PANEL_ONLINE = 12, RES_PANEL_DEVLIST = 13,
    RES_PANEL_PATH = 14, RES_PANEL_PROGRESS = 15, RES_PANEL_RS485 = 16,
    RES_MENUBAR_MAIN = 1, RES_MENUBAR_ONLINE = 2,
};

// Controls of the main panel.
enum {
    PANEL1_CANVAS_VALUES = 2,   // becomes tabCtrl
    PANEL1_FRAME = 3,
    PANEL1_CANVAS_TREE = 4,     // becomes tabCtrl_Tree
    PANEL1_INDICATOR_TIMER = 5,
    PANEL1_PIC_CONNECT = 6, PANEL1_PIC_DISCONNECT = 7, PANEL1_PIC_OPEN = 8, PANEL1_PIC_SAVE = 9,
    PANEL1_PIC_RELOAD = 10, PANEL1_PIC_WRITE = 11, PANEL1_PIC_SEARCH = 12,
    PANEL1_PIC_SEARCH_ACTIVE = 13, PANEL1_PIC_SCAN = 14, PANEL1_PIC_PRINT = 15,
};
// Controls of the options dialog and its pages.
enum {
    PANEL11_CANVAS = 4,           // becomes tabCtrlPropertys
    PANEL11_OK = 2, PANEL11_CANCEL = 3,
    PANEL11_CONFIG_NAME = 5,      // configuration file in use, hidden until asked for
    ENV_DIGITS = 2, ENV_PROG_DIALOG = 3, ENV_TOOLTIPS = 4, ENV_CHECK_INTERVAL = 7,
    RS485_ECHO = 3, RS485_PORT_RING = 4, RS485_END_ADDRESS = 5,
    COMLIST_LIST = 3, COMLIST_BLUETOOTH = 4, COMLIST_ALL = 5,
    PATH_PARA_BUTTON = 2, PATH_PARA_DIR = 3, PATH_CONF_BUTTON = 7, PATH_CONF_DIR = 8,
    PASSWORD_FIELD = 2,
};
// Menus and items of the main menu bar.
enum {
    MENU_FILE = 1, MENU_DEVICE = 2, MENU_COMPARE = 13, MENU_OPTIONS = 15, MENU_HELP = 18,
    MENU_FILE_OPEN = 3, MENU_FILE_QUIT = 4, MENU_FILE_SAVE = 5, MENU_FILE_RELOAD = 6,
    MENU_FILE_SAVE_AS = 7, MENU_FILE_PRINT = 12, MENU_FILE_INFO = 21,
    MENU_DEVICE_CONNECT = 8, MENU_DEVICE_WRITE = 9, MENU_DEVICE_SEARCH = 10,
    MENU_DEVICE_WRITE_PARAMETER = 14, MENU_DEVICE_DEVICES = 25, MENU_DEVICE_DEVICES_SUB = 26,
    MENU_COMPARE_FILE = 11,
    MENU_OPTIONS_OPTIONS = 16, MENU_OPTIONS_PASSWORD = 17, MENU_OPTIONS_AUTO_WRITE = 23,
    MENU_HELP_HELP = 19, MENU_HELP_ABOUT = 20,
};

// Program entry: the start-up, the event loop and the shutdown. The
// arguments after the program name are the command line. 0 after a normal
// end, -1 when the start-up failed (the reason has been shown).
int WinMain(int argc, char **argv);

// Main panel callback: close and end task end the program, Ctrl+Shift+A
// toggles the digit column, a resize sets the menu font (and the tree
// columns the first time). Returns 0.
int Panel_1(int panel, int event, void *callbackData, int eventData1, int eventData2);
// The Quit menu command.
void QuitProgram(int menuBar, int menuItem, void *callbackData, int panel);
// 1 from the moment a close, end task or Quit asks for the end: no
// connection starts any more.
int ProgramEndRequested(void);
// Zeroes the communication counters on commit. Returns 0.
int ResetStatistic(int panel, int control, int event, void *callbackData, int eventData1,
                   int eventData2);

// Makes the panel or menu bar of a resource number (panel 0 parent for a
// top-level one). A panel handle, a menu bar handle, or -1 for an unknown
// number.
int LoadPanel(int parentPanel, const char *fileName, int resourceId);
int LoadMenuBar(int panel, const char *fileName, int resourceId);

// Says why the start-up failed: on stderr and in a message box. Returns -1.
int ReportStartupFailure(const char *reason);

// ---- sequencer (fenmora_sequencer.cpp) ---------------------------------------

// Sequencer steps (timerStep of the connection record). The link worker adds
// one after a completed job, sets StepOffline after a failed one and
// StepConnected when a connection is confirmed.
enum {
    StepOffline = 0,
    StepConnected = 1,
    StepReadIdentity = 2,
    StepIdentify = 3,
    StepPrepareRead = 4,
    StepReadAll = 5,
    StepReadAllProgress = 6,
    StepShowParameters = 7,
    StepCyclic = 8,
    StepCyclicWait = 9,
    StepCyclicCopy = 10,
    StepWriteIdentity = 11,
    StepWriteIdentityWait = 12,
    StepWriteCheck = 13,
    StepWriteAll = 14,
    StepWriteAllProgress = 15,
    StepWriteDone = 16,
    StepSingleWrite = 17,
    StepSingleWriteWait = 18,
    StepSingleReadBack = 19,
    StepSingleReadBackWait = 20,
    StepSingleRefresh = 21,
    StepKeepAlive = 22,
    StepKeepAliveWait = 23,
    StepKeepAliveNext = 24,
    StepServiceAll = 25,
    StepServiceAllProgress = 26,
    StepServiceAllDump = 27,
    StepServiceKept = 28,
    StepServiceKeptProgress = 29,
    StepServiceKeptDump = 30,
};

// Kind of the list in transfer (listKind), set when the sequencer hands a
// list over; a record only, nothing decides on it.
enum {
    ListFaultOnce = 1,   // fault values, read once after a worker start
    ListOnline = 2,      // online values, cyclic
    ListFault = 3,       // fault values, cyclic
    ListIdentity = 4,    // ptrHeader
    ListParameters = 5,  // pParalist
};

// Period of the sequencer timer in seconds.
constexpr double SequencerInterval = 0.1;

// The sequencer: callback of the asynchronous timer timerID. Acts on
// EVENT_TIMER_TICK only; returns 0.
int MyTimer(int reserved, int timerId, int event, void *callbackData, int eventData1,
            int eventData2);

// 1 from the sequencer's configuration load after an identification until
// the whole list read is shown: the read/write list meanwhile holds only
// part of the device's values (also after the read broke off), while the
// tree still shows the set before. A parameter file loaded ends it.
int ParameterListBeingRead(void);
void ParameterListLoaded(void);

// Widest service-dump line: number, "_", value (up to 11 characters each
// for a 32-bit integer) and the line feed. Lines are never cut.
constexpr unsigned ServiceLineWidth = 24;
// Characters the service text buffer (pDumpText) must hold for a list of
// that many entries, the terminating zero included.
unsigned long ServiceDumpSize(int entries);
