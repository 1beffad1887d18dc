/*
 * Tests the settings layer on top of the registry emulation. Each test gets its own temporary home
 * and machine directory through environment variables, and the registry cache is dropped before
 * and after each test so that reads come from that test's files. Tests store values either through
 * the exit writers or directly with RegWrite calls, drop the cache, and read them back through the
 * start-up readers. Some tests also check the text of user.reg itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"

namespace {

// A fresh settings home and machine directory per test.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp needs the trailing six X characters, which it replaces in place in this buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "veltrano-settings-XXXXXX").string();
        // A null result means no directory was made, and the fatal assert then stops the test
        // before any environment variable is set.
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        root_ = pattern;
        // Only the machine directory is created here; the home path is merely named.
        std::filesystem::create_directories(root_ + "/machine");
        ::setenv("VELTRANO_HOME", (root_ + "/home").c_str(), 1);
        ::setenv("VELTRANO_MACHINE_DIR", (root_ + "/machine").c_str(), 1);
        // Drops cached registry state so that reads go to this test's fresh files.
        RegForgetCache();
    }
    void TearDown() override
    {
        // The cache is forgotten before the files are removed, so nothing cached outlives the
        // directory.
        RegForgetCache();
        std::filesystem::remove_all(root_);
    }

    std::string userFile() const
    {
        // If user.reg does not exist yet, the stream fails and the function returns an empty
        // string.
        std::ifstream in(root_ + "/home/user.reg");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeMachineFile(const std::string &body) const
    {
        // Each call overwrites machine.reg completely, with the REGEDIT4 header and a blank line
        // placed before the body.
        std::ofstream(root_ + "/machine/machine.reg") << "REGEDIT4\n\n" << body;
    }

    // The temporary directory made in SetUp; both the home and machine paths lie under it.
    std::string root_;
};

std::string text(const char *key, const char *name)
{
    // The 300-byte buffer starts empty, and size is passed in as its capacity and comes back as
    // the stored length.
    char buffer[300] = "";
    unsigned size = sizeof buffer;
    // Any nonzero status, such as a missing value or a text too long for the buffer, is turned
    // into "<missing>".
    if (RegReadString(HKEY_CURRENT_USER, key, name, buffer, size, &size) != 0)
        return "<missing>";
    return buffer;
}

unsigned valueCount(const char *key)
{
    // The count starts at 0, so a failed query, for example on a key that does not exist, reports
    // zero values.
    unsigned count = 0;
    RegQueryInfoOnKey(HKEY_CURRENT_USER, key, nullptr, &count, nullptr, nullptr, nullptr);
    return count;
}

TEST_F(SettingsTest, TableHasOneRowPerSettingInOrder)
{
    for (int i = 0; i < SETTING_COUNT; ++i) {
        const SettingInfo &row = g_settingTable[i];
        EXPECT_EQ(i, row.id) << row.valueName;
        EXPECT_TRUE(row.key && row.valueName);
        // Row i must carry id i, and the two machine-level settings must be the only rows under
        // HKEY_LOCAL_MACHINE.
        EXPECT_EQ(row.root == HKEY_LOCAL_MACHINE, i == SET_OZC_VERSION || i == SET_MACHINE_EXCL_COM);
    }
}

TEST_F(SettingsTest, EmptyRegistryGivesTheDefaults)
{
    VeltranoSettings s;
    // Starts at 3 so the test shows that a start with no stored language resets lVar to 0.
    s.lVar = 3;
    ASSERT_EQ(0, ReadSettingsAtStart(&s));
    for (int i = 0; i < SETTING_COUNT; ++i)
        EXPECT_EQ(0, s.found[i]) << g_settingTable[i].valueName;
    EXPECT_EQ(0, s.lVar);
    EXPECT_EQ("xx", s.ozcPack);
    EXPECT_EQ(0, s.tabletoogle);
    EXPECT_EQ(1, s.toolTipsOn);
    EXPECT_EQ(0, s.connectionType);
    EXPECT_EQ(kPanelCheckInterval, s.checkInterval);
    EXPECT_EQ(kPanelEndAddress, s.endAddress);
    EXPECT_TRUE(s.dirHistory.empty());
}

TEST_F(SettingsTest, ExitValuesComeBackAtTheNextStart)
{
    VeltranoSettings out;
    out.tabletoogle = 1;
    out.lVar = 2;
    out.languagesLoaded = 1;
    out.dirHistory = {"/data/a", "/data/b \"x\""};
    out.progDialogEnabled = 1;
    out.checkInterval = 12;
    out.connectionType = 1;
    out.echoActive = 1;
    out.lastRs485Port = 7;
    out.lastRs232Port = 12;
    out.endAddress = 10;
    out.rs485Default = "COM7";
    out.toolTipsOn = 0;
    // Stored as a dword, -8 appears in the file as its two's complement fffffff8, which the loop
    // below checks.
    out.editTop = -8; // a window may stand beyond the screen edge
    out.editLeft = 400;
    ASSERT_EQ(0, WriteExitSettingsBeforeDiscard(&out));
    // Both exit stages run, so values from both stages reach the file.
    ASSERT_EQ(0, WriteExitSettingsAfterDiscard(&out));

    // Forgetting the cache makes the following reads parse user.reg as written.
    RegForgetCache();
    VeltranoSettings in;
    ASSERT_EQ(0, ReadSettingsAtStart(&in));
    EXPECT_EQ(1, in.tabletoogle);
    EXPECT_EQ(2, in.lVar);
    EXPECT_EQ(out.dirHistory, in.dirHistory);
    EXPECT_EQ(1, in.progDialogEnabled);
    EXPECT_EQ(12, in.checkInterval);
    EXPECT_EQ(1, in.connectionType);
    EXPECT_EQ(1, in.echoActive);
    EXPECT_EQ(7, in.lastRs485Port);
    EXPECT_EQ(12, in.lastRs232Port);
    EXPECT_EQ(10, in.endAddress);
    EXPECT_EQ(0, in.toolTipsOn);
    int top = 0, left = 0;
    EXPECT_EQ(0, ReadEditBoxPosition(&top, &left));
    EXPECT_EQ(-8, top);
    EXPECT_EQ(400, left);
    std::string def;
    ASSERT_EQ(0, ReadSettingText(SET_RS485_DEFAULT, &def));
    EXPECT_EQ("COM7", def);
    // Nothing wrote the Ethernet label, so reading it reports not found.
    EXPECT_EQ(REG_ERR_NOT_FOUND, ReadSettingText(SET_ETHERNET_LABEL, &def)) << "no toolbar device control";

    const std::string file = userFile();
    for (const char *line : {"[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\Protocoll]\n"
                             "\"Connection\"=\"RS485\"\n",
                             "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\RS485]\n"
                             "\"AUTO_COM\"=\"COM7\"\n\"DEFAULT\"=\"COM7\"\n\"END_ADDRESS\"=dword:0000000a\n"
                             "\"Echo\"=\"activ\"\n",
                             "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\Language]\n"
                             "\"Language\"=\"2\"\n",
                             "\"top\"=dword:fffffff8\n"})
        EXPECT_NE(std::string::npos, file.find(line)) << line << "--- in ---\n" << file;
}

TEST_F(SettingsTest, ExitSkipsValuesWithoutAText)
{
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyProtocoll, "Connection", "Ethernet"));
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyLanguage, "Language", "1"));
    VeltranoSettings s;
    // connectionType 5 and echoActive 2 have no matching text, so the exit leaves "Ethernet" as it
    // is and writes no Echo value at all.
    s.connectionType = 5;
    s.echoActive = 2;
    // lVar 4 is not written because no languages are loaded, so the stored "1" survives.
    s.lVar = 4; // no languages loaded
    ASSERT_EQ(0, WriteExitSettingsAfterDiscard(&s));
    EXPECT_EQ("Ethernet", text(kKeyProtocoll, "Connection"));
    EXPECT_EQ("1", text(kKeyLanguage, "Language"));
    EXPECT_EQ("<missing>", text(kKeyRS485, "Echo"));
}

TEST_F(SettingsTest, StoredTextsAtStart)
{
    struct Case {
        const char *key;
        const char *name;
        std::string stored;
        std::function<int(const VeltranoSettings &)> field;
        int expected;
    };
    auto rs485Port = [](const VeltranoSettings &s) { return s.lastRs485Port; };
    auto rs232Port = [](const VeltranoSettings &s) { return s.lastRs232Port; };
    auto type = [](const VeltranoSettings &s) { return s.connectionType; };
    auto echo = [](const VeltranoSettings &s) { return s.echoActive; };
    auto language = [](const VeltranoSettings &s) { return s.lVar; };
    // The record starts with both ports at 4 and language 1, so that "left
    // unchanged" shows.
    const Case cases[] = {
        {kKeyRS485, "AUTO_COM", "COM12", rs485Port, 12},
        {kKeyRS232, "AUTO_COM", "COM3", rs232Port, 3},
        {kKeyRS485, "AUTO_COM", "COM0", rs485Port, 4},
        {kKeyRS485, "AUTO_COM", "COM-2", rs485Port, 4},
        {kKeyRS232, "AUTO_COM", "COMX", rs232Port, 4},
        {kKeyRS232, "AUTO_COM", "COM99999999999", rs232Port, 4},
        {kKeyRS485, "AUTO_COM", "COM" + std::string(300, '1'), rs485Port, 4},
        {kKeyProtocoll, "Connection", "rs485", type, 0},
        {kKeyProtocoll, "Connection", "RS485", type, 1},
        {kKeyProtocoll, "Connection", "Ethernet", type, 2},
        {kKeyProtocoll, "Connection", "Modem", type, 0},
        {kKeyRS485, "Echo", "inactiv", echo, 0},
        {kKeyRS485, "Echo", "activ", echo, 1},
        {kKeyRS485, "Echo", "ACTIV", echo, 0},
        {kKeyLanguage, "Language", "abc", language, 0},
        {kKeyLanguage, "Language", "12345", language, 0},
        {kKeyLanguage, "Language", "", language, 0},
        {kKeyLanguage, "Language", "3", language, 3},
    };
    for (const Case &c : cases) {
        // The stored text is cut to 20 characters so the 300-digit case keeps the trace short.
        SCOPED_TRACE(std::string(c.name) + " = " + c.stored.substr(0, 20));
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, c.key, c.name, c.stored.c_str()));
        VeltranoSettings s;
        // The ports start at 4 and lVar at 1, so a rejected port text shows as 4. A rejected
        // language text shows as 0, not 1, because the start resets it.
        s.lastRs485Port = s.lastRs232Port = 4;
        s.lVar = 1;
        ReadSettingsAtStart(&s);
        EXPECT_EQ(c.expected, c.field(s));
        // Removing the value keeps each case independent of the one before.
        ASSERT_EQ(0, RegRemoveValue(HKEY_CURRENT_USER, c.key, c.name));
    }

    int lang = 9;
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyLanguage, "Language", "abc"));
    // Non-numeric text and "12345" return the different codes -2 and -1, and in both cases lang
    // keeps its prior value of 9.
    EXPECT_EQ(-2, ReadLanguageIndex(&lang));
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyLanguage, "Language", "12345"));
    EXPECT_EQ(-1, ReadLanguageIndex(&lang));
    EXPECT_EQ(9, lang);
}

TEST_F(SettingsTest, MachineValues)
{
    VeltranoSettings s;
    // With no machine.reg, the pack name falls back to "xx".
    ReadSettingsAtStart(&s);
    EXPECT_EQ("xx", s.ozcPack);

    writeMachineFile("[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n"
                     "\"OZCVersion\"=dword:00000011\n\"ExclCom\"=\"COM2;COM5;\"\n");
    ReadSettingsAtStart(&s);
    // The dword 0x11 is turned into decimal text, so it reads as "17".
    EXPECT_EQ("17", s.ozcPack);
    std::string excl;
    ASSERT_EQ(0, ReadSettingText(SET_MACHINE_EXCL_COM, &excl));
    EXPECT_EQ("COM2;COM5;", excl);
    // Machine-level values are read-only to the settings layer.
    EXPECT_EQ(REG_ERR_ACCESS_DENIED, WriteSettingText(SET_MACHINE_EXCL_COM, "COM1;"));
}

TEST_F(SettingsTest, PortExclusionsRewrittenOnOk)
{
    for (unsigned long port : {3UL, 5UL, 8UL})
        ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kKeyExclCom,
                                   ("ExclCom_" + std::to_string(valueCount(kKeyExclCom))).c_str(), port));
    std::vector<unsigned long> ports;
    EXPECT_EQ(3, ReadPortExclusions(&ports));
    EXPECT_EQ((std::vector<unsigned long>{3, 5, 8}), ports);

    // Returns the number of ports written, and the surplus ExclCom values from the earlier three
    // are removed, so the count drops to 1.
    EXPECT_EQ(1, WritePortExclusions({6}));
    EXPECT_EQ(1u, valueCount(kKeyExclCom));
    unsigned long v = 0;
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kKeyExclCom, "ExclCom_0", &v));
    EXPECT_EQ(6UL, v);

    EXPECT_EQ(2, WritePortExclusions({3, 5}));
    RegForgetCache();
    EXPECT_EQ(2, ReadPortExclusions(&ports));
    EXPECT_EQ((std::vector<unsigned long>{3, 5}), ports);

    // An empty list returns 0 and leaves the key with no values.
    EXPECT_EQ(0, WritePortExclusions({}));
    EXPECT_EQ(0u, valueCount(kKeyExclCom));
}

TEST_F(SettingsTest, DirListReadInItsOrderAndPartlyOverwritten)
{
    // Stored in reverse so that the key's order differs from the names' order.
    for (int n = 9; n >= 0; --n)
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyDirList, ("dir_" + std::to_string(n)).c_str(),
                                    ("/old/" + std::to_string(n)).c_str()));
    std::vector<std::string> history;
    // The list is ordered by the number in each dir_ name, not by the key's storage order.
    ASSERT_EQ(10, ReadDirList(&history));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ("/old/" + std::to_string(i), history[i]);

    // Writing five entries replaces only dir_0 to dir_4, so dir_5 to dir_9 keep their old paths.
    ASSERT_EQ(0, WriteDirList({"/new/0", "/new/1", "/new/2", "/new/3", "/new/4"}));
    RegForgetCache();
    ASSERT_EQ(10, ReadDirList(&history));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ((i < 5 ? "/new/" : "/old/") + std::to_string(i), history[i]);
}

TEST_F(SettingsTest, LastConnectionNeedsBothValues)
{
    int port = -5, address = -5;
    EXPECT_NE(0, ReadLastConnection(&port, &address));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProductKey, "LastPort", 3));
    // LastPort alone is not enough: the read fails and both outputs keep their -5 sentinels.
    EXPECT_NE(0, ReadLastConnection(&port, &address));
    EXPECT_EQ(-5, port);
    EXPECT_EQ(-5, address);

    ASSERT_EQ(0, WriteLastConnection(3, 255));
    RegForgetCache();
    ASSERT_EQ(0, ReadLastConnection(&port, &address));
    EXPECT_EQ(3, port);
    EXPECT_EQ(255, address);

    int top = 1, left = 1, width = 1, height = 1;
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kKeyCoordinatesP1, "top", 10));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kKeyCoordinatesP1, "left", 20));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kKeyCoordinatesP1, "width", 30));
    // With height missing, the rectangle read fails before any output is changed.
    EXPECT_NE(0, ReadMainWindowRect(&top, &left, &width, &height));
    EXPECT_EQ(1, top) << "nothing taken from an incomplete rectangle";
}

}
