// Administrator mode through the password dialog against the headless
// user-interface model, with configurations loaded by the real reader.
#include "tree_fixture.h"

#include <fstream>
#include <sstream>

#include "app/password.h"
#include "app/settings.h"
#include "platform/util/asynctimer.h"

using namespace treetest;

namespace {

using Keys = std::vector<std::uint32_t>;

// This timer callback does nothing; the timer exists only so a test can check that a mode switch
// keeps its enabled state.
int IdleTick(int, int, int, void *, int, int)
{
    return 0;
}

// Scrambles a password the way the configuration files carry it.
std::string Token(const std::string &password, const Keys &keys)
{
    std::string token;
    char pair[3];
    // Each byte is XORed with key i % 5, keeping the low byte only, and written as two upper-case
    // hex digits. The token is therefore twice the password's length, and the sixth character uses
    // key 0 again.
    for (std::size_t i = 0; i < password.size(); ++i) {
        const unsigned byte = (static_cast<unsigned char>(password[i]) ^ keys[i % 5]) & 0xFFu;
        std::snprintf(pair, sizeof pair, "%02X", byte);
        token += pair;
    }
    return token;
}

// The built-in table, which the tests that never call MachineKeys rely on to match their tokens.
const Keys kDefaultKeys(AdminKeyTable, AdminKeyTable + AdminKeyCount);
// The fixtures' token "4B45595A" is "KEYZ" under an all-zero table.
const Keys kZeroKeys(5, 0);
const char kFixtureToken[] = "4B45595A";

class Admin : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        panel1 = LoadPanel(0, uirFile, RES_PANEL_MAIN);
        ASSERT_GT(panel1, 0);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        SetPanelMenuBar(panel1, mBarHandle);
        panel5 = LoadPanel(panel1, uirFile, RES_PANEL_PASSWORD);
        ASSERT_GT(panel5, 0);
        // The plain field becomes a password control, and the control's new id is kept in
        // g_passwordICtrlID.
        g_passwordICtrlID = PasswordCtrl_ConvertFromString(panel5, PASSWORD_FIELD);
        panel2 = LoadPanel(panel1, uirFile, RES_PANEL_EDIT);
        // Controls 9 and 12 are created if the edit panel lacks them, because leaving
        // administrator mode must make them visible again.
        for (int control : {9, 12}) {
            int visible = 0;
            if (GetCtrlAttribute(panel2, control, ATTR_VISIBLE, &visible) != 0)
                NewCtrl(panel2, CTRL_COMMAND_BUTTON, control, "", 0, 0);
        }
        // A repeating 10 s timer whose enabled state SwitchLeavesTheSequencerTimerAsItWas toggles.
        timerID = NewAsyncTimer(10.0, -1, 0, IdleTick, nullptr);
        ASSERT_GT(timerID, 0);
    }

    void TearDown() override
    {
        DiscardAsyncTimer(timerID);
        timerID = 0;
        // Zeroing the globals keeps a later test from reaching this test's discarded panels.
        panel1 = panel2 = panel5 = mBarHandle = g_passwordICtrlID = 0;
        TreeTest::TearDown();
    }

    // Writes one AdminKeyN dword per entry as the machine registry file, then drops the cache so
    // the next read sees it. Writing fewer entries than the table has leaves the rest at their
    // defaults, as KeysComeOnlyFromTheMachineSetting relies on.
    void MachineKeys(const Keys &keys)
    {
        fs::create_directories(root_ / "machine");
        std::ofstream reg(root_ / "machine" / "machine.reg");
        reg << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n";
        for (std::size_t k = 0; k < keys.size(); ++k) {
            char line[64];
            std::snprintf(line, sizeof line, "\"AdminKey%zu\"=dword:%08x\n", k, keys[k]);
            reg << line;
        }
        reg.close();
        RegForgetCache();
    }

    // The small fixture with another token, loaded as after an identification.
    void LoadWithToken(const std::string &token)
    {
        std::ifstream in(fs::path(kFixtures) / kSmall, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        // Only the first occurrence is replaced. If the fixture lacked the token, find would
        // return npos and replace would throw.
        s.replace(s.find(kFixtureToken), std::strlen(kFixtureToken), token);
        std::ofstream(conf_ / kSmall, std::ios::binary) << s;
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        ReadAll();
        // The tree is refilled with the current admin value, so service rows appear only when
        // admin is 1.
        FillListTree(panel10, admin, lVar, 0);
    }

    enum Confirm { ByButton, ByEnter };
    void TypePassword(const std::string &text, Confirm confirm = ByButton)
    {
        ui_.ChooseMenu(mBarHandle, MENU_OPTIONS_PASSWORD, panel1);
        ASSERT_TRUE(ui_.Visible(panel5));
        ASSERT_EQ("", Field()) << "the dialog opens empty";
        ui_.Type(panel5, g_passwordICtrlID, text);
        if (confirm == ByButton)
            ui_.Click(panel5, PASSWORD_OK);
        else
            ui_.Key(panel5, g_passwordICtrlID, VAL_ENTER_VKEY);
        EXPECT_FALSE(ui_.Visible(panel5));
    }

    static std::string Field()
    {
        char text[300] = {};
        PasswordCtrl_GetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, text, sizeof text);
        return text;
    }

    // Parameter 1 is a service parameter of the small fixture.
    static bool ServiceShown()
    {
        // The row is looked for under either its German or its English label, so the check holds
        // in both languages.
        for (const std::string &row : Rows(panel10, PANEL10_TREE, false))
            if (row.find("Geraetenummer") != std::string::npos || row.find("Device number") != std::string::npos)
                return true;
        return false;
    }

    bool AutoWriteDimmed() { return ui_.MenuItemDimmed(mBarHandle, MENU_OPTIONS_AUTO_WRITE); }

    ui::UiDriver ui_;
};

TEST_F(Admin, RightPasswordShowsServiceParametersAndAWrongOneEndsTheMode)
{
    MachineKeys(kZeroKeys);
    LoadWithToken(kFixtureToken);
    ASSERT_FALSE(ServiceShown());
    ASSERT_TRUE(AutoWriteDimmed());

    TypePassword("KEYZ");
    // In these checks admin 1 is administrator mode and 3 is user mode.
    EXPECT_EQ(1, admin);
    EXPECT_TRUE(ServiceShown());
    EXPECT_FALSE(AutoWriteDimmed());
    EXPECT_EQ("", Field()) << "the password is not kept";
    EXPECT_EQ('\0', g_passwordVal[0]);

    // Auto Write on, as the edit box leaves it
    SetMenuBarAttribute(mBarHandle, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, 1);
    // Hiding controls 9 and 12 sets up the state that leaving the mode must undo.
    SetCtrlAttribute(panel2, 9, ATTR_VISIBLE, 0);
    SetCtrlAttribute(panel2, 12, ATTR_VISIBLE, 0);

    // Lower case fails because the comparison is case-sensitive. The failure ends administrator
    // mode, unchecks Auto Write and shows both controls again.
    TypePassword("keyz", ByEnter);
    EXPECT_EQ(3, admin);
    EXPECT_FALSE(ServiceShown());
    EXPECT_FALSE(ui_.MenuItemChecked(mBarHandle, MENU_OPTIONS_AUTO_WRITE));
    EXPECT_TRUE(AutoWriteDimmed());
    EXPECT_TRUE(ui_.Visible(panel2, 9));
    EXPECT_TRUE(ui_.Visible(panel2, 12));

    // back again by Enter; a later configuration load keeps the mode
    TypePassword("KEYZ", ByEnter);
    EXPECT_EQ(1, admin);
    // A configuration with another token, loaded while in administrator mode, leaves admin at 1.
    LoadWithToken(Token("other", kDefaultKeys));
    EXPECT_EQ(1, admin);
    EXPECT_TRUE(ServiceShown());
}

TEST_F(Admin, EnterOnTheOkButtonChecksOnce)
{
    LoadWithToken(Token("Meister", kDefaultKeys));
    ui_.ChooseMenu(mBarHandle, MENU_OPTIONS_PASSWORD, panel1);
    ui_.Type(panel5, g_passwordICtrlID, "Meister");
    // Enter on the OK button triggers both the panel's Enter and the button's commit. The field is
    // cleared after the first check, so a second check would see it empty and end the mode.
    ui_.Key(panel5, PASSWORD_OK, VAL_ENTER_VKEY);
    EXPECT_EQ(1, admin) << "the button's own commit after the panel's Enter must not check an empty field";
    EXPECT_FALSE(ui_.Visible(panel5));
}

TEST_F(Admin, ReferenceRulesOfTheToken)
{
    const std::string seven = Token("Abcdefg", kDefaultKeys);   // the sixth pair uses entry 0 again
    // pair 2 turns into 0 under entry 1 and ends the reference there
    char zero[3];
    // Entry 1's low byte, written as the second pair, XORs back to 0 under entry 1, so the
    // reference ends after "A".
    std::snprintf(zero, sizeof zero, "%02X", kDefaultKeys[1] & 0xFFu);
    // substr(4) drops the pairs of "x" and "y", keeping B's pair at position 2, where it was made
    // with entry 2.
    const std::string cut = Token("A", kDefaultKeys) + zero + Token("xyB", kDefaultKeys).substr(4);
    const struct {
        const char *what;
        std::string token;
        const char *typed;
        bool match;
    } cases[] = {
        {"exact", seven, "Abcdefg", true},
        {"other case", seven, "abcdefg", false},
        {"longer", seven, "Abcdefgh", false},
        {"shorter", seven, "Abcdef", false},
        {"odd length, last digit ignored", Token("Ab", kDefaultKeys) + "F", "Ab", true},
        {"one digit, empty reference", "4", "", false},
        {"empty token", "", "", false},
        {"lower-case digits by the same rule", "aa", "+", true},
        {"zero ends the reference", cut, "A", true},
        {"nothing after the zero", cut, "A?B", false},
        {"fourteen characters", Token("Fourteen_chars", kDefaultKeys), "Fourteen_chars", true},
    };
    for (const auto &c : cases) {
        // Each case starts in user mode, so a match shows as the change to 1.
        admin = 3;
        // The token is written straight into the loaded configuration rather than through a file.
        std::snprintf(pConfig->adminPasswordToken, sizeof pConfig->adminPasswordToken, "%s", c.token.c_str());
        EXPECT_EQ(0, CheckPasswordAndSetAdmin(c.typed));
        EXPECT_EQ(c.match ? 1 : 3, admin) << c.what;
    }
}

TEST_F(Admin, KeysComeOnlyFromTheMachineSetting)
{
    // the user's own key cannot make the fixture token his password
    for (int k = 0; k < AdminKeyCount; ++k)
        ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProductKey, ("AdminKey" + std::to_string(k)).c_str(), 0));
    LoadWithToken(kFixtureToken);
    CheckPasswordAndSetAdmin("KEYZ");
    EXPECT_EQ(3, admin);

    // one entry set by the site, the others at their defaults
    Keys site = kDefaultKeys;
    site[2] = 0x000000A5u;
    // Only three entries are written: entry 2 carries the site's value, and entries 3 and 4 fall
    // back to the defaults. The token made with site matches only if entry 2 is read from here.
    MachineKeys({kDefaultKeys[0], kDefaultKeys[1], site[2]});
    LoadWithToken(Token("Werk", site));
    CheckPasswordAndSetAdmin("Werk");
    EXPECT_EQ(1, admin);
}

TEST_F(Admin, UnchangedOutcomeChangesNothing)
{
    LoadWithToken(Token("Meister", kDefaultKeys));
    // A rebuild of the tree would remove this hand-added row, so finding it after each check shows
    // that no rebuild happened.
    const int sentinel = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "sentinel", nullptr, 999);
    ASSERT_GE(sentinel, 0);

    TypePassword("Meister!");
    EXPECT_EQ(3, admin);
    EXPECT_GE(ItemByLabel(panel10, PANEL10_TREE, "sentinel"), 0) << "no rebuild in user mode";
    EXPECT_TRUE(AutoWriteDimmed());

    // The second check with the same password keeps the outcome at 1, which must not rebuild the
    // tree either.
    CheckPasswordAndSetAdmin("Meister");
    ASSERT_EQ(1, admin);
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "sentinel", nullptr, 999);
    CheckPasswordAndSetAdmin("Meister");
    EXPECT_EQ(1, admin);
    EXPECT_GE(ItemByLabel(panel10, PANEL10_TREE, "sentinel"), 0) << "no rebuild in administrator mode";
}

TEST_F(Admin, NoConfigurationAcceptsNoPassword)
{
    // With no configuration loaded there is no token, so no password switches the mode, not even
    // an empty one. A later load still shows no service rows.
    TypePassword("");
    EXPECT_EQ(3, admin);
    CheckPasswordAndSetAdmin("KEYZ");
    EXPECT_EQ(3, admin);
    LoadWithToken(kFixtureToken);
    EXPECT_FALSE(ServiceShown());
}

TEST_F(Admin, SwitchLeavesTheSequencerTimerAsItWas)
{
    LoadWithToken(Token("Meister", kDefaultKeys));
    for (int on : {1, 0}) {
        // The first pass switches into administrator mode with the timer enabled, the second out
        // of it with the timer disabled. An empty password fails and ends the mode.
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, on);
        CheckPasswordAndSetAdmin(admin == 3 ? "Meister" : "");
        int now = -1;
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &now);
        EXPECT_EQ(on, now);
    }
    EXPECT_EQ(3, admin);
}

TEST_F(Admin, ClosingTheDialogChecksNothing)
{
    LoadWithToken(Token("Meister", kDefaultKeys));
    ui_.ChooseMenu(mBarHandle, MENU_OPTIONS_PASSWORD, panel1);
    ui_.Type(panel5, g_passwordICtrlID, "Meister");
    // Closing the panel instead of confirming runs no check, and the typed text is still cleared.
    ui_.Close(panel5);
    EXPECT_FALSE(ui_.Visible(panel5));
    EXPECT_EQ(3, admin);
    EXPECT_EQ("", Field());
}

} // namespace
