#pragma once
// The background device search, the automatic connection to the device used
// last, and the disconnect / reconnect request of the main window.
//
// Rescan hand-shake through ComInfo.listState (with the indicator timer):
//   search thread  DevListReady -> DevListRescan     check interval elapsed
//   indicator      DevListRescan -> DevListPortsReady include list rebuilt
//                  (or -> DevListReady when no port is included)
//   search thread  DevListPortsReady -> DevListReady, scans again
//   search thread  -> DevListChanged                 the device lines changed
//   indicator      DevListChanged -> DevListReady, rebuilds the device menu
//                  and, without a serial link worker, ConnectionNewStart

// Steps of the search thread (s_searchState).
enum {
    SearchScan = 0,
    SearchWait = 1,
    SearchEnd = 3,
    SearchDone = 4,
};

// Length of one waiting step; the check interval counts in whole steps.
constexpr double SearchWaitStep = 5.0;
// Extra wait after a scan that found no device.
constexpr double SearchRetryWait = 2.0;

// The search thread's current step.
int GetSearchState(void);

// Thread function of the search, scheduled in the default thread pool (its
// id in wThrdIdSrchCon). Scans, publishes a changed device list, asks for a
// rescan every checkInterval seconds (0 = never), and on the end request
// sets searchThreadDone once no scan runs; returns 0 once wSrcComThrdState
// is SearchThreadEnd. Before a scan without devices is repeated, a change
// of the machine's ports has the include list rebuilt through the rescan
// hand-shake, so that an adapter plugged in later is scanned.
int SearchForPermanentConnection(void *unused);

// Connects to the device-menu entry of the last connection ("LastPort",
// "LastAddress"), else to the first entry: sets nextPort and nextBusAddress,
// starts SwitchToRS232 (bus address 255) or SwitchToRS485 and stores the
// choice. Without a usable entry it warns and starts no link. 0 when a link
// was started, -1 when not. User-interface thread.
int ConnectionNewStart(void);

struct DeviceMenuEntry;
// Links to a device of the device menu: nextPort and nextBusAddress (255
// for a single device) := the entry's, SwitchToRS232 or SwitchToRS485, and
// the choice stored as the last connection. User-interface thread.
void LinkToListedDevice(const DeviceMenuEntry &entry);

// The last connection, 2 tries per value. 0 with both outputs set, else the
// registry error of the failing read (outputs untouched).
int ReadActualConnectionFromRegistry(int *port, int *busAddress);
// 0, or the registry error of the failing write (a failed "LastPort" leaves
// "LastAddress" unwritten).
int WriteActualConnectionToRegistry(int port, int busAddress);

// Mode 1 drops the link (the sequencer timer stays off), mode 0 asks for a
// connection again. 0 disconnected; 1 reconnect requested; -1 mode 1 while
// the link is not up; -3 mode 0 while it is up; -2 no serial link worker,
// or another mode. User-interface thread; waits processing events.
int DisconnectConnectDeviceFromActiveConnection(int mode);
