#pragma once
// The serial-port list: the ports of the system's serial-port map in the
// options dialog's check list and RS-485 port ring, the stored exclusions,
// and the include list of ports that the device search visits.
//
// Everything here runs on the user-interface thread and locks nothing; the
// callers hand the include list to the search record under its lock.
#include <cstdint>
#include <string>
#include <vector>

// The serial-port map under HKEY_LOCAL_MACHINE: one text value per port,
// named "\Device\" + the kernel name, holding "COM" + the port number.
constexpr const char *SerialCommKeyPath = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// List label colours: Bluetooth ports, and ports that the map lacks.
constexpr int BluetoothPortColour = 0x3399CC;
constexpr const char *AbsentPortColourEscape = "\033fgC0C0C0";
constexpr const char *BluetoothPortSuffix = " (BT)";

// One value of the serial-port map.
struct RegComEntry {
    std::string valueName;   // the value's name
    std::string portName;    // its data, "COM" + number; empty when it was not read
    uint32_t portNumber = 0; // the first decimal number in portName
    int portValid = 0;       // 1 = ordinary port, 0 = Bluetooth port (or not read)
};

// The whole map, one entry per value. The enumeration buffers are sized from
// the map's longest value name and longest data, plus one.
struct RegComList {
    unsigned count = 0;
    std::vector<RegComEntry> entries;
    unsigned nameBufferSize = 1;
    unsigned dataBufferSize = 1;
};

// The ports of the map for the RS-485 port ring.
struct SerCommList {
    std::string keyPath = SerialCommKeyPath;
    unsigned count = 0;
    unsigned maxNameLength = 0;
    unsigned maxDataLength = 0;
    std::vector<std::string> names;
    std::vector<std::string> ports;
};

// ---- the check list of ports to search ----------------------------------------

// Appends the map's ports that the list does not hold yet (by port number),
// sorted by port number: an ordinary port labelled with its name and
// checked, a Bluetooth port labelled "\033fg3399CC" + name + " (BT)" and
// unchecked; the item value is the port number. Items already there keep
// their place and mark. The Bluetooth check box is shown exactly when the
// map holds a Bluetooth port. An unreadable map changes nothing. Returns 0.
int ListComPorts(int panel, int listCtrl, int bluetoothCheckBox);

// Unchecks every item whose value is a port stored as excluded ("ExclCom_"
// values of the user's "ExclCom" key). Returns 0.
int SynchronizeListComPortsFromRegistry(int panel, int listCtrl);

// The include list: the port name of every checked item in list order, each
// followed by ';' ("COM1;COM3;"); a coloured label counts with its plain
// port name. nullptr when no item is checked. The caller owns the text and
// releases it with free().
char *BuildInclComString(int panel, int listCtrl);

// Unchecks the items labelled with a name of the ';'-list; a listed port that
// the list lacks is appended in grey (value = the number after "COM").
// Returns 0.
int UncheckItemsInListbox(int panel, int listCtrl, const char *names);

// ---- the RS-485 port ring ---------------------------------------------------

// Refills the ring with the map's ordinary ports, sorted by number, label
// "COM" + n, value n. A ring whose first item was "AUTO" keeps an "AUTO" item
// (value 0) in front; otherwise the items are checked. Returns 0.
int ComCheckInRegistry_LoadRing(int panel, int ringCtrl);
// The same filling.
int ComCheckInRegistry_LoadStrComArray(int panel, int ctrl);

// Deletes from the ring, for each name of the ';'-list, the first item
// labelled exactly so. Returns 0.
int ActComPortRingControl(int panel, int ringCtrl, const char *names);

// Selects the first item labelled exactly text, or item 0 when none is.
// Returns 0.
int CheckAndSetItemInRingControl(int panel, int ringCtrl, const char *text);

// ---- sorting ------------------------------------------------------------------

// Sorts port names by the number after "COM" (bubble sort, equal numbers
// keep their order); a pass ends at the first text that does not begin with
// "COM" in any letter case. -1 for fewer than two texts, else 0.
int SortStringArray(std::string *texts, int count);

// Ascending bubble sort. -1 for fewer than two values, else 0.
int SortIntegerArray(int *values, int count);

// ---- reading the map ----------------------------------------------------------

// Value count, longest value name and longest data of the map (one retry).
// The registry status.
int GetNumberOfStringCOMEntries(unsigned *valueCount, unsigned *maxNameLength,
                                unsigned *maxDataLength);

// Reads the values into list->entries (each up to three tries), marking each
// read one valid with the first number of its data. 0; -1 when a port name
// holds no number, or the registry error of a value that failed three times;
// either ends the reading and leaves the later entries empty.
int BuildRegComStrc(RegComList *list);

// Mode 1 marks the entries whose value name contains "BthModem" as
// Bluetooth ports (portValid 0); other modes change nothing. Returns 0.
int FilterAndSetComValidity(RegComList *list, int mode);

// -1, 0 or 1 by portNumber, ascending (sort order of the check list).
int CompareComEntryList(const RegComEntry &a, const RegComEntry &b);

// Ring filler: counts the ordinary ports of the map into list->count (0 when
// the enumeration broke off) and sets the longest lengths. Registry status.
int NumberOfSerComs(SerCommList *list);

// Ring filler: copies name and data of at most list->count ordinary ports
// whose data holds "COM" into names and ports (resized to count; slots not
// filled stay empty). Registry status.
int EnumAndCheckRegEntries(SerCommList *list);

// Joins the map's port names, each followed by ';'. *size becomes the
// text's length plus one. With a buffer, *size on entry is its capacity and
// the text is copied when it fits (-1 and nothing copied when not). Returns
// the number of ports, 0 when the map cannot be read.
int BuildRegComString(char *buffer, unsigned *size);
