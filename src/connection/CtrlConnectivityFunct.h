#pragma once
// The search record: what the device search shares with the rest of the
// program. It lives in the thread-safe variable strCOMInfo
// (connection/threadsafe_vars.h); every access goes through
// GetPointerTostrCOMInfo / ReleasePointerTostrCOMInfo.
#include <cstdint>

struct ComInfo {
    int32_t endAddress;       // highest RS-485 bus address of the bus pass
    int32_t usedPort;         // port of the live serial link, -1 none
    int32_t usedBusAddress;   // bus address of the live link, 255 none
    int32_t usedDeviceId;     // device number of the live link
    int32_t usedPortTextSize; // size of pUsedPortText
    char *pUsedPortText;      // "COM" + usedPort (also "COM-1")
    char *pInclComPorts;      // include list of ports to scan; owned by the record
    int32_t endRequest;       // 1 = program end requested
    int32_t scanRunning;      // 1 while a scan runs its port threads
    int32_t searchThreadDone; // 1 = the search thread reached its end state
    int32_t listState;        // device-list hand-shake, DevList* below
    int32_t scanTotal;        // progress of the running scan
    int32_t scanDone;
    int32_t showScanProgress; // 1 = show the progress dialog for the next scan
    int32_t progDialogEnabled;
    int32_t checkInterval;    // rescan period in seconds, 0 = none
};

// Size of the pUsedPortText buffer that start-up allocates.
constexpr int UsedPortTextSize = 256;

// listState values.
constexpr int DevListChanged = 0;    // rebuild the device menu
constexpr int DevListReady = 1;      // nothing pending
constexpr int DevListRescan = 2;     // re-list the ports first
constexpr int DevListPortsReady = 3; // include list rebuilt: scan again

// Search-thread states of wSrcComThrdState.
constexpr int SearchThreadIdle = 0;
constexpr int SearchThreadOff = 1;     // a parameter file was named on the command line
constexpr int SearchThreadRunning = 2;
constexpr int SearchThreadEnd = 3;

// Publishes the live link (or -1, 255, 0 when it drops) and rewrites
// pUsedPortText as "COM" + port. Returns 0.
int SetUsedInfo(int port, int busAddress, int deviceId);

int SetUsedComPort(int port);
int SetUsedRS485Adr(int busAddress);
int GetUsedComPort(void);
int GetUsedRS485Adr(void);
int GetUsedDeviceID(void);

// Whether a scan runs and no end is requested (both read in one section):
// what the link's port waits for.
bool ScanBlocks(void);

// Returns when no scan runs or the program's end is requested; polls every
// 10 ms and processes the thread's events meanwhile. Returns 0.
int BlockWhen_bThreadsRun(void);
