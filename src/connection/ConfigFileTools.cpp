/*
 * Turns a CRLF-separated list of device connection lines into labelled menu entries, and keeps a
 * registry of those entries by menu item id. BuildDeviceMenuEntries first sorts and filters the
 * list in place with SortValidConnections. Each remaining line is then parsed for device number,
 * firmware, port and bus address. GetDeviceName looks up the configuration file for that device
 * and firmware pair and reads its "[Geraet]" section through FindConfigParameters to get a name;
 * if that fails the label falls back to the "?ID:n?" form. The id-to-entry map is shared state
 * guarded by one mutex.
 */
#include "connection/ConfigFileTools.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "model/config_search.h"
#include "model/parameter_model.h"
#include "platform/file/readfile.h"

namespace {

// First occurrence of pattern in text, letter case ignored; nullptr if none.
const char *FindIn(const char *text, const char *pattern)
{
    const size_t at = FindNoCase(text, pattern);
    return at == std::string_view::npos ? nullptr : text + at;
}

// A decimal number at p (blanks and a sign allowed in front); false when
// there is none or it does not fit an int.
bool ReadNumber(const char *p, int *value)
{
    // Example: "  -42x" yields -42 and stops at 'x'; a sign with no digit after it fails.
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        // The check runs on the magnitude, so -2147483648 is rejected along with everything above
        // INT_MAX.
        if (v > INT_MAX)
            return false;
    }
    *value = static_cast<int>(negative ? -v : v);
    return true;
}

// The number right after the first occurrence of key (exact case), or
// fallback when there is none.
int KeyAfter(const char *line, const char *key, int fallback)
{
    const char *p = std::strstr(line, key);
    int value = fallback;
    // The number has to follow key directly; blanks and a sign are allowed, but nothing else may
    // come between.
    if (p == nullptr || !ReadNumber(p + std::strlen(key), &value))
        return fallback;
    return value;
}

// The number after pattern (letter case ignored). 1 read, 0 pattern
// missing, -1 pattern present without a number.
int NumberAfterNoCase(const char *text, const char *pattern, int *value)
{
    const char *p = FindIn(text, pattern);
    if (p == nullptr)
        return 0;
    return ReadNumber(p + std::strlen(pattern), value) ? 1 : -1;
}

void UnnamedLabel(char *label, int deviceNumber, int softwareId, int port, int busAddress)
{
    // Example: device 12, firmware 3, port 4 and no bus give "?ID:12? (FW:3 COM:4)"; snprintf cuts
    // the label at DeviceLabelSize.
    if (busAddress == DeviceNoBus)
        std::snprintf(label, DeviceLabelSize, "?ID:%d? (FW:%d COM:%d)", deviceNumber, softwareId,
                      port);
    else
        std::snprintf(label, DeviceLabelSize, "?ID:%d? (FW:%d COM:%d [ADR:%d])", deviceNumber,
                      softwareId, port, busAddress);
}

void NamedLabel(char *label, const std::string &name, int softwareId, int port, int busAddress)
{
    if (busAddress == DeviceNoBus)
        std::snprintf(label, DeviceLabelSize, "%s (FW:%d COM:%d)", name.c_str(), softwareId, port);
    else
        std::snprintf(label, DeviceLabelSize, "%s (FW:%d COM:%d [ADR:%d])", name.c_str(),
                      softwareId, port, busAddress);
}

// The device name of an open configuration file: the line after the one
// holding "[Geraet]", at most DeviceNameMaxLength characters. False when
// the section cannot be read or names nothing.
bool ReadDeviceName(FILE *file, std::string *name)
{
    unsigned size = 0;
    // The first call passes no buffer and only asks for the size; the second call rereads the
    // section, because FindConfigParameters rewinds the file each time.
    if (FindConfigParameters("[Geraet]", nullptr, file, &size) != 0 || size == 0)
        return false;
    std::vector<char> section(size, '\0');
    if (FindConfigParameters("[Geraet]", section.data(), file, &size) != 0)
        return false;
    // The section text begins with the line holding the label, so the name is the second line.
    const char *second = std::strstr(section.data(), "\r\n");
    if (second == nullptr)
        return false;
    second += 2;
    size_t length = std::strcspn(second, "\r\n");
    if (length > static_cast<size_t>(DeviceNameMaxLength))
        length = DeviceNameMaxLength;
    name->assign(second, length);
    return !name->empty();
}

std::mutex g_menuMutex;
std::map<int, DeviceMenuEntry> g_menuEntries;

} // namespace

int SortValidConnections(char *devList)
{
    if (devList == nullptr)
        return 0;
    std::vector<std::string> lines;
    const char *p = devList;
    // Only lines ending in CRLF are visited, so a last line without one is dropped. Lines without
    // "DEVICE:[" are discarded.
    for (const char *end = std::strstr(p, "\r\n"); end != nullptr; end = std::strstr(p, "\r\n")) {
        std::string line(p, static_cast<size_t>(end - p));
        if (line.find("DEVICE:[") != std::string::npos)
            lines.push_back(line);
        p = end + 2;
    }
    // A stable sort keeps lines with equal port and address in their input order.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
        return compar(a.c_str(), b.c_str()) < 0;
    });
    // The kept text is never longer than the text it came from.
    std::string out;
    for (const std::string &line : lines)
        out += line + "\r\n";
    // The list is rewritten in place. It becomes empty when no line is kept, and the return value
    // counts the kept lines.
    std::memcpy(devList, out.c_str(), out.size() + 1);
    return static_cast<int>(lines.size());
}

int compar(const void *line1, const void *line2)
{
    const char *a = static_cast<const char *>(line1);
    const char *b = static_cast<const char *>(line2);
    const int portA = KeyAfter(a, "COM", -1);
    const int portB = KeyAfter(b, "COM", -1);
    if (portA != portB)
        return portA < portB ? -1 : 1;
    // A line without an "ADR:[" number uses its port as its address. Example: two COM3 lines, one
    // with ADR:[5 and one without, compare as 5 against 3.
    const int adrA = KeyAfter(a, "ADR:[", portA);
    const int adrB = KeyAfter(b, "ADR:[", portB);
    if (adrA != adrB)
        return adrA < adrB ? -1 : 1;
    return 0;
}

int GetConnectInformation(const char *text, int *port, int *busAddress)
{
    if (text == nullptr || port == nullptr || busAddress == nullptr)
        return -1;
    int p = 0;
    // "COM:" is tried before "COM". If "COM:" is present but has no number, the result is -1 and
    // "COM" is not tried.
    int found = NumberAfterNoCase(text, "COM:", &p);
    if (found == 0)
        found = NumberAfterNoCase(text, "COM", &p);
    if (found != 1)
        return -1;

    int address = DeviceNoBus;
    // "ADR:NO_BUS" anywhere means no bus. Otherwise a marker without a number fails, and having no
    // marker at all also means no bus. Outputs are written only on success.
    if (FindIn(text, "ADR:NO_BUS") == nullptr) {
        found = NumberAfterNoCase(text, "ADR:[", &address);
        if (found == 0)
            found = NumberAfterNoCase(text, "[ADR:", &address);
        if (found == -1)
            return -1;
        if (found == 0)
            address = DeviceNoBus;
    }
    *port = p;
    *busAddress = address;
    return 0;
}

int GetConnectInfoDeviceAndFirmware(const char *line, int *deviceNumber, int *softwareId)
{
    if (line == nullptr || deviceNumber == nullptr || softwareId == nullptr)
        return -1;
    const char *device = FindIn(line, "DEVICE:[");
    const char *firmware = FindIn(line, "FW:[");
    // A line that starts with "FW:[" is rejected.
    if (device == nullptr || firmware == nullptr || firmware == line)
        return -1;
    int d = 0, f = 0;
    // The offsets 8 and 4 skip the "DEVICE:[" and "FW:[" markers.
    if (!ReadNumber(device + 8, &d) || !ReadNumber(firmware + 4, &f))
        return -1;
    *deviceNumber = d;
    *softwareId = f;
    return 0;
}

int GetDeviceName(const char *line, char *label)
{
    if (label == nullptr)
        return -1;
    int deviceNumber = 0, softwareId = 0, port = 0, busAddress = 0;
    if (GetConnectInfoDeviceAndFirmware(line, &deviceNumber, &softwareId) != 0 ||
        GetConnectInformation(line, &port, &busAddress) != 0)
        return -1;
    unsigned size = 0;
    GetConfigFilePath(nullptr, &size);
    // Here -1 is returned with the label untouched, because the configuration directory string is
    // empty.
    if (size <= 1)
        return -1;
    std::vector<char> dir(size, '\0');
    GetConfigFilePath(dir.data(), &size);

    // The result is -2 when no configuration file is found, and -1 when the file can't be opened
    // or names nothing; both cases get the unnamed label.
    int result = -2;
    char fileName[ConfigFileNameSize] = {};
    if (GetConfigWithHighestIndex(fileName, dir.data(), deviceNumber, softwareId) == 0) {
        result = -1;
        // Linux paths keep their separators: no backslash doubling here.
        const std::string path = std::string(dir.data()) + "/" + fileName;
        if (FILE *file = OpenRegularFile(path)) {
            std::string name;
            if (ReadDeviceName(file, &name)) {
                NamedLabel(label, name, softwareId, port, busAddress);
                result = 0;
            }
            std::fclose(file);
        }
    }
    if (result != 0)
        UnnamedLabel(label, deviceNumber, softwareId, port, busAddress);
    return result;
}

int GetConfigWithHighestIndex(char *fileName, const char *dir, int deviceNumber, int softwareId)
{
    if (fileName == nullptr)
        return -1;
    // Numbers out of range fail before any search. If a later step fails, fileName keeps the
    // index-0 name written here.
    if (BuildConfigFileName(fileName, deviceNumber, softwareId, 0) != 0)
        return -1;
    char prefix[9];
    std::string name;
    if (dir == nullptr || !ConfigFilePrefix(deviceNumber, softwareId, prefix) ||
        !FindNewestConfigFile(dir, prefix, 99, &name) ||
        name.size() >= static_cast<size_t>(ConfigFileNameSize))
        return -1;
    std::memcpy(fileName, name.c_str(), name.size() + 1);
    return 0;
}

int GetConfigFilePath(char *buffer, unsigned *size)
{
    // Two-call use: with no buffer, size receives the length plus the terminator (e.g. "/etc/x"
    // gives 7). With a buffer, size is its capacity. The function returns 0 in every case.
    if (size == nullptr)
        return 0;
    const std::string dir = ConfigDirectory();
    if (buffer == nullptr) {
        *size = static_cast<unsigned>(dir.size() + 1);
        return 0;
    }
    if (*size == 0)
        return 0;
    // The value may have grown since the caller asked for its size.
    const size_t take = std::min<size_t>(dir.size(), *size - 1);
    std::memcpy(buffer, dir.data(), take);
    buffer[take] = '\0';
    return 0;
}

int BuildConfigFileName(char *buffer, int deviceNumber, int softwareId, int index)
{
    if (buffer == nullptr)
        return -1;
    buffer[0] = '\0';
    // Wider numbers would not fit the name's digit groups: no such file.
    if (deviceNumber < 0 || deviceNumber > 9999 || softwareId < 0 || softwareId > 9999 ||
        index < 0 || index > 99)
        return -1;
    // Example: device 12, firmware 345, index 7 give "0012034507.ozc".
    std::snprintf(buffer, ConfigFileNameSize, "%04d%04d%02d.ozc", deviceNumber, softwareId, index);
    return 0;
}

int CountPattern(const char *text, const char *pattern)
{
    if (text == nullptr || pattern == nullptr || *pattern == '\0')
        return 0;
    int count = 0;
    // The search restarts one character after each match and ignores case, so matches may overlap:
    // "aaa" counts "aa" twice.
    for (const char *p = FindIn(text, pattern); p != nullptr; p = FindIn(p + 1, pattern))
        ++count;
    return count;
}

int AddAddiotonalBackslashesToPath(char *path, unsigned *size)
{
    if (path == nullptr || size == nullptr)
        return -1;
    const size_t length = std::strlen(path);
    // Each backslash gets one more character. Example: "a\b" (length 3) needs 5 bytes and becomes
    // "a\\b".
    const size_t needed = length + static_cast<size_t>(CountPattern(path, "\\")) + 1;
    if (needed > *size) {
        *size = static_cast<unsigned>(needed);
        // When the buffer is too small, path is left unchanged and size reports what is needed.
        return -1;
    }
    // From the back, so that nothing is overwritten before it was moved.
    size_t to = needed - 1;
    path[to] = '\0';
    for (size_t from = length; from-- > 0;) {
        // The write index never passes the read index from above, so each character is read before
        // anything is written over it.
        path[--to] = path[from];
        if (path[from] == '\\')
            path[--to] = '\\';
    }
    *size = static_cast<unsigned>(needed);
    return 0;
}

int FindConfigParameters(const char *label, char *buffer, FILE *file, unsigned *size)
{
    if (label == nullptr || file == nullptr || size == nullptr)
        return -1;
    // The search always starts at the top of the file, whatever the position was before, and
    // matches the label ignoring case.
    std::rewind(file);
    std::string line;
    bool found = false;
    while (ReadFileLine(file, &line, ConfigLineMaxLength)) {
        if (FindIn(line.c_str(), label) != nullptr) {
            found = true;
            break;
        }
    }
    if (!found)
        return -1;
    std::string text = line + "\r\n";
    bool ended = false;
    while (ReadFileLine(file, &line, ConfigLineMaxLength)) {
        text += line + "\r\n";
        // The empty line that ends the section is kept in the text. If end of file comes before an
        // empty line, the call fails.
        if (line.empty()) {
            ended = true;
            break;
        }
    }
    if (!ended)
        return -1;
    const unsigned needed = static_cast<unsigned>(text.size() + 1);
    if (buffer != nullptr) {
        // If the buffer is too small, -1 is returned and size keeps the caller's value.
        if (*size < needed)
            return -1;
        std::memcpy(buffer, text.c_str(), needed);
    }
    *size = needed;
    return 0;
}

int MakeDeviceMenuEntry(const char *line, DeviceMenuEntry *entry)
{
    if (entry == nullptr)
        return -1;
    DeviceMenuEntry e{};
    if (GetConnectInfoDeviceAndFirmware(line, &e.deviceNumber, &e.softwareId) != 0 ||
        GetConnectInformation(line, &e.port, &e.busAddress) != 0)
        return -1;
    // Stays so when the configuration directory is not there at all.
    UnnamedLabel(e.label, e.deviceNumber, e.softwareId, e.port, e.busAddress);
    // named is true only when a configuration name was read; a -1 or -2 result leaves the fallback
    // label.
    e.named = GetDeviceName(line, e.label) == 0;
    *entry = e;
    return 0;
}

int BuildDeviceMenuEntries(char *devList, std::vector<DeviceMenuEntry> *entries)
{
    if (entries == nullptr)
        return 0;
    entries->clear();
    // n counts the sorted lines, so it can exceed the number of entries when some lines fail to
    // parse.
    const int n = SortValidConnections(devList);
    const char *p = devList;
    for (const char *end = p ? std::strstr(p, "\r\n") : nullptr; end != nullptr;
         end = std::strstr(p, "\r\n")) {
        const std::string line(p, static_cast<size_t>(end - p));
        DeviceMenuEntry e;
        if (MakeDeviceMenuEntry(line.c_str(), &e) == 0)
            entries->push_back(e);
        p = end + 2;
    }
    return n;
}

void ClearDeviceMenuEntries(void)
{
    std::lock_guard<std::mutex> lock(g_menuMutex);
    g_menuEntries.clear();
}

int AddDeviceMenuEntry(int menuItemId, const DeviceMenuEntry *entry)
{
    // Ids of zero or below are rejected. An existing id is overwritten.
    if (entry == nullptr || menuItemId <= 0)
        return -1;
    std::lock_guard<std::mutex> lock(g_menuMutex);
    g_menuEntries[menuItemId] = *entry;
    return 0;
}

int FindDeviceMenuEntry(int menuItemId, DeviceMenuEntry *entry)
{
    std::lock_guard<std::mutex> lock(g_menuMutex);
    auto it = g_menuEntries.find(menuItemId);
    if (it == g_menuEntries.end())
        return -1;
    // A null entry just tests whether the id is known.
    if (entry != nullptr)
        *entry = it->second;
    return 0;
}
