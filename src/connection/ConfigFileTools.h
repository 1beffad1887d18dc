#pragma once
// The device list and the device names: keeps the found-device lines of the
// scan's list, sorted by port and bus address; reads port, bus address,
// device number and software id out of a line; names a device from the
// newest configuration file of its device number and software id; and
// keeps the connection target of every device-menu entry.
//
// Device-menu labels:
//   Pump (FW:3 COM:4)              named single device
//   Pump (FW:3 COM:4 [ADR:7])      named bus device
//   ?ID:1234? (FW:3 COM:4)         no (readable) configuration file
#include <cstdio>
#include <string>
#include <vector>

// Size of a device-menu label buffer (at most 127 characters).
constexpr int DeviceLabelSize = 128;
// Longest device name taken from a configuration file.
constexpr int DeviceNameMaxLength = 49;
// Size of a configuration file name buffer: DDDDFFFFNN.ozc and the zero.
constexpr int ConfigFileNameSize = 15;
// Longest line FindConfigParameters reads; longer lines are cut.
constexpr int ConfigLineMaxLength = 4095;
// Bus address of a single device (no bus).
constexpr int DeviceNoBus = 255;

// Keeps the lines holding "DEVICE:[" (each with its CR LF; a last piece
// without CR LF is dropped), sorted with compar, and writes them back into
// the text. Returns the number of lines kept.
int SortValidConnections(char *devList);

// Sort order of two device lines (zero-terminated texts): the number after
// the first "COM", then the number after the first "ADR:[" (a line without
// it keeps its port number as second key). -1, 0 or 1.
int compar(const void *line1, const void *line2);

// Port and bus address of a device line or a menu label (case-insensitive):
// the port after "COM:" (label) or "COM" (line); the bus address 255 for
// "ADR:NO_BUS", else after "ADR:[" (line) or "[ADR:" (label), else 255.
// 0, or -1 when the port (or a bus address that is named) cannot be read;
// the outputs are then untouched.
int GetConnectInformation(const char *text, int *port, int *busAddress);

// Device number after "DEVICE:[" and software id after "FW:[" of a device
// line. 0, or -1 when either cannot be read (outputs untouched).
int GetConnectInfoDeviceAndFirmware(const char *line, int *deviceNumber, int *softwareId);

// The device-menu label of a device line into label (DeviceLabelSize
// characters): 0 named from its configuration file; -2 no configuration
// file, -1 a file that has no readable name (both give the "?ID:" label);
// -1 with the label untouched when the line cannot be parsed or the
// configuration directory is empty.
int GetDeviceName(const char *line, char *label);

// The newest configuration file of the device in dir: 0 with its name in
// fileName (ConfigFileNameSize characters); -1 when there is none
// (fileName then holds the name of revision 00, or is empty when the
// numbers cannot name a file).
int GetConfigWithHighestIndex(char *fileName, const char *dir, int deviceNumber, int softwareId);

// The configuration directory (registry "Configuration_Path", else the
// working directory). Without a buffer *size becomes its length + 1; with
// one, *size is the buffer's size and the directory is copied, cut to fit.
// Returns 0.
int GetConfigFilePath(char *buffer, unsigned *size);

// DDDDFFFFNN.ozc into buffer (ConfigFileNameSize characters). 0; -1
// without a buffer or when device number or software id lie outside
// 0..9999 or the index outside 0..99 (buffer emptied).
int BuildConfigFileName(char *buffer, int deviceNumber, int softwareId, int index);

// Occurrences of pattern in text, letter case ignored, overlapping ones
// counted; 0 for an empty pattern.
int CountPattern(const char *text, const char *pattern);

// Doubles every backslash of path in place. On entry *size is the buffer's
// size; on return the new length + 1. 0, or -1 when the result would not
// fit (path unchanged, *size the size needed).
int AddAddiotonalBackslashesToPath(char *path, unsigned *size);

// The section of an open text file whose first line contains label
// (letter case ignored): that line and every following one, each with CR
// LF, up to and including the first empty line. The file is rewound first.
// Without a buffer *size becomes the text's length + 1; with one, *size is
// the buffer's size on entry and the text is copied. 0; -1 when the label
// is missing, the file ends before the empty line, or the text does not
// fit the buffer.
int FindConfigParameters(const char *label, char *buffer, FILE *file, unsigned *size);

// ---- the device menu's entries -----------------------------------------------

// One device-menu entry: what is shown and where it connects. The target
// is kept beside the label, never parsed back out of it, so that a device
// name cannot change where the link goes.
struct DeviceMenuEntry {
    char label[DeviceLabelSize];
    int port;
    int busAddress;   // DeviceNoBus = single device
    int deviceNumber;
    int softwareId;
    int named;        // 1 = the label carries the name from a configuration file
};

// The entry of one device line: 0, or -1 when the line cannot be parsed
// (entry untouched).
int MakeDeviceMenuEntry(const char *line, DeviceMenuEntry *entry);

// Sorts and filters devList in place (SortValidConnections) and makes one
// entry per device line, in that order; a line that cannot be parsed is
// left out. Returns the number of device lines.
int BuildDeviceMenuEntries(char *devList, std::vector<DeviceMenuEntry> *entries);

// The targets behind the items of the device menu, by menu item id. The
// menu builder clears them when it empties the menu and adds one per item
// it appends; the automatic connection and the item callback look them up.
// Any thread.
void ClearDeviceMenuEntries(void);
int AddDeviceMenuEntry(int menuItemId, const DeviceMenuEntry *entry);
// 0 with the entry of the item, -1 when the item is none of them.
int FindDeviceMenuEntry(int menuItemId, DeviceMenuEntry *entry);
