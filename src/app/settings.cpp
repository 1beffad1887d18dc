/*
 * Reads and writes the program's registry settings through one table, g_settingTable, indexed by
 * SettingId, which gives each value's root, key, name, type, text limit and number of tries. The
 * helpers in the unnamed namespace repeat one registry call up to the table's tries, stopping at
 * the first success, and return the last result. The public functions check the entry's type and
 * numbering before they call those helpers. Start-up fills a VeltranoSettings record and posts one
 * box about damaged or unwritable settings files; exit writes the record back in two parts;
 * numbered families are walked by the key's value count.
 */
#include "app/settings.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/ui/userint.h"

// Rows must stay in SettingId order: every lookup indexes the table by id and none compares the id
// field. Tries differ per row, e.g. "Bth" has 3 reads and 1 write, "ExclCom_" 3 and 3, "LastPort"
// 2 and 2.
const SettingInfo g_settingTable[SETTING_COUNT] = {
    {SET_DIGITS, HKEY_CURRENT_USER, kKeyShowDigits, "Digits", 0, SETTING_DWORD, 0, 1, 1},
    {SET_LANGUAGE, HKEY_CURRENT_USER, kKeyLanguage, "Language", 0, SETTING_TEXT, 4, 1, 1},
    {SET_OZC_VERSION, HKEY_LOCAL_MACHINE, kProductKey, "OZCVersion", 0, SETTING_DWORD, 0, 1, 1},
    {SET_DIR_LIST, HKEY_CURRENT_USER, kKeyDirList, "dir_", 1, SETTING_TEXT, 255, 1, 1},
    {SET_PROG_DIALOG, HKEY_CURRENT_USER, kKeyProgDialog, "enable ProgDialog", 0, SETTING_DWORD, 0, 1, 1},
    {SET_CHECK_INTERVAL, HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0, SETTING_DWORD, 0, 1, 1},
    {SET_BLUETOOTH_EXCL, HKEY_CURRENT_USER, kKeyBluetoothExcl, "Bth", 0, SETTING_DWORD, 0, 3, 1},
    {SET_CONNECTION, HKEY_CURRENT_USER, kKeyProtocoll, "Connection", 0, SETTING_TEXT, kSettingTextBuffer - 1, 1, 1},
    {SET_ECHO, HKEY_CURRENT_USER, kKeyRS485, "Echo", 0, SETTING_TEXT, kSettingTextBuffer - 1, 1, 1},
    {SET_RS485_AUTO_COM, HKEY_CURRENT_USER, kKeyRS485, "AUTO_COM", 0, SETTING_TEXT, kSettingTextBuffer - 1, 1, 1},
    {SET_RS232_AUTO_COM, HKEY_CURRENT_USER, kKeyRS232, "AUTO_COM", 0, SETTING_TEXT, kSettingTextBuffer - 1, 1, 1},
    {SET_END_ADDRESS, HKEY_CURRENT_USER, kKeyRS485, "END_ADDRESS", 0, SETTING_DWORD, 0, 1, 1},
    {SET_RS485_DEFAULT, HKEY_CURRENT_USER, kKeyRS485, "DEFAULT", 0, SETTING_TEXT, 0, 1, 1},
    {SET_TOOL_TIPS, HKEY_CURRENT_USER, kKeyToolTip, "enable ToolTips", 0, SETTING_DWORD, 0, 1, 1},
    {SET_MAIN_TOP, HKEY_CURRENT_USER, kKeyCoordinatesP1, "top", 0, SETTING_DWORD, 0, 1, 1},
    {SET_MAIN_LEFT, HKEY_CURRENT_USER, kKeyCoordinatesP1, "left", 0, SETTING_DWORD, 0, 1, 1},
    {SET_MAIN_WIDTH, HKEY_CURRENT_USER, kKeyCoordinatesP1, "width", 0, SETTING_DWORD, 0, 1, 1},
    {SET_MAIN_HEIGHT, HKEY_CURRENT_USER, kKeyCoordinatesP1, "height", 0, SETTING_DWORD, 0, 1, 1},
    {SET_EDIT_TOP, HKEY_CURRENT_USER, kKeyCoordinatesP2, "top", 0, SETTING_DWORD, 0, 1, 1},
    {SET_EDIT_LEFT, HKEY_CURRENT_USER, kKeyCoordinatesP2, "left", 0, SETTING_DWORD, 0, 1, 1},
    {SET_CONF_PATH, HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", 0, SETTING_TEXT, 0, 1, 1},
    {SET_PARA_PATH, HKEY_CURRENT_USER, kKeyParaPath, "Parameterfile_Path", 0, SETTING_TEXT, 0, 1, 1},
    {SET_EXCL_COM, HKEY_CURRENT_USER, kKeyExclCom, "ExclCom_", 1, SETTING_DWORD, 0, 3, 3},
    {SET_ETHERNET_LABEL, HKEY_CURRENT_USER, kKeyEthernet, "LABEL", 0, SETTING_TEXT, 0, 1, 1},
    {SET_LAST_PORT, HKEY_CURRENT_USER, kProductKey, "LastPort", 0, SETTING_DWORD, 0, 2, 2},
    {SET_LAST_ADDRESS, HKEY_CURRENT_USER, kProductKey, "LastAddress", 0, SETTING_DWORD, 0, 2, 2},
    {SET_MACHINE_EXCL_COM, HKEY_LOCAL_MACHINE, kProductKey, "ExclCom", 0, SETTING_TEXT, 0, 1, 1},
};

namespace {

// For example, prefix "dir_" and n 2 give "dir_2".
std::string numberedName(const SettingInfo &info, unsigned n)
{
    return std::string(info.valueName) + std::to_string(n);
}

int readDword(const SettingInfo &info, const char *name, unsigned long *value)
{
    // Starting from the invalid-argument code means a row with 0 tries reports that error, not
    // success.
    int rc = REG_ERR_INVALID_ARG;
    for (int attempt = 0; attempt < info.readTries; ++attempt)
        if ((rc = RegReadULong(info.root, info.key, name, value)) == 0)
            break;
    return rc;
}

int writeDword(const SettingInfo &info, const char *name, unsigned long value)
{
    int rc = REG_ERR_INVALID_ARG;
    for (int attempt = 0; attempt < info.writeTries; ++attempt)
        if ((rc = RegWriteULong(info.root, info.key, name, value)) == 0)
            break;
    return rc;
}

// The size first, then the text into a buffer of that size; a text longer
// than the table allows counts as unreadable.
int readTextOnce(const SettingInfo &info, const char *name, std::string *text)
{
    unsigned size = 0;
    int rc = RegReadString(info.root, info.key, name, nullptr, 0, &size);
    if (rc != 0)
        return rc;
    // The code takes size as counting the terminating zero, so for "Language" (limit 4) a size of
    // 5 passes and 6 is refused; a size of 0 is refused as well, which also keeps size - 1 from
    // wrapping.
    if (size == 0 || (info.maxLength != 0 && size - 1 > info.maxLength))
        return REG_ERR_BUFFER_TOO_SMALL;
    std::vector<char> buffer(size);
    rc = RegReadString(info.root, info.key, name, buffer.data(), size, nullptr);
    // The text is taken up to the first zero in the buffer.
    if (rc == 0)
        text->assign(buffer.data());
    return rc;
}

int readText(const SettingInfo &info, const char *name, std::string *text)
{
    int rc = REG_ERR_INVALID_ARG;
    for (int attempt = 0; attempt < info.readTries; ++attempt)
        if ((rc = readTextOnce(info, name, text)) == 0)
            break;
    return rc;
}

int writeText(const SettingInfo &info, const char *name, const char *text)
{
    int rc = REG_ERR_INVALID_ARG;
    for (int attempt = 0; attempt < info.writeTries; ++attempt)
        if ((rc = RegWriteString(info.root, info.key, name, text)) == 0)
            break;
    return rc;
}

unsigned valueCount(const SettingInfo &info)
{
    unsigned count = 0;
    // On a failed query the count is 0, so the numbered reads and the removal loop do nothing.
    if (RegQueryInfoOnKey(info.root, info.key, nullptr, &count, nullptr, nullptr, nullptr) != 0)
        return 0;
    return count;
}

// DWORDs of the table that stand for signed numbers (window coordinates
// may be negative) keep their 32-bit pattern.
int asInt(unsigned long v)
{
    // For example, a stored 0xFFFFFFF6 comes back as -10, and asDword(-10) stores that same
    // pattern again.
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

unsigned long asDword(int v)
{
    return static_cast<std::uint32_t>(v);
}

// *out is left as it was when the read fails.
int readIntSetting(SettingId id, int *out)
{
    unsigned long v = 0;
    int rc = ReadSettingDword(id, &v);
    if (rc == 0)
        *out = asInt(v);
    return rc;
}

// Keeps the first failure of a series of unverified writes.
void keepFirst(int *first, int rc)
{
    // Only the first nonzero code is kept; callers still make every later write.
    if (*first == 0)
        *first = rc;
}

std::string autoComText(int port)
{
    return "COM" + std::to_string(port);
}

void ShowSettingsDamage(void *data)
{
    // Takes ownership of the string TellSettingsDamage posted and deletes it once the popup
    // returns.
    const std::unique_ptr<std::string> text(static_cast<std::string *>(data));
    MessagePopup("Warning !", text->c_str());
}

// Lines of a settings file that the store does not understand are kept and
// their settings left at the defaults; the user hears of it once, when the
// window is up, with the file and its first such line. A settings file that
// cannot be written is told in the same box.
void TellSettingsDamage()
{
    std::string text;
    for (const RegDamageReport &r : RegTakeDamageReports()) {
        // A long first line is cut to 77 characters plus "...", 80 in all.
        std::string line = r.firstText.size() > 80 ? r.firstText.substr(0, 77) + "..." : r.firstText;
        if (!text.empty())
            text += "\n\n";
        text += "settings file damaged!\n" + r.path + "\nline " + std::to_string(r.firstLine) +
                " is not understood:\n" + line;
        if (r.lineCount > 1)
            text += "\n(and " + std::to_string(r.lineCount - 1) + " more)";
    }
    if (!text.empty())
        text += "\n\nThe settings in such lines are not used; the lines are kept as they stand.";
    // told here once; the store told the error output once
    for (const RegWriteFailure &f : RegTakeWriteFailures()) {
        if (!text.empty())
            text += "\n\n";
        text += "settings cannot be stored!\n" + f.path + "\n(" + f.reason +
                ")\n\nSettings changed in this run are lost when it ends.";
    }
    if (text.empty())
        return;
    auto *message = new std::string(std::move(text));
    // When posting fails no callback will free the text, so it is deleted here; otherwise
    // ShowSettingsDamage owns it.
    if (PostDeferredCall(ShowSettingsDamage, message) < 0)
        delete message;
}

}

int ReadSettingDword(SettingId id, unsigned long *value)
{
    const SettingInfo &info = g_settingTable[id];
    // Numbered families have no single value name, so they are refused with the invalid-argument
    // code.
    if (info.type != SETTING_DWORD || info.numbered)
        return REG_ERR_INVALID_ARG;
    return readDword(info, info.valueName, value);
}

int WriteSettingDword(SettingId id, unsigned long value)
{
    const SettingInfo &info = g_settingTable[id];
    if (info.type != SETTING_DWORD || info.numbered)
        return REG_ERR_INVALID_ARG;
    return writeDword(info, info.valueName, value);
}

int ReadSettingText(SettingId id, std::string *text)
{
    const SettingInfo &info = g_settingTable[id];
    if (info.type != SETTING_TEXT || info.numbered)
        return REG_ERR_INVALID_ARG;
    return readText(info, info.valueName, text);
}

int WriteSettingText(SettingId id, const char *text)
{
    const SettingInfo &info = g_settingTable[id];
    if (info.type != SETTING_TEXT || info.numbered)
        return REG_ERR_INVALID_ARG;
    return writeText(info, info.valueName, text);
}

int ReadLanguageIndex(int *language)
{
    std::string text;
    if (ReadSettingText(SET_LANGUAGE, &text) != 0)
        return -1;
    const char *begin = text.c_str();
    char *end = nullptr;
    errno = 0;
    // The whole text must be one decimal number: "3x" stops at 'x' and "" consumes nothing, both
    // giving -2; the range checks also catch a long wider than int.
    long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return -2;
    *language = static_cast<int>(v);
    return 0;
}

int WriteLanguageIndex(int language)
{
    return WriteSettingText(SET_LANGUAGE, std::to_string(language).c_str()) == 0 ? 0 : -1;
}

int ParseAutoCom(const char *text, int *port)
{
    if (text == nullptr || std::strncmp(text, "COM", 3) != 0)
        return -1;
    const char *digits = text + 3;
    char *end = nullptr;
    errno = 0;
    // Text after the digits is not checked, so "COM7x" gives 7; "COM0" and "COM" are refused.
    long v = std::strtol(digits, &end, 10);
    if (end == digits || errno == ERANGE || v <= 0 || v > INT_MAX)
        return -1;
    *port = static_cast<int>(v);
    return 0;
}

int ConnectionTypeFromText(const char *text)
{
    if (text != nullptr && std::strcmp(text, "RS485") == 0)
        return 1;
    if (text != nullptr && std::strcmp(text, "Ethernet") == 0)
        return 2;
    return 0;
}

const char *ConnectionTypeText(int connectionType)
{
    switch (connectionType) {
    case 0:
        return "RS232";
    case 1:
        return "RS485";
    case 2:
        return "Ethernet";
    }
    return nullptr;
}

void EchoFromText(const char *text, int *echoActive)
{
    // The comparison is case-exact, and "inactiv" or any other text keeps the caller's value.
    if (text != nullptr && std::strcmp(text, "activ") == 0)
        *echoActive = 1;
}

const char *EchoText(int echoActive)
{
    if (echoActive == 1)
        return "activ";
    if (echoActive == 0)
        return "inactiv";
    return nullptr;
}

int ReadDirList(std::vector<std::string> *history)
{
    const SettingInfo &info = g_settingTable[SET_DIR_LIST];
    history->clear();
    unsigned count = valueCount(info);
    // Reading from the highest index down and inserting each at the front makes history[i] equal
    // "dir_" + i when all are read; an unreadable one closes the gap, e.g. count 3 with "dir_1"
    // unreadable gives {dir_0, dir_2}.
    for (unsigned n = count; n-- > 0;) {
        std::string dir;
        if (readText(info, numberedName(info, n).c_str(), &dir) == 0)
            history->insert(history->begin(), dir);
    }
    return static_cast<int>(history->size());
}

int WriteDirList(const std::vector<std::string> &history)
{
    const SettingInfo &info = g_settingTable[SET_DIR_LIST];
    int first = 0;
    // Every entry is written even after a failure; the first error is returned.
    for (unsigned i = 0; i < history.size(); ++i)
        keepFirst(&first, writeText(info, numberedName(info, i).c_str(), history[i].c_str()));
    return first;
}

int ReadPortExclusions(std::vector<unsigned long> *ports)
{
    const SettingInfo &info = g_settingTable[SET_EXCL_COM];
    ports->clear();
    unsigned count = valueCount(info);
    for (unsigned i = 0; i < count; ++i) {
        unsigned long port = 0;
        // Only indices below the value count are tried, and a failed read simply leaves that port
        // out.
        if (readDword(info, numberedName(info, i).c_str(), &port) == 0)
            ports->push_back(port);
    }
    return static_cast<int>(ports->size());
}

int WritePortExclusions(const std::vector<unsigned long> &unmarkedPorts)
{
    const SettingInfo &info = g_settingTable[SET_EXCL_COM];
    unsigned count = valueCount(info);
    for (unsigned i = 0; i < count; ++i) {
        std::string name = numberedName(info, i);
        bool removed = false;
        // Each old value gets up to writeTries removals; the first one still present after them
        // stops the loop and leaves it and all higher indices in place.
        for (int attempt = 0; attempt < info.writeTries && !removed; ++attempt)
            removed = RegRemoveValue(info.root, info.key, name.c_str()) == 0;
        if (!removed)
            break;
    }
    unsigned k = 0;
    for (unsigned long port : unmarkedPorts)
        if (writeDword(info, numberedName(info, k).c_str(), port) == 0)
            ++k;
    return static_cast<int>(k);
}

int ReadLastConnection(int *port, int *busAddress)
{
    unsigned long p = 0, a = 0;
    int rc = ReadSettingDword(SET_LAST_PORT, &p);
    if (rc != 0)
        return rc;
    rc = ReadSettingDword(SET_LAST_ADDRESS, &a);
    if (rc != 0)
        return rc;
    *port = asInt(p);
    *busAddress = asInt(a);
    return 0;
}

int WriteLastConnection(int port, int busAddress)
{
    int rc = WriteSettingDword(SET_LAST_PORT, asDword(port));
    if (rc != 0)
        return rc;
    return WriteSettingDword(SET_LAST_ADDRESS, asDword(busAddress));
}

int ReadMainWindowRect(int *top, int *left, int *width, int *height)
{
    // Locals keep the outputs untouched on a partial read; each read runs only while the ones
    // before it succeeded.
    int t = 0, l = 0, w = 0, h = 0;
    int rc = readIntSetting(SET_MAIN_TOP, &t);
    if (rc == 0)
        rc = readIntSetting(SET_MAIN_LEFT, &l);
    if (rc == 0)
        rc = readIntSetting(SET_MAIN_WIDTH, &w);
    if (rc == 0)
        rc = readIntSetting(SET_MAIN_HEIGHT, &h);
    if (rc != 0)
        return rc;
    *top = t;
    *left = l;
    *width = w;
    *height = h;
    return 0;
}

int WriteMainWindowRect(int top, int left, int width, int height)
{
    int first = 0;
    keepFirst(&first, WriteSettingDword(SET_MAIN_TOP, asDword(top)));
    keepFirst(&first, WriteSettingDword(SET_MAIN_LEFT, asDword(left)));
    keepFirst(&first, WriteSettingDword(SET_MAIN_WIDTH, asDword(width)));
    keepFirst(&first, WriteSettingDword(SET_MAIN_HEIGHT, asDword(height)));
    return first;
}

int ReadEditBoxPosition(int *top, int *left)
{
    // Unlike the main window's rectangle, each output is set as soon as its own read succeeds, and
    // the first error is returned.
    int first = 0;
    keepFirst(&first, readIntSetting(SET_EDIT_TOP, top));
    keepFirst(&first, readIntSetting(SET_EDIT_LEFT, left));
    return first;
}

int WriteEditBoxPosition(int top, int left)
{
    int first = 0;
    keepFirst(&first, WriteSettingDword(SET_EDIT_TOP, asDword(top)));
    keepFirst(&first, WriteSettingDword(SET_EDIT_LEFT, asDword(left)));
    return first;
}

int ReadSettingsAtStart(VeltranoSettings *s)
{
    unsigned long v = 0;
    std::string text;
    // Both lambdas write into the shared v and text and record success in found[id], so each
    // branch must use the value right after its own read.
    auto dword = [&](SettingId id) {
        s->found[id] = ReadSettingDword(id, &v) == 0;
        return s->found[id] != 0;
    };
    auto textOf = [&](SettingId id) {
        s->found[id] = ReadSettingText(id, &text) == 0;
        return s->found[id] != 0;
    };

    if (dword(SET_DIGITS))
        s->tabletoogle = v != 0;
    int language = s->lVar;
    // ReadLanguageIndex leaves language alone on failure, but lVar is set to 0 on any failure, so
    // a stored non-number resets it to 0, not to the earlier value.
    int rc = ReadLanguageIndex(&language);
    s->found[SET_LANGUAGE] = rc == 0;
    s->lVar = rc == 0 ? language : 0;
    if (dword(SET_OZC_VERSION))
        s->ozcPack = std::to_string(v);
    // "found" for the list means at least one entry was read.
    s->found[SET_DIR_LIST] = ReadDirList(&s->dirHistory) > 0;
    if (dword(SET_PROG_DIALOG))
        s->progDialogEnabled = v != 0;
    if (dword(SET_CHECK_INTERVAL))
        s->checkInterval = asInt(v);
    if (dword(SET_BLUETOOTH_EXCL))
        s->bluetoothExcl = v != 0;
    if (textOf(SET_CONNECTION))
        s->connectionType = ConnectionTypeFromText(text.c_str());
    if (textOf(SET_ECHO))
        EchoFromText(text.c_str(), &s->echoActive);
    // ParseAutoCom's result is ignored: an invalid text leaves the port at its current value.
    if (textOf(SET_RS485_AUTO_COM))
        ParseAutoCom(text.c_str(), &s->lastRs485Port);
    if (textOf(SET_RS232_AUTO_COM))
        ParseAutoCom(text.c_str(), &s->lastRs232Port);
    if (dword(SET_END_ADDRESS))
        s->endAddress = asInt(v);
    if (dword(SET_TOOL_TIPS))
        s->toolTipsOn = v != 0;
    // Comes before TellSettingsDamage, which collects the write failures reported in the box.
    RegCheckWritable(HKEY_CURRENT_USER);
    TellSettingsDamage();
    return 0;
}

int WriteExitSettingsBeforeDiscard(const VeltranoSettings *s)
{
    int first = 0;
    keepFirst(&first, WriteDirList(s->dirHistory));
    keepFirst(&first, WriteSettingText(SET_RS485_AUTO_COM, autoComText(s->lastRs485Port).c_str()));
    keepFirst(&first, WriteSettingText(SET_RS485_DEFAULT, s->rs485Default.c_str()));
    keepFirst(&first, WriteSettingDword(SET_END_ADDRESS, asDword(s->endAddress)));
    keepFirst(&first, WriteSettingText(SET_RS232_AUTO_COM, autoComText(s->lastRs232Port).c_str()));
    // The comparison yields 0 or 1, so the DWORD is always 0 or 1.
    keepFirst(&first, WriteSettingDword(SET_DIGITS, s->tabletoogle != 0));
    // "LABEL" is written only when asked for; otherwise the stored label stays.
    if (s->ethernetLabelWanted)
        keepFirst(&first, WriteSettingText(SET_ETHERNET_LABEL, s->ethernetLabel.c_str()));
    keepFirst(&first, WriteEditBoxPosition(s->editTop, s->editLeft));
    return first;
}

int WriteExitSettingsAfterDiscard(const VeltranoSettings *s)
{
    int first = 0;
    if (s->languagesLoaded)
        keepFirst(&first, WriteLanguageIndex(s->lVar) == 0 ? 0 : REG_ERR_IO);
    keepFirst(&first, WriteSettingDword(SET_TOOL_TIPS, s->toolTipsOn != 0));
    // An unknown connection type or echo state writes nothing, which keeps the stored text.
    if (const char *type = ConnectionTypeText(s->connectionType))
        keepFirst(&first, WriteSettingText(SET_CONNECTION, type));
    if (const char *echo = EchoText(s->echoActive))
        keepFirst(&first, WriteSettingText(SET_ECHO, echo));
    keepFirst(&first, WriteSettingDword(SET_PROG_DIALOG, s->progDialogEnabled != 0));
    keepFirst(&first, WriteSettingDword(SET_CHECK_INTERVAL, asDword(s->checkInterval)));
    return first;
}

std::string ParameterFileDialogDirectory()
{
    auto folder = [](const std::string &dir) {
        // The error_code overload makes a missing or inaccessible path count as "not a folder"
        // instead of throwing.
        std::error_code ec;
        return !dir.empty() && std::filesystem::is_directory(dir, ec);
    };
    if (GetFilePopupDirHistoryCount() > 0) {
        char first[MAX_PATHNAME_LEN] = "";
        // Only history entry 0 is tried; if it is gone, the chosen parameter-file folder is tried
        // next.
        if (GetFilePopupDirHistory(0, first, sizeof first) >= 0 && folder(first))
            return first;
    }
    std::string chosen;
    if (ReadSettingText(SET_PARA_PATH, &chosen) == 0 && folder(chosen))
        return chosen;
    return std::string();
}
