// The language menu and the change of language against the headless
// user-interface model: configurations loaded by the real reader, menu items
// chosen as a user would, trees read back.
#include "tree_fixture.h"

#include <fstream>

#include "app/listbox.h"
#include "platform/util/asynctimer.h"

using namespace treetest;

namespace {

using Strings = std::vector<std::string>;

int IdleTick(int, int, int, void *, int, int)
{
    return 0;
}

// A generated configuration "0055000101.ozc" with the given languages; each
// language names its parameters after itself ("<language> value").
std::string GeneratedConfig(const Strings &languages)
{
    std::string s = "Konfig-File_v0.1\r\n\r\n[Geraet]\r\nGen_Unit\r\n55\r\n1\r\n4\r\n0\r\n\r\n"
                    "[System]\r\n4B45595A\r\n\r\n[Protokoll]\r\nQVMR_16-Bit\r\n\r\n[Sprachen]\r\n";
    for (const std::string &l : languages)
        s += l + "\r\n";
    s += "\r\n";
    for (const std::string &l : languages)
        s += "[Pnamen_" + l + "]\r\n1\t" + l + " number\r\n2\t" + l + " software\r\n3\t" + l +
             " hardware\r\n20\t" + l + " value\r\n\r\n";
    for (const std::string &l : languages)
        s += "[Hilfe_" + l + "]\r\n1\th\r\n2\th\r\n3\th\r\n20\th\r\n\r\n";
    s += "[Parameter]\r\n1\t0\t9999\t0\t1\t2\t-\t0\t1\r\n2\t0\t9999\t0\t1\t2\t-\t0\t2\r\n"
         "3\t0\t9999\t0\t1\t2\t-\t0\t3\r\n20\t0\t100\t0\t1\t512\t-\t0\t20\r\n\r\n[Pfile]\r\n100\r\n";
    return s;
}

class Languages : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        panel1 = LoadPanel(0, uirFile, RES_PANEL_MAIN);
        ASSERT_GT(panel1, 0);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        SetPanelMenuBar(panel1, mBarHandle);
        timerID = NewAsyncTimer(10.0, -1, 0, IdleTick, nullptr);
        ASSERT_GT(timerID, 0);
    }

    void TearDown() override
    {
        DiscardAsyncTimer(timerID);
        timerID = 0;
        panel1 = mBarHandle = 0;
        glFileName[0] = '\0';
        TreeTest::TearDown();
    }

    void LoadGenerated(const Strings &languages)
    {
        std::ofstream(conf_ / "0055000101.ozc", std::ios::binary) << GeneratedConfig(languages);
        char name[CONFIG_NAME_WIDTH] = "0055000199.ozc";
        testing::internal::CaptureStderr();
        const int rc = OpenConfigFile(name, nullptr);
        const std::string shown = testing::internal::GetCapturedStderr();
        ASSERT_EQ(0, rc) << shown;
    }

    // A load as after an identification, keeping the current index.
    void LoadSmallKeepingIndex()
    {
        const int language = lVar;
        fs::copy_file(fs::path(kFixtures) / kSmall, conf_ / kSmall, fs::copy_options::overwrite_existing);
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        lVar = language;
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
    }

    // The trees as the sequencer shows them after a read.
    static void ShowAll()
    {
        ReadAll();
        FillSoftHardIdTree(lVar);
        FillListTree(panel10, admin, lVar, 0);
    }

    static std::vector<ui::MenuEntry> Menus() { return ui::MenuBarMenus(mBarHandle); }

    static Strings MenuNames()
    {
        Strings names;
        for (const ui::MenuEntry &m : Menus())
            names.push_back(m.name);
        return names;
    }

    // Items of the language menu as "name" or "name*" when checked.
    static Strings LanguageItems()
    {
        Strings items;
        for (const ui::MenuEntry &m : Menus())
            if (m.name == kLanguageMenuName)
                for (const ui::MenuEntry &e : m.entries)
                    items.push_back(e.name + (e.checked ? "*" : ""));
        return items;
    }

    static int LanguageItem(const std::string &name)
    {
        for (const ui::MenuEntry &m : Menus())
            if (m.name == kLanguageMenuName)
                for (const ui::MenuEntry &e : m.entries)
                    if (e.name == name)
                        return e.id;
        ADD_FAILURE() << "no language item " << name;
        return 0;
    }

    void Choose(const std::string &language) { ui_.ChooseMenu(mBarHandle, LanguageItem(language), panel1); }

    static bool TreeHas(int panel, int control, const std::string &text)
    {
        for (const std::string &row : Rows(panel, control, false))
            if (row.find(text) != std::string::npos)
                return true;
        return false;
    }

    static int TimerEnabled()
    {
        int on = -1;
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
        return on;
    }

    ui::UiDriver ui_;
};

const Strings kMenusWithLanguage{"__File", "__Device", "__Compare", "__Options", "__Language", "__Help"};
const Strings kMenusWithout{"__File", "__Device", "__Compare", "__Options", "__Help"};

TEST_F(Languages, ChoosingALanguageRebuildsMenuCheckAndAllTreesInIt)
{
    Load(kSmall, 0);
    EXPECT_EQ(kMenusWithLanguage, MenuNames());
    EXPECT_EQ((Strings{"Deutsch*", "English"}), LanguageItems());
    ShowAll();
    ASSERT_TRUE(TreeHas(panel10, PANEL10_TREE, "Betriebsart"));
    ASSERT_TRUE(TreeHas(panel8, PANEL8_TREE, "Motorstrom"));

    Choose("English");

    EXPECT_EQ(1, lVar);
    EXPECT_EQ((Strings{"Deutsch", "English*"}), LanguageItems());
    EXPECT_EQ((Strings{"Device:", "  Software id:", "  Hardware id:", "Parameter:", "Drive",
                       "  010     Operating mode", "  020     Operating hours", "Measurements",
                       "  030     Motor current", "  031     Speed", "  040     Last fault", "  041     Fault time"}),
              Rows(panel10, PANEL10_TREE, false));
    EXPECT_EQ((Strings{"Online Values:", "  Motor current", "  Speed"}), Rows(panel8, PANEL8_TREE, false));
    EXPECT_TRUE(TreeHas(panel7, PANEL7_TREE, "Last fault"));
    EXPECT_FALSE(TreeHas(panel7, PANEL7_TREE, "Letzter Fehler"));
    EXPECT_EQ(1, TimerEnabled()) << "on afterwards, though it was off before";

    // the checked item again: everything is rebuilt in the same language
    SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_LABEL_TEXT, "stale");
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "stale row", nullptr, 999);
    Choose("English");
    EXPECT_EQ(1, lVar);
    EXPECT_EQ((Strings{"Deutsch", "English*"}), LanguageItems());
    EXPECT_FALSE(TreeHas(panel10, PANEL10_TREE, "stale row"));
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "Operating mode"));

    Choose("Deutsch");
    EXPECT_EQ(0, lVar);
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "Softwarekennung:"));
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "Antrieb"));
    EXPECT_TRUE(TreeHas(panel8, PANEL8_TREE, "Drehzahl"));
}

TEST_F(Languages, ValuesAndSwitchedOffOnlineRowsSurviveTheChange)
{
    Load(kSmall, 0);
    for (ConfigParameter &d : pConfigPara)
        d.sigDigits = 6;
    ShowAll();
    // the worker's last values in the live lists
    for (ParaListEntry &e : pOnlineValues)
        if (e.paraNumber == 30)
            e.digitValue = 123;
    for (ParaListEntry &e : ptrFaultValues)
        e.digitValue = e.paraNumber == 40 ? 1 : 10;
    const int speed = ItemByLabel(panel8, PANEL8_TREE, "Drehzahl");
    ASSERT_EQ(0, ListIndexOnOff(speed, 0));

    Choose("English");

    const int speedNow = ItemByLabel(panel8, PANEL8_TREE, "Speed");
    ASSERT_GE(speedNow, 0);
    EXPECT_EQ(2, Item(panel8, PANEL8_TREE, speedNow).collapsedImage) << "still switched off";
    EXPECT_EQ(LF_SKIP_READ, pOnlineValues[1].listFlags & LF_SKIP_READ);
    EXPECT_EQ("Speed", Rows(panel8, PANEL8_TREE, false).back().substr(2)) << "switched-off rows last";
    const int current = ItemByLabel(panel8, PANEL8_TREE, "Motor current");
    EXPECT_EQ("12.3", Item(panel8, PANEL8_TREE, current).cells.at(0).text);
    const int fault = ItemByLabel(panel7, PANEL7_TREE, "Last fault");
    EXPECT_EQ("Overcurrent", Item(panel7, PANEL7_TREE, fault).cells.at(0).text);
}

TEST_F(Languages, FileRowStaysWithItsNameAndIsNotMadeWithoutAFile)
{
    Load(kSmall, 0);
    ShowAll();
    Choose("English");
    const Strings rows = Rows(panel10, PANEL10_TREE, false);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ((Strings{"Device:", "  Software id:", "  Hardware id:", "Parameter:"}),
              Strings(rows.begin(), rows.begin() + 4));
    int children = 0;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, 0, &children);
    EXPECT_EQ(2, children);

    // as the file commands leave it after opening a file
    const struct {
        const char *path;
        const char *shown;
    } cases[] = {
        {"/home/tech/sets/pump_A.ozr", "pump_A.ozr"},
        {"C:\\Daten\\pump_B.ozr", "pump_B.ozr"},
        {"plain.ozr", "plain.ozr"},
    };
    for (const auto &c : cases) {
        std::snprintf(glFileName, sizeof glFileName, "%s", c.path);
        FillSoftHardIdTree(lVar);
        const int row = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, kFileRowLabel, nullptr,
                                       FileRowValue);
        SetTreeCellAttribute(panel10, PANEL10_TREE, row, 1, ATTR_LABEL_TEXT, "old");

        Choose("Deutsch");

        GetTreeItemNumChildren(panel10, PANEL10_TREE, 0, &children);
        ASSERT_EQ(3, children) << c.path;
        const ui::ItemSnapshot file = Item(panel10, PANEL10_TREE, 3);
        EXPECT_EQ("File:", file.label);
        EXPECT_EQ(c.shown, file.cells.at(0).text);
        EXPECT_EQ(FileRowValue, file.value);
        EXPECT_EQ(ImageIdentityRow, file.collapsedImage);
        EXPECT_EQ("Softwarekennung:", Item(panel10, PANEL10_TREE, 1).label);
    }
}

TEST_F(Languages, TheChangeWaitsForARunningTick)
{
    Load(kSmall, 0);
    ShowAll();
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
    GetPointerTostrToConnectInfo()->timerBusy = 1;
    ReleasePointerTostrToConnectInfo();

    // runs inside the wait: the tick ends while the trees are still German
    struct Seen {
        bool german = false;
        int timer = -1;
    } seen;
    PostDeferredCall(
        [](void *data) {
            auto *s = static_cast<Seen *>(data);
            s->german = TreeHas(panel10, PANEL10_TREE, "Betriebsart");
            s->timer = TimerEnabled();
            GetPointerTostrToConnectInfo()->timerBusy = 0;
            ReleasePointerTostrToConnectInfo();
        },
        &seen);
    LanguageOne(mBarHandle, LanguageItem("English"), nullptr, panel1);

    EXPECT_TRUE(seen.german);
    EXPECT_EQ(0, seen.timer) << "timer off while waiting";
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "Operating mode"));
    EXPECT_EQ(1, TimerEnabled());
}

TEST_F(Languages, MenuFollowsEachLoadAndTheIndexStaysWhileItFits)
{
    Load(kSmall, 0);
    Choose("English");
    ASSERT_EQ(1, lVar);

    LoadGenerated({"English", "Deutsch", "Francais"});
    EXPECT_EQ(kMenusWithLanguage, MenuNames());
    EXPECT_EQ((Strings{"English", "Deutsch*", "Francais"}), LanguageItems()) << "the index stays, not the name";
    EXPECT_EQ(1, lVar);

    Choose("Francais");
    ASSERT_EQ(2, lVar);
    ShowAll();
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "Francais value"));

    LoadSmallKeepingIndex();
    EXPECT_EQ(0, lVar);
    EXPECT_EQ((Strings{"Deutsch*", "English"}), LanguageItems());

    LoadGenerated({"English"});
    EXPECT_EQ(kMenusWithout, MenuNames());
    EXPECT_EQ(0, lVar);
    ShowAll();
    EXPECT_TRUE(TreeHas(panel10, PANEL10_TREE, "English software:"));

    lVar = 1;
    LoadSmallKeepingIndex();
    EXPECT_EQ(kMenusWithLanguage, MenuNames()) << "made again";
    EXPECT_EQ((Strings{"Deutsch", "English*"}), LanguageItems());
}

// An index outside the loaded languages must never reach the language
// tables, also where the menu is left alone.
TEST_F(Languages, IndexIsKeptInRangeWhateverTheMenuBar)
{
    Load(kSmall, 0);
    const struct {
        const char *what;
        int before;
        int count;
        bool withMainPanel;
        bool foreignFifthMenu;
        int after;
    } cases[] = {
        {"past the count", 2, 2, true, false, 0},
        {"negative, as from the registry", -1, 2, true, false, 0},
        {"in range", 1, 2, true, false, 1},
        {"no main window yet", 5, 2, false, false, 0},
        {"no main window, in range", 1, 2, false, false, 1},
        {"fifth menu foreign", 3, 2, true, true, 0},
        {"one language", 1, 1, true, false, 0},
    };
    for (const auto &c : cases) {
        const int main = panel1;
        int foreign = 0;
        if (!c.withMainPanel)
            panel1 = 0;
        if (c.foreignFifthMenu) {
            DiscardMenu(mBarHandle, FindMenuByName(mBarHandle, kLanguageMenuName));
            foreign = NewMenu(mBarHandle, 0, "__Extra", MENU_HELP);
        }
        const Strings menus = MenuNames();
        lVar = c.before;
        EXPECT_EQ(0, ChangeLanguage(pLanguage.data(), c.count, 0, nullptr));
        EXPECT_EQ(c.after, lVar) << c.what;
        if (c.foreignFifthMenu) {
            EXPECT_EQ(menus, MenuNames()) << "a foreign fifth menu changes nothing";
        }
        panel1 = main;
        if (foreign > 0)
            DiscardMenu(mBarHandle, foreign);
        ChangeLanguage(pLanguage.data(), 2, 0, nullptr);
    }
}

} // namespace
