#pragma once
// The program's persistent settings: one table of every registry value, the
// record that carries the values between the registry and the controls, and
// the reads and writes of start-up, exit and the options dialog.
//
// Start-up fills a VeltranoSettings with ReadSettingsAtStart and moves the
// values into the controls and records; exit moves them back into the
// record and writes them. Values read at other moments (the configuration
// directory, the last connection, the exclusions, "DEFAULT", the window
// positions) have their own helpers. No registry failure is ever shown to the user: a
// value that cannot be read leaves its default.
#include <string>
#include <vector>

#include "platform/registry/registry.h"

// Product key and its subkeys under HKEY_CURRENT_USER (the product key also
// under HKEY_LOCAL_MACHINE).
inline constexpr const char *kProductKey = "Software\\KestrovaleWerke\\Veltrano";
inline constexpr const char *kKeyShowDigits = "Software\\KestrovaleWerke\\Veltrano\\ShowDigits";
inline constexpr const char *kKeyLanguage = "Software\\KestrovaleWerke\\Veltrano\\Language";
inline constexpr const char *kKeyDirList = "Software\\KestrovaleWerke\\Veltrano\\DirList";
inline constexpr const char *kKeyProgDialog = "Software\\KestrovaleWerke\\Veltrano\\ProgDialog";
inline constexpr const char *kKeyCheckInterval = "Software\\KestrovaleWerke\\Veltrano\\CheckInterval";
inline constexpr const char *kKeyBluetoothExcl = "Software\\KestrovaleWerke\\Veltrano\\BluetoothExcl";
inline constexpr const char *kKeyProtocoll = "Software\\KestrovaleWerke\\Veltrano\\Protocoll";
inline constexpr const char *kKeyRS485 = "Software\\KestrovaleWerke\\Veltrano\\RS485";
inline constexpr const char *kKeyRS232 = "Software\\KestrovaleWerke\\Veltrano\\RS232";
inline constexpr const char *kKeyToolTip = "Software\\KestrovaleWerke\\Veltrano\\ToolTip";
inline constexpr const char *kKeyCoordinatesP1 = "Software\\KestrovaleWerke\\Veltrano\\Coordinates\\p1";
inline constexpr const char *kKeyCoordinatesP2 = "Software\\KestrovaleWerke\\Veltrano\\Coordinates\\p2";
inline constexpr const char *kKeyConfPath = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";
inline constexpr const char *kKeyParaPath = "Software\\KestrovaleWerke\\Veltrano\\ParaPath";
inline constexpr const char *kKeyExclCom = "Software\\KestrovaleWerke\\Veltrano\\ExclCom";
inline constexpr const char *kKeyEthernet = "Software\\KestrovaleWerke\\Veltrano\\Ethernet";

// The initial values of the controls whose state is the default of a value
// (the environment page's interval, the RS-485 page's end address).
inline constexpr int kPanelCheckInterval = 30;
inline constexpr int kPanelEndAddress = 31;

// Text values read at start go through a buffer of this many characters.
inline constexpr unsigned kSettingTextBuffer = 264;

enum SettingId {
    SET_DIGITS,            // ShowDigits "Digits"
    SET_LANGUAGE,          // Language "Language"
    SET_OZC_VERSION,       // machine: "OZCVersion"
    SET_DIR_LIST,          // DirList "dir_" + n
    SET_PROG_DIALOG,       // ProgDialog "enable ProgDialog"
    SET_CHECK_INTERVAL,    // CheckInterval "check com port interval"
    SET_BLUETOOTH_EXCL,    // BluetoothExcl "Bth"
    SET_CONNECTION,        // Protocoll "Connection"
    SET_ECHO,              // RS485 "Echo"
    SET_RS485_AUTO_COM,    // RS485 "AUTO_COM"
    SET_RS232_AUTO_COM,    // RS232 "AUTO_COM"
    SET_END_ADDRESS,       // RS485 "END_ADDRESS"
    SET_RS485_DEFAULT,     // RS485 "DEFAULT"
    SET_TOOL_TIPS,         // ToolTip "enable ToolTips"
    SET_MAIN_TOP,          // Coordinates\p1 "top"
    SET_MAIN_LEFT,         // Coordinates\p1 "left"
    SET_MAIN_WIDTH,        // Coordinates\p1 "width"
    SET_MAIN_HEIGHT,       // Coordinates\p1 "height"
    SET_EDIT_TOP,          // Coordinates\p2 "top"
    SET_EDIT_LEFT,         // Coordinates\p2 "left"
    SET_CONF_PATH,         // ConfPath "Configuration_Path"
    SET_PARA_PATH,         // ParaPath "Parameterfile_Path"
    SET_EXCL_COM,          // ExclCom "ExclCom_" + n
    SET_ETHERNET_LABEL,    // Ethernet "LABEL"
    SET_LAST_PORT,         // product key "LastPort"
    SET_LAST_ADDRESS,      // product key "LastAddress"
    SET_MACHINE_EXCL_COM,  // machine: "ExclCom"
    SETTING_COUNT
};

enum SettingType { SETTING_DWORD, SETTING_TEXT };

struct SettingInfo {
    SettingId id;
    RegRootKey root;
    const char *key;         // full key path below the root
    const char *valueName;   // for a numbered family the prefix of "prefix" + n
    int numbered;            // 1: values valueName + 0, + 1, ...
    SettingType type;
    unsigned maxLength;      // longest text accepted on reading, 0 = any
    int readTries;           // attempts per read / write (stop at the first success)
    int writeTries;
};

// The table, indexed by SettingId.
extern const SettingInfo g_settingTable[SETTING_COUNT];

// Every setting's value. The initialisers are the defaults of values that
// are missing; found[id] says whether the value was read at start.
struct VeltranoSettings {
    int found[SETTING_COUNT] = {};

    int tabletoogle = 0;                  // "Digits": digit column shown
    int lVar = 0;                         // "Language": language index
    int languagesLoaded = 0;              // exit writes "Language" only when 1
    std::string ozcPack = "xx";           // "OZCVersion" in decimal, else "xx"
    std::vector<std::string> dirHistory;  // "dir_" + i = entry i of the dialogs'
                                          // history, the last folder first
    int progDialogEnabled = 0;            // "enable ProgDialog"
    int checkInterval = kPanelCheckInterval; // "check com port interval", seconds
    int bluetoothExcl = 0;                // "Bth"
    int connectionType = 0;               // "Connection": 0 RS-232, 1 RS-485, 2 Ethernet
    int echoActive = 0;                   // "Echo"
    int lastRs485Port = 0;                // RS485 "AUTO_COM"
    int lastRs232Port = 0;                // RS232 "AUTO_COM"
    int endAddress = kPanelEndAddress;    // "END_ADDRESS"
    std::string rs485Default;             // "DEFAULT": label of the RS-485 port ring's item
    int toolTipsOn = 1;                   // "enable ToolTips"
    int editTop = 0, editLeft = 0;        // Coordinates\p2, written at exit; the
                                          // edit box's placement reads them
    int ethernetLabelWanted = 0;          // exit writes "LABEL" only when 1
    std::string ethernetLabel;
};

// All values read at start, in the start-up order, into the record; only
// values that are read change it. Returns 0.
int ReadSettingsAtStart(VeltranoSettings *settings);

// The values written at exit, from the record, in two parts: those before
// the main window's rectangle (its own save, RestoreSecureMainPanel mode 1)
// and those after the panels are discarded. Writes are not verified; 0, or
// the first failing write's registry error (the writes after it are still
// made).
int WriteExitSettingsBeforeDiscard(const VeltranoSettings *settings);
int WriteExitSettingsAfterDiscard(const VeltranoSettings *settings);

// One value of the table (not a numbered one), with the table's tries and
// text limit. 0 or the registry error of the last try.
int ReadSettingDword(SettingId id, unsigned long *value);
int WriteSettingDword(SettingId id, unsigned long value);
int ReadSettingText(SettingId id, std::string *text);
int WriteSettingText(SettingId id, const char *text);

// "Language": 0 read and set; -1 the value cannot be read (also a text of
// more than 4 characters), language unchanged; -2 not a decimal number.
int ReadLanguageIndex(int *language);
// 0 written; -1 the write failed.
int WriteLanguageIndex(int language);

// "AUTO_COM": the decimal number after "COM". 0 and *port set when it is
// above 0; -1 otherwise, *port unchanged.
int ParseAutoCom(const char *text, int *port);

// "Connection": "RS232" 0, "RS485" 1, "Ethernet" 2, any other text 0 (exact
// case). The text of a type, or nullptr for an unknown one.
int ConnectionTypeFromText(const char *text);
const char *ConnectionTypeText(int connectionType);

// "Echo": "activ" sets *echoActive 1, any other text leaves it. The text of
// a state: "activ" for 1, "inactiv" for 0, nullptr otherwise.
void EchoFromText(const char *text, int *echoActive);
const char *EchoText(int echoActive);

// "DirList": the key's value count taken, then "dir_" + (count - 1) down to
// "dir_" + 0 read; history[i] = "dir_" + i. A value that cannot be read is
// left out. Returns the number read.
int ReadDirList(std::vector<std::string> *history);
// history[i] as "dir_" + i; values beyond the history stay. 0 or the first error.
int WriteDirList(const std::vector<std::string> &history);

// "ExclCom_" + i for i below the key's value count, 3 tries each; missing
// indices are skipped. Returns the number of ports read.
int ReadPortExclusions(std::vector<unsigned long> *ports);

// The rewrite on options OK: the old "ExclCom_" + 0 .. count-1 removed in
// turn (3 tries each, the first that cannot be removed ends the removal),
// then each port of the unmarked list items, in list order, written as
// "ExclCom_" + k (3 tries), k advancing after each success. Returns the
// number of exclusions written.
int WritePortExclusions(const std::vector<unsigned long> &unmarkedPorts);

// "LastPort" then "LastAddress" (255 = single device), 2 tries each. Read:
// 0 and both set only when both were read, else the failing read's error.
// Write: 0, or the failing write's error (a failed "LastPort" leaves
// "LastAddress" unwritten).
int ReadLastConnection(int *port, int *busAddress);
int WriteLastConnection(int port, int busAddress);

// Coordinates\p1: 0 and all four set only when all four were read.
int ReadMainWindowRect(int *top, int *left, int *width, int *height);
int WriteMainWindowRect(int top, int left, int width, int height);
// Coordinates\p2: each output set when its value was read; 0 when both were.
int ReadEditBoxPosition(int *top, int *left);
int WriteEditBoxPosition(int top, int left);

// The folder the Open and Save As dialogs of parameter files start in: the
// first folder of the dialogs' history, else the chosen parameter-file
// folder ("Parameterfile_Path"), each only while it exists; empty when
// neither does (the dialog then starts in the working directory).
std::string ParameterFileDialogDirectory();
