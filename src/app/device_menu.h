#pragma once
// The indicator timer of the main window and the device menu: link state on
// the Connect button and menu item, the found-device count on the Devices
// button, the blinking search button and the scan progress dialog, the
// user-interface half of the rescan hand-shake with the search thread, the
// device submenu with its automatic connection, the Search command and the
// Cancel button. Everything here runs on the user-interface thread.

// Cancel button of the main panel (drops the link or connection attempt).
constexpr int PANEL1_CANCEL_SCAN = 16;
// Line of the main panel that shows the port notices whole (the tree's
// status cell has room for the start of them only).
constexpr int PANEL1_PORT_NOTICE = 17;

// Root item images of the parameter tree that the timer mirrors.
constexpr int RootImageOffline = 6;
constexpr int RootImageConnected = 8;

// Title and label of the scan progress dialog.
constexpr const char *ScanProgressTitle = "Scan COM-Ports";
constexpr const char *ScanProgressLabel = "Percent Scanned";

// Binds the indicator timer, the Search menu item and the Cancel button of
// the main panel and its menu bar, and makes the Cancel button. Returns 0,
// or the first failing status.
int InstallDeviceMenu(int panel, int menuBar);

// Places the Cancel button at the right end of the tree tab's header row
// (top tabTop, right edge tabRight) and the notice line across the band
// between the frame's top edge and the tabs.
void PlaceScanControls(int panel, int frameTop, int tabTop, int tabRight, int width);

// The timer control's callback; acts on EVENT_TIMER_TICK. Returns 0.
int Toolbar_Indicator_Timer(int panel, int control, int event, void *callbackData,
                            int eventData1, int eventData2);

// Sorts and filters devList (the scan's device-list text, a copy) in place
// and rebuilds the device submenu, one item per device line. Returns 0.
int FillMenuDeviceEntries(char *devList);

// Device submenu item: connects to the device the item stands for.
void ChooseConectedDevice(int menuBar, int menuItem, void *callbackData, int panel);

// The Search command: asks the search thread for a rescan, or starts it when
// it was never started.
void SearchOnComForDevices(int menuBar, int menuItem, void *callbackData, int panel);

// The Cancel button: on commit the link worker drops the link or the
// connection attempt (abort, link-up and offline marks). Returns 0.
int CancelScan(int panel, int control, int event, void *callbackData, int eventData1,
               int eventData2);

// Timer state, for tests: the blink counter, the open scan progress dialog
// (0 none), and a reset to the start values.
unsigned GetSearchBlinkCount(void);
int GetScanProgressDialog(void);
void ResetIndicatorTimerState(void);
