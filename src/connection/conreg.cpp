/*
 * Reads the machine's serial port map (SerialCommKeyPath under HKEY_LOCAL_MACHINE) and fills the
 * port check list and the RS-485 port ring from it. Each key query is retried once, and each value
 * read takes up to two or three calls. For the check list, ListComPorts builds a RegComList, marks
 * BthModem entries as not valid, sorts by port number and inserts only numbers not yet listed;
 * SynchronizeListComPortsFromRegistry then unchecks stored exclusions. BuildInclComString turns
 * the checked labels into a ';'-list, and UncheckItemsInListbox applies such a list back. The ring
 * first counts ordinary ports (NumberOfSerComs), then fills their names and data
 * (EnumAndCheckRegEntries), sorts them and inserts them.
 */
#include "connection/conreg.h"

#include "platform/serial/portscan.h"

#include "app/settings.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The ring filler sets this attribute of a ring without "AUTO" to 0; what
// it governs is of no consequence here.
constexpr int RingFillerAttribute = 1263;

bool beginsWithCom(const std::string &text)
{
    return EqualsNoCase(std::string_view(text).substr(0, 3), "COM");
}

// The number after the first three characters ("COM12" gives 12).
long numberAfterCom(const std::string &text)
{
    // strtol stops at the first non-digit, so "COM12;" gives 12 and "COMX" gives 0.
    return text.size() > 3 ? std::strtol(text.c_str() + 3, nullptr, 10) : 0;
}

// The names of a ';'-list: as many as the text holds "COM" (any case), each
// the piece up to the next ';'; a last name without its ';' runs to the end.
std::vector<std::string> splitNames(const char *names)
{
    std::vector<std::string> out;
    if (names == nullptr)
        return out;
    std::string text = names;
    // The number of "COM" occurrences caps the number of names, so text without any "COM" yields
    // none. Example: "COM1;COM2;" counts 2 and gives COM1 and COM2; the empty piece after the last
    // ';' is not taken.
    size_t count = 0;
    for (size_t at = FindNoCase(text, "COM"); at != std::string::npos; at = FindNoCase(text, "COM", at + 3))
        ++count;
    size_t from = 0;
    while (out.size() < count && from < text.size()) {
        size_t end = text.find(';', from);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// The port name of a list label: without a leading colour escape and
// without the Bluetooth mark.
std::string plainPortName(const std::string &label)
{
    std::string name = label;
    const size_t escape = std::strlen(VAL_COLOR_ESCAPE);
    // The escape and the six characters after it are removed only when the label holds all of
    // them.
    if (name.compare(0, escape, VAL_COLOR_ESCAPE) == 0 && name.size() >= escape + 6)
        name.erase(0, escape + 6);
    const size_t suffix = std::strlen(BluetoothPortSuffix);
    if (name.size() >= suffix && name.compare(name.size() - suffix, suffix, BluetoothPortSuffix) == 0)
        name.erase(name.size() - suffix);
    return name;
}

int itemCount(int panel, int ctrl)
{
    int count = 0;
    // A list whose count cannot be read counts as empty.
    return GetNumListItems(panel, ctrl, &count) == 0 ? count : 0;
}

// The label of an item; false when it cannot be read.
bool labelAt(int panel, int ctrl, int index, std::string *label)
{
    int length = 0;
    // The label length excludes the terminator, so the buffer gets one more byte.
    if (GetLabelLengthFromIndex(panel, ctrl, index, &length) != 0 || length < 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (GetLabelFromIndex(panel, ctrl, index, buffer.data(), length + 1) != 0)
        return false;
    *label = buffer.data();
    return true;
}

int queryMap(unsigned *valueCount, unsigned *maxName, unsigned *maxData)
{
    // Asks for the value count and the longest name and data; the outputs that are not needed are
    // passed as null.
    return RegQueryInfoOnKey(HKEY_LOCAL_MACHINE, SerialCommKeyPath, nullptr, valueCount, nullptr, maxName,
                             maxData);
}

// One value of the map, in at most `calls` calls; data may be skipped.
int enumerateMapValue(unsigned index, unsigned maxName, unsigned maxData, int calls, std::string *name,
                      std::string *data)
{
    std::vector<char> nameBuffer(maxName + 1, '\0');
    std::vector<unsigned char> dataBuffer(maxData + 1, 0);
    int rc = 0;
    // The sizes are reset before each call because they are in-out values. When every call fails,
    // the error of the last call is returned.
    for (int call = 0; call < calls; ++call) {
        unsigned nameSize = maxName + 1;
        unsigned dataSize = maxData + 1;
        rc = RegEnumerateValue(HKEY_LOCAL_MACHINE, SerialCommKeyPath, index, nameBuffer.data(), &nameSize,
                               data ? dataBuffer.data() : nullptr, data ? &dataSize : nullptr, nullptr);
        if (rc == 0) {
            *name = std::string(nameBuffer.data(), std::min<size_t>(nameSize, maxName));
            if (data) {
                const char *text = reinterpret_cast<const char *>(dataBuffer.data());
                *data = std::string(text, strnlen(text, std::min<size_t>(dataSize, dataBuffer.size())));
            }
            return 0;
        }
    }
    return rc;
}

// An ordinary port of the ring filler: "Device\" but not "Device\BthModem".
bool ordinaryPortName(const std::string &name)
{
    return ContainsNoCase(name, "Device\\") && !ContainsNoCase(name, "Device\\BthModem");
}

int loadRing(int panel, int ringCtrl)
{
    SerCommList list;
    NumberOfSerComs(&list);
    // NumberOfSerComs fixes count; both vectors are then sized to it before they are filled.
    list.names.assign(list.count, std::string());
    list.ports.assign(list.count, std::string());
    EnumAndCheckRegEntries(&list);
    // The port texts are ordered by their COM number (see SortStringArray).
    SortStringArray(list.ports.data(), static_cast<int>(list.ports.size()));

    std::string first;
    // The first label is read before ClearListCtrl removes it, so that a leading "AUTO" item can
    // be put back after the refill.
    bool hadFirst = itemCount(panel, ringCtrl) > 0 && labelAt(panel, ringCtrl, 0, &first);
    ClearListCtrl(panel, ringCtrl);
    bool autoItem = hadFirst && first == "AUTO";
    if (autoItem)
        InsertListItem(panel, ringCtrl, 0, "AUTO", 0);

    for (size_t i = 0; i < list.ports.size(); ++i) {
        // Only entries whose name contains "Device\" and whose port begins with "COM" are
        // inserted, each with its COM number as the item value.
        if (list.names[i].find("Device\\") == std::string::npos || !beginsWithCom(list.ports[i]))
            continue;
        InsertListItem(panel, ringCtrl, VAL_LAST_ITEM, list.ports[i].c_str(),
                       static_cast<int>(numberAfterCom(list.ports[i])));
        if (!autoItem)
            CheckListItem(panel, ringCtrl, static_cast<int>(i), 1);
    }
    // Without the AUTO item, the ring filler's attribute is set to 0 as the filler does.
    if (!autoItem)
        SetCtrlAttribute(panel, ringCtrl, RingFillerAttribute, 0);
    return 0;
}

}

// ---- reading the map ----------------------------------------------------------

int GetNumberOfStringCOMEntries(unsigned *valueCount, unsigned *maxNameLength, unsigned *maxDataLength)
{
    int rc = queryMap(valueCount, maxNameLength, maxDataLength);
    // The query is retried once; the result of the second call is final.
    if (rc != 0)
        rc = queryMap(valueCount, maxNameLength, maxDataLength);
    return rc;
}

int BuildRegComStrc(RegComList *list)
{
    // The buffer sizes count the terminator, so the maxima are one less; a size of 0 gives 0.
    const unsigned maxName = list->nameBufferSize > 0 ? list->nameBufferSize - 1 : 0;
    const unsigned maxData = list->dataBufferSize > 0 ? list->dataBufferSize - 1 : 0;
    // The loop is bounded by both count and the size of entries. A failed value read returns its
    // error, and data with no digit returns -1. Entries already read keep their values; later ones
    // stay as they were.
    for (unsigned i = 0; i < list->count && i < list->entries.size(); ++i) {
        RegComEntry &entry = list->entries[i];
        std::string name, data;
        int rc = enumerateMapValue(i, maxName, maxData, 3, &name, &data);
        if (rc != 0)
            return rc;
        size_t digit = data.find_first_of("0123456789");
        if (digit == std::string::npos)
            return -1;
        entry.valueName = name;
        entry.portName = data;
        // The port number is the first run of digits in the data: "COM12" gives 12.
        entry.portNumber = static_cast<uint32_t>(std::strtoul(data.c_str() + digit, nullptr, 10));
        entry.portValid = 1;
    }
    return 0;
}

int FilterAndSetComValidity(RegComList *list, int mode)
{
    // Only mode 1 filters. Entries whose value name contains "BthModem" are marked not valid; all
    // other entries keep their flag.
    if (mode != 1)
        return 0;
    for (RegComEntry &entry : list->entries)
        if (entry.valueName.find("BthModem") != std::string::npos)
            entry.portValid = 0;
    return 0;
}

int CompareComEntryList(const RegComEntry &a, const RegComEntry &b)
{
    // Entries are compared by port number alone. Equal numbers give 0, so stable_sort keeps them
    // in map order.
    if (a.portNumber < b.portNumber)
        return -1;
    return a.portNumber > b.portNumber ? 1 : 0;
}

int NumberOfSerComs(SerCommList *list)
{
    unsigned valueCount = 0, maxName = 0, maxData = 0;
    int rc = queryMap(&valueCount, &maxName, &maxData);
    if (rc != 0)
        rc = queryMap(&valueCount, &maxName, &maxData);
    if (rc != 0)
        return rc;
    // The maxima are stored even when the counting below fails.
    list->maxNameLength = maxName;
    list->maxDataLength = maxData;
    unsigned ports = 0;
    for (unsigned i = 0; i < valueCount; ++i) {
        std::string name;
        rc = enumerateMapValue(i, maxName, maxData, 2, &name, nullptr);
        // A failed value read stops the count, sets count to 0 and returns the error.
        if (rc != 0)
            break;
        if (ordinaryPortName(name))
            ++ports;
    }
    list->count = rc == 0 ? ports : 0;
    return rc;
}

int EnumAndCheckRegEntries(SerCommList *list)
{
    list->names.assign(list->count, std::string());
    list->ports.assign(list->count, std::string());
    unsigned valueCount = 0, maxName = 0, maxData = 0;
    int rc = queryMap(&valueCount, &maxName, &maxData);
    if (rc != 0)
        rc = queryMap(&valueCount, &maxName, &maxData);
    // A map whose longest name or data is empty leaves both vectors filled with empty strings.
    if (rc != 0 || maxName == 0 || maxData == 0)
        return rc;
    unsigned filled = 0;
    // Filling stops once count slots are used, so a port that appeared after NumberOfSerComs is
    // not taken. Only ordinary names whose data contain "COM" fill a slot.
    for (unsigned i = 0; i < valueCount && filled < list->count; ++i) {
        std::string name, data;
        rc = enumerateMapValue(i, maxName, maxData, 2, &name, &data);
        if (rc != 0)
            break;
        if (ordinaryPortName(name) && ContainsNoCase(data, "COM")) {
            list->names[filled] = name;
            list->ports[filled] = data;
            ++filled;
        }
    }
    return rc;
}

int BuildRegComString(char *buffer, unsigned *size)
{
    unsigned count = 0, maxName = 0, maxData = 0;
    // When the query fails, the result is 0 ports and *size is left as it was.
    if (GetNumberOfStringCOMEntries(&count, &maxName, &maxData) != 0)
        return 0;
    RegComList list;
    list.count = count;
    list.entries.resize(count);
    list.nameBufferSize = maxName + 1;
    list.dataBufferSize = maxData + 1;
    // The result is not checked. Entries that were not read keep an empty portName and are skipped
    // below.
    BuildRegComStrc(&list);
    std::string text;
    int ports = 0;
    for (const RegComEntry &entry : list.entries) {
        if (entry.portName.empty())
            continue;
        text += entry.portName + ";";
        ++ports;
    }
    // *size comes in as the capacity and goes out as the bytes needed, terminator included. A null
    // buffer only reports the size, and a buffer that is too small returns -1 with *size set.
    // Example: COM1 and COM3 give "COM1;COM3;" and *size 11.
    unsigned capacity = *size;
    *size = static_cast<unsigned>(text.size()) + 1;
    if (buffer != nullptr) {
        if (capacity < *size)
            return -1;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return ports;
}

// ---- the check list -------------------------------------------------------------

int ListComPorts(int panel, int listCtrl, int bluetoothCheckBox)
{
    // Adapters plugged in since the last rebuild get their COM links first.
    FillPortDirectory();
    unsigned count = 0, maxName = 0, maxData = 0;
    if (GetNumberOfStringCOMEntries(&count, &maxName, &maxData) != 0)
        return 0;
    RegComList list;
    list.count = count;
    list.entries.resize(count);
    list.nameBufferSize = maxName + 1;
    list.dataBufferSize = maxData + 1;
    // A value that could not be read leaves its entry empty; it is not listed.
    BuildRegComStrc(&list);
    FilterAndSetComValidity(&list, 1);
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const RegComEntry &a, const RegComEntry &b) { return CompareComEntryList(a, b) < 0; });

    bool anyBluetooth = false;
    for (const RegComEntry &entry : list.entries) {
        if (entry.portName.empty())
            continue;
        if (!entry.portValid)
            anyBluetooth = true;
        int index = 0;
        int value = static_cast<int>(entry.portNumber);
        // A port number already in the list is skipped, so repeated calls add only new ports and
        // keep the user's checks.
        if (GetIndexFromValue(panel, listCtrl, &index, value) == 0)
            continue;
        // Valid ports go in checked. BthModem ports get a coloured label with the Bluetooth suffix
        // and go in unchecked, and any of them makes the Bluetooth check box visible.
        if (entry.portValid) {
            index = InsertListItem(panel, listCtrl, VAL_LAST_ITEM, entry.portName.c_str(), value);
            if (index >= 0)
                CheckListItem(panel, listCtrl, index, 1);
        } else {
            std::vector<char> label(entry.portName.size() + 32, '\0');
            std::snprintf(label.data(), label.size(), "\033fg%06X%s%s", BluetoothPortColour,
                          entry.portName.c_str(), BluetoothPortSuffix);
            index = InsertListItem(panel, listCtrl, VAL_LAST_ITEM, label.data(), value);
            if (index >= 0)
                CheckListItem(panel, listCtrl, index, 0);
        }
    }
    SetCtrlAttribute(panel, bluetoothCheckBox, ATTR_VISIBLE, anyBluetooth ? 1 : 0);
    return 0;
}

int SynchronizeListComPortsFromRegistry(int panel, int listCtrl)
{
    int count = 0;
    if (GetNumListItems(panel, listCtrl, &count) != 0)
        return 0;
    std::vector<unsigned long> excluded;
    // Each stored exclusion unchecks every item whose value is that port number; other items keep
    // their check state.
    ReadPortExclusions(&excluded);
    for (unsigned long port : excluded) {
        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (GetValueFromIndex(panel, listCtrl, i, &value) == 0 && value >= 0
                && static_cast<unsigned long>(value) == port)
                CheckListItem(panel, listCtrl, i, 0);
        }
    }
    return 0;
}

char *BuildInclComString(int panel, int listCtrl)
{
    std::vector<std::string> names;
    size_t sum = 0;
    int count = itemCount(panel, listCtrl);
    for (int i = 0; i < count; ++i) {
        int checked = 0;
        std::string label;
        // Unchecked or unreadable items are left out. Each name adds its length plus one for its
        // ';'.
        if (IsListItemChecked(panel, listCtrl, i, &checked) != 0 || !checked || !labelAt(panel, listCtrl, i, &label))
            continue;
        names.push_back(plainPortName(label));
        sum += names.back().size() + 1;
    }
    // No checked item gives nullptr. Otherwise the caller owns the malloc'ed text and must release
    // it with free.
    if (sum < 1)
        return nullptr;
    char *text = static_cast<char *>(std::malloc(sum + 1));
    if (text == nullptr)
        return nullptr;
    size_t at = 0;
    for (const std::string &name : names) {
        std::memcpy(text + at, name.data(), name.size());
        at += name.size();
        text[at++] = ';';
    }
    text[at] = '\0';
    return text;
}

int UncheckItemsInListbox(int panel, int listCtrl, const char *names)
{
    for (const std::string &name : splitNames(names)) {
        bool found = false;
        int count = itemCount(panel, listCtrl);
        for (int i = 0; i < count; ++i) {
            std::string label;
            // Every item whose label equals the name exactly is unchecked, so a coloured label
            // does not match a plain name.
            if (labelAt(panel, listCtrl, i, &label) && label == name) {
                CheckListItem(panel, listCtrl, i, 0);
                found = true;
            }
        }
        if (found)
            continue;
        // A name that is not in the list is appended with the absent-port colour escape. Its value
        // is the number after its first "COM", or 0 when it has none.
        size_t com = FindNoCase(name, "COM");
        long number = com == std::string::npos ? 0 : numberAfterCom(name.substr(com));
        std::string label = std::string(AbsentPortColourEscape) + name;
        InsertListItem(panel, listCtrl, VAL_LAST_ITEM, label.c_str(), static_cast<int>(number));
    }
    return 0;
}

// ---- the RS-485 port ring ---------------------------------------------------

int ComCheckInRegistry_LoadRing(int panel, int ringCtrl)
{
    // Same fill as ComCheckInRegistry_LoadStrComArray.
    return loadRing(panel, ringCtrl);
}

int ComCheckInRegistry_LoadStrComArray(int panel, int ctrl)
{
    return loadRing(panel, ctrl);
}

int ActComPortRingControl(int panel, int ringCtrl, const char *names)
{
    // For each name, only the first item with that label is deleted; a name that is not present
    // changes nothing.
    for (const std::string &name : splitNames(names)) {
        int count = itemCount(panel, ringCtrl);
        for (int i = 0; i < count; ++i) {
            std::string label;
            if (labelAt(panel, ringCtrl, i, &label) && label == name) {
                DeleteListItem(panel, ringCtrl, i, 1);
                break;
            }
        }
    }
    return 0;
}

int CheckAndSetItemInRingControl(int panel, int ringCtrl, const char *text)
{
    int count = itemCount(panel, ringCtrl);
    // A null text, or no matching label, selects index 0.
    for (int i = 0; i < count && text != nullptr; ++i) {
        std::string label;
        if (labelAt(panel, ringCtrl, i, &label) && label == text) {
            SetCtrlIndex(panel, ringCtrl, i);
            return 0;
        }
    }
    SetCtrlIndex(panel, ringCtrl, 0);
    return 0;
}

// ---- sorting ------------------------------------------------------------------

int SortStringArray(std::string *texts, int count)
{
    // Fewer than two texts return -1 and leave the array untouched.
    if (count < 2)
        return -1;
    for (int pass = count - 1; pass >= 1; --pass) {
        for (int j = 0; j < pass; ++j) {
            // Sorts by COM number in passes, like a bubble sort. A pair in which either text does
            // not begin with "COM" ends that pass, so later texts are not compared in it. Example:
            // "COM10", "COM2" becomes "COM2", "COM10".
            if (!beginsWithCom(texts[j]) || !beginsWithCom(texts[j + 1]))
                break;
            if (numberAfterCom(texts[j + 1]) < numberAfterCom(texts[j]))
                std::swap(texts[j], texts[j + 1]);
        }
    }
    return 0;
}

int SortIntegerArray(int *values, int count)
{
    // Fewer than two values return -1; otherwise the values are sorted ascending in place.
    if (count < 2)
        return -1;
    for (int pass = count - 1; pass >= 1; --pass)
        for (int j = 0; j < pass; ++j)
            if (values[j + 1] < values[j])
                std::swap(values[j], values[j + 1]);
    return 0;
}
