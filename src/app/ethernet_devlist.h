#pragma once
// The Ethernet device list panel (panelDevList): the devices reachable over
// the Ethernet link, one row per device (address text, 32-bit address as
// value, label in column 1), saved to "device_ip.xml" by Close.
//
// File layout (CR LF line ends, UTF-8, "<", ">" and "&" of labels as
// markup entities; the reader in connection/fileread_devLst.h reads it
// back):
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   (empty line)
//   <Device>
//   per row i: TAB <Device_i> / TAB TAB <IP_ADDRESS> a.b.c.d </IP_ADDRESS> /
//              TAB TAB <Label> label </Label> / TAB </Device_i> / (empty line)
//   </Device>            (no line end)

#include "connection/fileread_devLst.h"   // DEVLIST_TREE

// Controls of the panel.
enum {
    DEVLIST_ADD = 2,
    DEVLIST_REMOVE = 3,
    DEVLIST_OCTET2 = 4,
    DEVLIST_OCTET3 = 5,
    DEVLIST_UP = 6,
    DEVLIST_DOWN = 7,
    DEVLIST_CLOSE = 8,
    DEVLIST_CANCEL = 9,
    DEVLIST_OCTET1 = 10,   // first (highest) octet of the address
    DEVLIST_OCTET4 = 11,
    DEVLIST_LABEL = 12,
};

// Width and height the panel is held at.
constexpr int DevListPanelWidth = 400;
constexpr int DevListPanelHeight = 300;
// Longest label the label field takes; a row's file line stays within the
// list reader's line width.
constexpr int DevListLabelLength = 200;
// The file Close writes into the working directory.
constexpr const char *DevListFileName = "device_ip.xml";

// Builds the panel as a child of parent, hidden. The panel, or a negative
// user-interface error.
int NewDevListPanel(int parent);

// Writes the rows of the panel's device tree to fileName in the layout
// above (labels in ISO-8859-1, whole; "<", line ends and characters beyond
// ISO-8859-1 as markup, "&" escaped where markup follows), replacing the file
// through the safe writer. SafeWriteOk, or the writer's failure (an earlier
// file stays as it was).
int WriteIPDeviceList(int panel, const char *fileName);

// Control callbacks; each returns 0 and ignores the events not named.
// Add (commit): appends a row from the four octets and the label; nothing
// when the label is empty; empties the label field.
int Add_Device(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Remove (commit): deletes the selected row.
int Remove_Device(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Device tree (double click): fills the octets and the label from the
// selected row; the row stays.
int Device_Tree(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Up, Down (commit): move the selected row one place, not past the ends.
int DeviceTreeUp(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int DeviceTreeDown(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Close (commit): saves the list, refreshes the toolbar's "Device" ring on
// an Ethernet link, hides the panel.
int Dev_Cancel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Cancel (commit): hides the panel; the file is not touched.
int Cancel_IP_input(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// The toolbar's "Device" ring (commit): connects to the device of the
// chosen label with the sequencer held.
int ETHERNET_Device_Callback(int panel, int control, int event, void *callbackData, int eventData1,
                             int eventData2);
// Panel callback: a resize sets the panel back to its fixed size.
int Panel_Device_List(int panel, int event, void *callbackData, int eventData1, int eventData2);
// Spare callbacks of the panel; they do nothing.
int IP_String(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int DestPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TestDeviceCallback(int panel, int control, int event, void *callbackData, int eventData1,
                       int eventData2);
