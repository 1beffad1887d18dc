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

// Widest service-dump line: number, "_", value (up to 11 characters each
// for a 32-bit integer) and the line feed. Lines are never cut.
constexpr unsigned ServiceLineWidth = 24;
// Characters the service text buffer (pDumpText) must hold for a list of
// that many entries, the terminating zero included.
unsigned long ServiceDumpSize(int entries);
