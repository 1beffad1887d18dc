// The device list, the device names from a configuration directory, the
// device-menu entries, the last connection and the refusals of the
// disconnect request.
#include "connection/ConfigFileTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "connection/SearchForConnectionsThread.h"
#include "connection/threadsafe_vars.h"
#include "platform/registry/registry.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"

namespace {

// Registry key under HKEY_CURRENT_USER that holds the value Configuration_Path, the configuration
// directory.
const char kConfPathKey[] = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";

// SortValidConnections works in place on a buffer of ComDevListSize bytes. The input is copied
// into a zeroed buffer of that size, with its terminator. The input must be shorter than
// ComDevListSize. The count of kept lines goes to *count.
std::string Sorted(const std::string &list, int *count)
{
    std::vector<char> text(ComDevListSize, '\0');
    std::memcpy(text.data(), list.c_str(), list.size() + 1);
    *count = SortValidConnections(text.data());
    return text.data();
}

TEST(DeviceList, KeepsDeviceLinesSortedByPortThenAddress)
{
    int n = -1;
    // The two DEVICE:NO DEVICE lines are dropped whatever their address. The rest are ordered by
    // port, then by bus address, so COM1 comes before both COM4 lines and ADR:[1] before ADR:[2].
    EXPECT_EQ(Sorted("COM4|ADR:[2]|DEVICE:[300]|FW:[3]|\r\n"
                     "COM1|ADR:NO_BUS|DEVICE:[100]|FW:[1]|\r\n"
                     "COM2|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n"
                     "COM2|ADR:1-31|DEVICE:NO DEVICE|\r\n"
                     "COM4|ADR:[1]|DEVICE:[200]|FW:[2]|\r\n",
                     &n),
              "COM1|ADR:NO_BUS|DEVICE:[100]|FW:[1]|\r\n"
              "COM4|ADR:[1]|DEVICE:[200]|FW:[2]|\r\n"
              "COM4|ADR:[2]|DEVICE:[300]|FW:[3]|\r\n");
    EXPECT_EQ(n, 3);

    // Numeric keys: COM10 after COM9, address 10 after address 9.
    EXPECT_EQ(Sorted("COM10|ADR:NO_BUS|DEVICE:[1]|FW:[1]|\r\n"
                     "COM9|ADR:[10]|DEVICE:[2]|FW:[2]|\r\n"
                     "COM9|ADR:[9]|DEVICE:[3]|FW:[3]|\r\n",
                     &n),
              "COM9|ADR:[9]|DEVICE:[3]|FW:[3]|\r\n"
              "COM9|ADR:[10]|DEVICE:[2]|FW:[2]|\r\n"
              "COM10|ADR:NO_BUS|DEVICE:[1]|FW:[1]|\r\n");
    // Keys compare as numbers: COM9 before COM10 and ADR:[9] before ADR:[10], where text order
    // would put them the other way.
    EXPECT_EQ(n, 3);

    // A last piece without CR LF is not a line; nothing at all gives 0.
    EXPECT_EQ(Sorted("COM3|ADR:NO_BUS|DEVICE:[1]|FW:[1]|\r\nCOM1|ADR:NO_BUS|DEVICE:[2]|FW:[2]|", &n),
              "COM3|ADR:NO_BUS|DEVICE:[1]|FW:[1]|\r\n");
    // Only the part ended by CR LF counts, so the unended COM1 piece is gone and the count is 1.
    EXPECT_EQ(n, 1);
    // A list of only NO DEVICE lines becomes empty text with a count of 0.
    EXPECT_EQ(Sorted("COM2|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n", &n), "");
    EXPECT_EQ(n, 0);

    // A line of 64 characters or more is kept whole.
    const std::string longLine = "COM7|ADR:NO_BUS|DEVICE:[65535]|FW:[65535]|" + std::string(40, 'x') + "|";
    EXPECT_EQ(Sorted(longLine + "\r\n", &n), longLine + "\r\n");
    // Two equal lines compare as 0, so equal keys rank as ties.
    EXPECT_EQ(compar("COM4|ADR:[1]|", "COM4|ADR:[1]|"), 0);
}

// One parser takes both list lines ("COMn|ADR:...") and menu labels ("... COM:n [ADR:a])").
TEST(DeviceList, ParsesPortAndBusAddressOfLinesAndLabels)
{
    struct Case {
        const char *text;
        // Expected return value, port and address; -5 is the value every call starts with.
        int result, port, address;
    } cases[] = {
        {"COM3|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|", 0, 3, 255},
        {"COM12|ADR:[7]|DEVICE:[1234]|FW:[56]|", 0, 12, 7},
        {"com5|adr:[9]|device:[1]|fw:[2]|", 0, 5, 9},
        {"Pump (FW:3 COM:4 [ADR:7])", 0, 4, 7},
        {"Pump (FW:3 COM:4)", 0, 4, 255},
        {"?ID:1234? (FW:56 COM:21)", 0, 21, 255},
        {"Pump (FW:3)", -1, -5, -5},
        {"COM|ADR:[3]|", -1, -5, -5},
        {"COM3|ADR:[x]|DEVICE:[1]|FW:[2]|", -1, -5, -5},
        {"COM99999999999|ADR:NO_BUS|", -1, -5, -5},
    };
    // The rows show the rules. Line keys may be lower case. NO_BUS, or a label without [ADR:],
    // gives address 255. A missing COM number, a non-numeric address or a port too large to hold
    // returns -1 and leaves both outputs at -5.
    for (const Case &c : cases) {
        int port = -5, address = -5;
        EXPECT_EQ(GetConnectInformation(c.text, &port, &address), c.result) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
    }
}

// Both the DEVICE:[n] and FW:[n] fields must be present with digits. 65535 and 40000 are accepted.
// NO DEVICE, a missing FW field, empty brackets, or the FW-first line without a COM part return -1
// and touch neither output.
TEST(DeviceList, ParsesDeviceNumberAndSoftwareId)
{
    struct Case {
        const char *line;
        int result, device, software;
    } cases[] = {
        {"COM3|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|", 0, 1234, 56},
        {"COM3|ADR:[2]|DEVICE:[65535]|FW:[40000]|", 0, 65535, 40000},
        {"COM3|ADR:NO_BUS|DEVICE:NO DEVICE|", -1, -5, -5},
        {"COM3|ADR:NO_BUS|DEVICE:[1234]|", -1, -5, -5},
        {"FW:[5]|DEVICE:[1234]|", -1, -5, -5},
        {"COM3|DEVICE:[]|FW:[5]|", -1, -5, -5},
    };
    for (const Case &c : cases) {
        int device = -5, software = -5;
        EXPECT_EQ(GetConnectInfoDeviceAndFirmware(c.line, &device, &software), c.result) << c.line;
        EXPECT_EQ(device, c.device) << c.line;
        EXPECT_EQ(software, c.software) << c.line;
    }
}

// A name is four digits of device number, four of software id and two of index, then ".ozc". 12,
// 3, 5 gives "0012" "0003" "05".
TEST(DeviceList, ConfigFileNamesKeepTheirWidth)
{
    // Four spare bytes filled with '#' show any write past ConfigFileNameSize.
    char name[ConfigFileNameSize + 4];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(BuildConfigFileName(name, 12, 3, 5), 0);
    EXPECT_STREQ(name, "0012000305.ozc");
    EXPECT_EQ(BuildConfigFileName(name, 9999, 9999, 99), 0);
    EXPECT_STREQ(name, "9999999999.ozc");
    // Five-digit numbers name no file and write nothing past the field.
    std::memset(name, '#', sizeof name);
    // 65535 needs five digits, so the call fails and leaves an empty string. The byte just past
    // the field still holding '#' proves nothing was written beyond it.
    EXPECT_EQ(BuildConfigFileName(name, 65535, 3, 5), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(name[ConfigFileNameSize], '#');
    EXPECT_EQ(BuildConfigFileName(name, 12, 10000, 5), -1);
    // An index of 100 overflows its two digits just as 10000 overflows four. A null buffer fails
    // without a write.
    EXPECT_EQ(BuildConfigFileName(name, 12, 3, 100), -1);
    EXPECT_EQ(BuildConfigFileName(nullptr, 12, 3, 5), -1);
}

TEST(DeviceList, CountsPatternsAndDoublesBackslashes)
{
    // Matching ignores case and matches may overlap: "aa" is found at 0, 1 and 2 in "aaaa", giving
    // 3. An empty pattern counts 0.
    EXPECT_EQ(CountPattern("COM1;com2;CoM3", "com"), 3);
    EXPECT_EQ(CountPattern("aaaa", "aa"), 3);
    EXPECT_EQ(CountPattern("abc", ""), 0);

    // Each backslash is doubled in place. *size goes in as the buffer size and comes back as the
    // bytes the result needs, terminator included.
    char path[32] = "C:\\conf\\ozc";
    unsigned size = sizeof path;
    EXPECT_EQ(AddAddiotonalBackslashesToPath(path, &size), 0);
    EXPECT_STREQ(path, "C:\\\\conf\\\\ozc");
    EXPECT_EQ(size, std::strlen(path) + 1);

    // Seven characters with three backslashes need 10 characters plus a terminator, 11 bytes. The
    // 10-byte buffer gives -1, the text stays as it was, and size reports 11.
    char small[10] = "a\\b\\c\\d";
    size = sizeof small;
    EXPECT_EQ(AddAddiotonalBackslashesToPath(small, &size), -1);
    EXPECT_STREQ(small, "a\\b\\c\\d");
    EXPECT_EQ(size, 11u);

    // Text without backslashes comes back unchanged with 0.
    char plain[16] = "/home/ozc";
    size = sizeof plain;
    EXPECT_EQ(AddAddiotonalBackslashesToPath(plain, &size), 0);
    EXPECT_STREQ(plain, "/home/ozc");
}

// A configuration directory in a temporary home, named in the registry.
class DeviceNames : public ::testing::Test {
protected:
    // Points the configuration path in the registry at an ozc directory inside the temporary home.
    void SetUp() override
    {
        dir_ = home_.path() + "/ozc";
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kConfPathKey, "Configuration_Path", dir_.c_str()), 0);
    }

    // Binary mode keeps the CR LF endings exactly as written. A non-empty dir puts the file
    // somewhere other than the configuration directory.
    void Write(const std::string &name, const std::string &text, const std::string &dir = "")
    {
        std::ofstream(dir.empty() ? dir_ + "/" + name : dir + "/" + name, std::ios::binary) << text;
    }
    // A [Geraet] section holding the device name, 12 and 34, ended by an empty line, followed by a
    // [System] section.
    static std::string Config(const std::string &deviceName)
    {
        return "Konfig-File_v0.1\r\n\r\n[Geraet]\r\n" + deviceName + "\r\n12\r\n34\r\n\r\n[System]\r\nX\r\n\r\n";
    }
    // The label starts as "untouched", so a call that writes nothing shows in the result. *result
    // gets GetDeviceName's return value.
    static std::string Name(const char *line, int *result)
    {
        char label[DeviceLabelSize];
        std::strcpy(label, "untouched");
        *result = GetDeviceName(line, label);
        return label;
    }

    TempHome home_;
    std::string dir_;
};

// Files for device 12 and software 34 differ in their two index digits, and the name comes from
// the highest one, 07 over 03. The .bak name does not end in .ozc and is passed over although its
// index is 99.
TEST_F(DeviceNames, LabelsFromTheNewestConfigurationFile)
{
    Write("0012003403.ozc", Config("Old_Drive"));
    Write("0012003407.ozc", Config("Pump"));
    Write("0012003499.ozc.bak", Config("Backup"));
    int rc = 0;
    // The label is "<name> (FW:<software> COM:<port>)". " [ADR:a]" goes inside the bracket only
    // when the line has a bus address.
    EXPECT_EQ(Name("COM4|ADR:NO_BUS|DEVICE:[12]|FW:[34]|", &rc), "Pump (FW:34 COM:4)");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Name("COM4|ADR:[7]|DEVICE:[12]|FW:[34]|", &rc), "Pump (FW:34 COM:4 [ADR:7])");
    EXPECT_EQ(rc, 0);

    // The search returns the file name of the highest index for the device and software pair.
    char file[ConfigFileNameSize];
    EXPECT_EQ(GetConfigWithHighestIndex(file, dir_.c_str(), 12, 34), 0);
    EXPECT_STREQ(file, "0012003407.ozc");
    // Nothing exists for software 35, so the result is -1, yet the buffer still holds the name
    // with index 00.
    EXPECT_EQ(GetConfigWithHighestIndex(file, dir_.c_str(), 12, 35), -1);
    EXPECT_STREQ(file, "0012003500.ozc");
}

// Three kinds of file: none for device 77, a [Geraet] section with no closing empty line for 55,
// no [Geraet] section for 56.
TEST_F(DeviceNames, UnnamedDevicesGetTheIdLabel)
{
    // No [Geraet] section ended by an empty line.
    Write("0055000101.ozc", "Konfig-File_v0.1\r\n\r\n[Geraet]\r\nCut_Off");
    Write("0056000101.ozc", "Konfig-File_v0.1\r\n\r\n[System]\r\nX\r\n\r\n");
    int rc = 0;
    // Without a name the label begins "?ID:<device>?". The return tells the cases apart: -2 when
    // no file exists, -1 when a file exists but gives no name.
    EXPECT_EQ(Name("COM2|ADR:NO_BUS|DEVICE:[77]|FW:[12]|", &rc), "?ID:77? (FW:12 COM:2)");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(Name("COM2|ADR:[3]|DEVICE:[55]|FW:[1]|", &rc), "?ID:55? (FW:1 COM:2 [ADR:3])");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(Name("COM2|ADR:NO_BUS|DEVICE:[56]|FW:[1]|", &rc), "?ID:56? (FW:1 COM:2)");
    EXPECT_EQ(rc, -1);
    // Five-digit ids fit the label and have no file.
    EXPECT_EQ(Name("COM127|ADR:[127]|DEVICE:[65535]|FW:[65535]|", &rc),
              "?ID:65535? (FW:65535 COM:127 [ADR:127])");
    EXPECT_EQ(rc, -2);
    // A line that does not parse leaves the label alone.
    EXPECT_EQ(Name("COM2|ADR:NO_BUS|DEVICE:NO DEVICE|", &rc), "untouched");
    EXPECT_EQ(rc, -1);
}

// A 300-character name is cut to DeviceNameMaxLength. With port 65535 and address 127 the whole
// label still stays under DeviceLabelSize, so there is room for the terminator.
TEST_F(DeviceNames, LongNamesAreCutToFit)
{
    const std::string longName(300, 'N');
    Write("0001000200.ozc", Config(longName));
    int rc = 0;
    const std::string label = Name("COM65535|ADR:[127]|DEVICE:[1]|FW:[2]|", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(label, std::string(DeviceNameMaxLength, 'N') + " (FW:2 COM:65535 [ADR:127])");
    EXPECT_LT(label.size(), size_t(DeviceLabelSize));
}

// Removing the registry value makes the lookup fall back to the current working directory, which
// is set to the configuration directory here.
TEST_F(DeviceNames, WithoutConfigurationPathTheWorkingDirectoryIsSearched)
{
    ASSERT_EQ(RegRemoveValue(HKEY_CURRENT_USER, kConfPathKey, "Configuration_Path"), 0);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Write("0012003401.ozc", Config("Here"));
    unsigned size = 0;
    // The first call with a null buffer only reports the size needed, terminator included. The
    // second fills a buffer of that size.
    EXPECT_EQ(GetConfigFilePath(nullptr, &size), 0);
    std::vector<char> dir(size, '\0');
    EXPECT_EQ(GetConfigFilePath(dir.data(), &size), 0);
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(size, cwd.size() + 1);
    EXPECT_EQ(std::string(dir.data()), cwd);
    int rc = 0;
    EXPECT_EQ(Name("COM1|ADR:NO_BUS|DEVICE:[12]|FW:[34]|", &rc), "Here (FW:34 COM:1)");
    // Restores the working directory for the tests that follow.
    std::filesystem::current_path(old);
}

// A section is found by its header in any case, and runs through the empty line that ends it.
TEST_F(DeviceNames, SectionTextUpToItsEmptyLine)
{
    const std::string path = dir_ + "/sections.txt";
    Write("sections.txt", "head\r\n[geraet]\r\nName\r\n1\r\n\r\n[Open]\r\nno end");
    FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    unsigned size = 0;
    // The size protocol again: a null buffer asks for the length plus the terminator.
    ASSERT_EQ(FindConfigParameters("[Geraet]", nullptr, f, &size), 0);
    const std::string expected = "[geraet]\r\nName\r\n1\r\n\r\n";
    EXPECT_EQ(size, expected.size() + 1);
    std::vector<char> text(size);
    // The same FILE serves every call, and the section is found again after being read. So a
    // search does not depend on where the previous call left the file.
    ASSERT_EQ(FindConfigParameters("[Geraet]", text.data(), f, &size), 0);
    EXPECT_EQ(std::string(text.data()), expected);

    unsigned tooSmall = 5;
    // A buffer smaller than the section gives -1. So does a section without its closing empty line
    // ([Open]) and a header that is absent.
    EXPECT_EQ(FindConfigParameters("[Geraet]", text.data(), f, &tooSmall), -1);
    EXPECT_EQ(FindConfigParameters("[Open]", nullptr, f, &size), -1);
    EXPECT_EQ(FindConfigParameters("[Missing]", nullptr, f, &size), -1);
    std::fclose(f);
}

// Each entry keeps port and bus address in fields beside its label. The name here reads like COM 9
// address 5, and parsing the label back would give that wrong target.
TEST_F(DeviceNames, MenuEntriesKeepTheirTargetBesideTheLabel)
{
    // A name that reads like another target.
    Write("0012003401.ozc", Config("Trap COM:9 [ADR:5]"));
    char list[ComDevListSize] = "COM3|ADR:NO_BUS|DEVICE:[12]|FW:[34]|\r\n"
                                "COM2|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n"
                                "COM2|ADR:[4]|DEVICE:[77]|FW:[1]|\r\n";
    std::vector<DeviceMenuEntry> entries;
    // The NO DEVICE line yields no entry, so 2 of 3. Entries come in port order, so COM2 comes
    // before COM3.
    EXPECT_EQ(BuildDeviceMenuEntries(list, &entries), 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].label, "?ID:77? (FW:1 COM:2 [ADR:4])");
    // named is 0 for the "?ID:" label, which has no configuration file, and 1 for the entry whose
    // name came from a file.
    EXPECT_EQ(entries[0].named, 0);
    EXPECT_EQ(entries[0].port, 2);
    EXPECT_EQ(entries[0].busAddress, 4);
    EXPECT_STREQ(entries[1].label, "Trap COM:9 [ADR:5] (FW:34 COM:3)");
    EXPECT_EQ(entries[1].named, 1);
    EXPECT_EQ(entries[1].port, 3);
    EXPECT_EQ(entries[1].busAddress, 255);
    EXPECT_EQ(entries[1].deviceNumber, 12);
    EXPECT_EQ(entries[1].softwareId, 34);

    // Entries are stored under an id. Find copies the stored entry out, an unknown id gives -1,
    // and Clear removes them all.
    ClearDeviceMenuEntries();
    EXPECT_EQ(AddDeviceMenuEntry(7, &entries[1]), 0);
    DeviceMenuEntry found{};
    EXPECT_EQ(FindDeviceMenuEntry(7, &found), 0);
    EXPECT_EQ(found.port, 3);
    EXPECT_EQ(FindDeviceMenuEntry(8, &found), -1);
    ClearDeviceMenuEntries();
    EXPECT_EQ(FindDeviceMenuEntry(7, &found), -1);
}

class LastConnection : public ::testing::Test {
protected:
    // Each test gets its own shared record and locks, created before and discarded after.
    void SetUp() override { ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0); }
    void TearDown() override { DiscardThreadSafeVariablesAndLocks(); }
    TempHome home_;
};

TEST_F(LastConnection, StoredInTheProductKey)
{
    int port = -5, address = -5;
    // Before any write the read fails and leaves both outputs untouched.
    EXPECT_NE(ReadActualConnectionFromRegistry(&port, &address), 0);
    EXPECT_EQ(port, -5);
    EXPECT_EQ(address, -5);

    EXPECT_EQ(WriteActualConnectionToRegistry(3, 255), 0);
    EXPECT_EQ(ReadActualConnectionFromRegistry(&port, &address), 0);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(address, 255);
    unsigned long raw = 0;
    // The address is stored as a separate LastAddress value of type unsigned long in the product
    // key.
    EXPECT_EQ(RegReadULong(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano", "LastAddress", &raw), 0);
    EXPECT_EQ(raw, 255u);

    // Only both values together count.
    ASSERT_EQ(RegRemoveValue(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano", "LastAddress"), 0);
    // With LastAddress removed the port alone is not returned: the read fails and port keeps -5.
    port = address = -5;
    EXPECT_NE(ReadActualConnectionFromRegistry(&port, &address), 0);
    EXPECT_EQ(port, -5);
}

// No worker thread runs in this fixture, and the record shows the link up at step 8.
TEST_F(LastConnection, DisconnectWithoutWorkerChangesNothing)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->linkUp = 1;
    ci->timerStep = 8;
    ReleasePointerTostrToConnectInfo();
    for (int mode : {1, 0, 7})
        EXPECT_EQ(DisconnectConnectDeviceFromActiveConnection(mode), -2) << mode;
    const ConnectInfo after = GetstrToConnectInfo();
    EXPECT_EQ(after.timerStep, 8);
    EXPECT_EQ(after.abortRequest, 0);
    EXPECT_EQ(after.connectWanted, 0);
}

TEST_F(LastConnection, NoUsableMenuEntryWarnsAndStartsNoLink)
{
    // Builds a panel with a Device menu and its Devices submenu. mBarHandle is set to that menu
    // bar.
    ui::ResetModel();
    ui::UiDriver driver;
    const int panel = NewPanel(0, "Main", 0, 0, 300, 400);
    mBarHandle = NewMenuBar(panel);
    NewMenu(mBarHandle, MENU_DEVICE, "__Device", 0);
    NewMenuItem(mBarHandle, MENU_DEVICE, MENU_DEVICE_DEVICES, "D__evices", 0, 0, nullptr, nullptr);
    NewSubMenu(mBarHandle, MENU_DEVICE_DEVICES, MENU_DEVICE_DEVICES_SUB);
    ClearDeviceMenuEntries();
    // The stored last connection, port 4 address 7, is the target the round-1 label names.
    ASSERT_EQ(WriteActualConnectionToRegistry(4, 7), 0);

    // An empty menu, then an item that is no device entry.
    for (int round = 0; round < 2; ++round) {
        // The round-1 item's label parses to port 4 address 7, but it was never registered with
        // AddDeviceMenuEntry. Both rounds end in the same warning.
        if (round == 1)
            NewMenuItem(mBarHandle, MENU_DEVICE_DEVICES_SUB, 0, "Pump (FW:3 COM:4 [ADR:7])", 0, 0,
                        nullptr, nullptr);
        // Queues the answer for the one warning popup each round is expected to show.
        driver.responder().QueueYes();
        EXPECT_EQ(ConnectionNewStart(), -1);
        const std::vector<ui::PopupRequest> shown = driver.responder().Shown();
        // One new popup per round: one after round 0, two after round 1.
        ASSERT_EQ(shown.size(), size_t(round + 1));
        EXPECT_EQ(shown.back().title, "Warning Modul: CtrlConnectivityFunct");
        EXPECT_EQ(shown.back().message, "bad return value from \r\nFunction: GetConnectInformation(...)");
        // The link flags are read under wMutualExcl.
        CmtGetLock(wMutualExcl);
        EXPECT_EQ(g_RS232_Existing, 1);
        EXPECT_EQ(g_RS485_Existing, 1);
        CmtReleaseLock(wMutualExcl);
        const ConnectInfo ci = GetstrToConnectInfo();
        // The next target stays 0/0, so no connection was set up to begin.
        EXPECT_EQ(ci.nextPort, 0);
        EXPECT_EQ(ci.nextBusAddress, 0);
    }
    // Frees the panel and clears the global menu handle, so no later test finds this menu.
    DiscardPanel(panel);
    mBarHandle = 0;
    ui::ResetModel();
}

} // namespace
