#pragma once
// The options dialog (panel11) with its four pages: environment, RS-485,
// the port list of the device search, and the paths (path_konfiguration.h).
//
// Some controls act the moment they change (echo, end address, port ring,
// the all-ports and Bluetooth boxes, the directory buttons), the rest on OK.
// The digit column, tool tips, echo, end address and "DEFAULT" are also
// written back by the shutdown from the controls and records.
#include <string>

#include "app/path_konfiguration.h"

// The dialog's fixed size.
constexpr int OptionsPanelHeight = 190;
constexpr int OptionsPanelWidth = 367;

// Builders of the dialog and its pages, made at start-up as children of
// parent, with their callbacks bound. The panel, or a negative
// user-interface error.
int NewOptionsPanel(int parent);
int NewEnvironmentPage(int parent);
int NewRs485Page(int parent);
int NewComListPage(int parent);

// The Options menu command: refills the controls that show stored values
// and shows the dialog (not modal).
void Program_Options(int menuBar, int menuItem, void *callbackData, int panel);

// Control callbacks; each acts on the event named and returns 0.
// OK (commit): stores the environment and port-list settings, re-lays the
// trees through a reconnect when a link is up, hides the dialog.
int Save_Options(int panel, int control, int event, void *callbackData, int eventData1,
                 int eventData2);
// Cancel (commit): re-syncs the port list with the stored exclusions, hides.
int Cancel_Options(int panel, int control, int event, void *callbackData, int eventData1,
                   int eventData2);
// Tab control (tab change): the RS-485 page shows its ring sorted.
int RS485Properties(int panel, int control, int event, void *callbackData, int eventData1,
                    int eventData2);
// Echo check box (commit): echoActive.
int EchoSuppression(int panel, int control, int event, void *callbackData, int eventData1,
                    int eventData2);
// RS-485 port ring (value changed): with an RS-485 link the worker is
// stopped and asked to connect again.
int PortRing(int panel, int control, int event, void *callbackData, int eventData1,
             int eventData2);
// End-address numeric (commit): endAddress and busAddressLimit (one more).
int End_Address(int panel, int control, int event, void *callbackData, int eventData1,
                int eventData2);
// All-ports check box (commit): checks or unchecks the whole list.
int CheckItemsInComPortList(int panel, int control, int event, void *callbackData,
                            int eventData1, int eventData2);
// Port list (commit): clears the all-ports check box.
int ListBoxEventOccured(int panel, int control, int event, void *callbackData, int eventData1,
                        int eventData2);
// Bluetooth check box (commit): once set, unchecks the "(BT)" ports.
int DesellectBluetoothComPorts(int panel, int control, int event, void *callbackData,
                               int eventData1, int eventData2);
// Right click: shows the name of the configuration file in use.
int GetKonfigfilename(int panel, int control, int event, void *callbackData, int eventData1,
                      int eventData2);

// Dialog panel callback: a resize puts the fixed size back. Returns 0.
int panel_11(int panel, int event, void *callbackData, int eventData1, int eventData2);

// Sorts a port ring by the number after "COM", keeping fixedLabel (when not
// null and the first item carries it exactly) in front with its value, and
// re-selects the port that was selected (else sets the value 0). Returns 0.
int SortPortRingAscend(int panel, int ring, const char *fixedLabel);

// ---- list and text helpers offered to other modules ---------------------------

// Writes the labels of the unchecked items, each from its "COM" on and
// followed by ';', as the text valueName under the local machine's keyPath;
// "ALL" when every item is checked. Returns 0.
int CheckExcludedComPorts(int panel, int listCtrl, int unused, const char *keyPath,
                          const char *valueName);
// Appends the checked "COM" items that the ring lacks, and deletes the ring
// items of the unchecked ones (labels compared exactly). Returns 0.
int ActPortRingFromListBox(int listPanel, int listCtrl, int ringPanel, int ringCtrl);
// Every cell of the tree takes the text size of the first column's heading.
// Returns 0.
int ResizeTableFont(int panel, int table);
// One item "COM" + digit (value the digit) per decimal digit of number, last
// digit first. 0; -1 for a number below 1.
int SetComList(int panel, int listCtrl, int number);
// Swaps the first occurrence of the port's digit in *order with its last
// digit. 0; -1 when the digit does not occur (or arguments are out of range).
int ChangeComPortOrder(int port, int *order);
// Removes the first occurrence of pattern, ignoring letter case, in place.
// Returns text.
char *RemoveFromString(char *text, const char *pattern);
// Index of the first element equal to key, or -1.
int SearchIndex(const int *values, int key, int count);
// Moves key to the front and, for more than two elements, sorts the rest
// ascending; nothing when key is at the front or missing. Returns 0.
int SortArray(int *values, int key, int count);
