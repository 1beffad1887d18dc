// The parameter edit box against the headless user-interface model: a real
// configuration file, the real tree and the panel and menu bar that the
// start-up builds, driven as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "support/edit_config.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tree control on panel10 that every row lookup, click and cell read in these tests goes
// through.
constexpr int kTree = PANEL10_TREE;
// The exact message of an offline write, leading blanks included; the tests compare whole popup
// strings, so each blank counts.
const char kUnitNotConnected[] = "           Unit not connected!";

// Each test starts from a fresh temporary root, a registry entry naming its conf folder, a reset
// headless model, the start-up panels and menu bar, and a tree filled from the loaded
// configuration; TearDown undoes it in reverse.
class EditBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A random suffix gives each run its own directory under the system temp folder.
        root_ = fs::temp_directory_path() / ("veltrano_edit_" + std::to_string(rd()));
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "conf");
        // Home and machine folders point into the temporary root; only home is created here, so
        // nothing outside the root is read or written.
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        // Drops cached registry state before the write, so the configuration path read later is
        // the one this test writes.
        RegForgetCache();
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", (root_ / "conf").c_str()));
        // The shared variables and locks must exist before the connect information is initialised;
        // TearDown discards them after everything else is reset.
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        InitStrucToConnectInfo();
        ui::ResetModel();
        // The driver is created only after the model reset, so it works on the fresh model.
        driver_ = std::make_unique<ui::UiDriver>();
        treetest::ResetModelGlobals();
        ManageCollapsedTreeSiblings(0, 0, 2);

        // The panels and the menu bar as the start-up loads them.
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        // Only the sign of the handle is checked; the tests then use panel10 for the tree panel.
        ASSERT_GT(LoadPanel(0, uirFile, RES_PANEL_TREE), 0);
        // The edit box is loaded as a child of the main panel and stays hidden until a row is
        // opened.
        panel2 = LoadPanel(panel1, uirFile, RES_PANEL_EDIT);
        ASSERT_GT(panel2, 0);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        // Undims Auto Write so that AutoWriteWritesEveryChange can choose it from the menu.
        SetMenuBarAttribute(mBarHandle, MENU_OPTIONS_AUTO_WRITE, ATTR_DIMMED, 0);
        DisplayPanel(panel1);
        DisplayPanel(panel10);
        SetActivePanel(panel10);
        // Stores index 0, which RowsThatAreNoParameterOpenNothing expects to find unchanged after
        // its clicks.
        SetGetGlobalStaticIndex(0, 0);

        // The configuration must be loaded before the fill; FillListTree builds its rows from it.
        // Tests that change an entry directly call the fill again with 1 to refresh the rows.
        ASSERT_EQ(0, edittest::LoadEditConfiguration(root_ / "conf"));
        FillListTree(panel10, admin, lVar, 0);
        // Lets the events queued by loading and filling settle before a test acts.
        driver_->RunUntilIdle();
    }

    void TearDown() override
    {
        // The driver goes first, before the model it works on is reset.
        driver_.reset();
        ui::ResetModel();
        // Zeroed handles keep the next test's helpers from reaching panels of this one.
        panel1 = panel2 = panel10 = panel7 = panel8 = menu8 = mBarHandle = 0;
        treetest::ResetModelGlobals();
        ManageCollapsedTreeSiblings(0, 0, 2);
        DiscardThreadSafeVariablesAndLocks();
        RegForgetCache();
        // The error_code overload keeps a failed removal from throwing during TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Maps a list position to the tree item whose value equals it. The result stays -1 unless the
    // lookup writes a row, and Open asserts on that.
    static int Row(int listPosition)
    {
        int row = -1;
        GetTreeItemFromValue(panel10, kTree, VAL_ALL, 0, listPosition, &row);
        return row;
    }
    // Column 1 is the value column, so this returns the text the row shows for the parameter's
    // value, e.g. "50.5".
    std::string Shown(int listPosition) { return driver_->Cell(panel10, kTree, Row(listPosition), 1); }

    // Returns the model's parameter by reference, looked up by number, so tests can read and alter
    // physValue directly.
    static ConfigParameter &Para(int number)
    {
        std::uint32_t index = 0;
        FindNumberInStructure(static_cast<std::uint32_t>(number), &index);
        return pConfigPara[index];
    }
    // The element's offset in pConfigPara, the same kind of index that storeInput.paraIndex and
    // the stored global index hold.
    static int IndexOf(int number) { return static_cast<int>(&Para(number) - pConfigPara.data()); }
    static ParaListEntry &Entry(int number)
    {
        unsigned at = 0;
        // A number missing from the list fails the test here, but an element is still returned, so
        // the caller's checks run on it.
        EXPECT_EQ(0, FindNumberInStrucParList(pParalist.data(), static_cast<unsigned>(pParalist.size()),
                                              number, &at));
        return pParalist[at];
    }

    // What a user does: a click on the row, then a double click.
    void Open(int listPosition)
    {
        const int row = Row(listPosition);
        ASSERT_GE(row, 0) << listPosition;
        // A double click on the row is the user's way in; the box must then be visible, or the
        // test stops.
        driver_->DoubleClickItem(panel10, kTree, row);
        ASSERT_TRUE(driver_->Visible(panel2)) << "box for " << listPosition;
    }
    // Control 0 sends Enter to the panel itself, the same way the user presses it anywhere in the
    // box.
    void Enter() { driver_->Key(panel2, 0, VAL_ENTER_VKEY); }

    std::string Title()
    {
        char title[100] = {};
        GetPanelAttribute(panel2, ATTR_TITLE, title, sizeof title);
        return title;
    }
    int Precision()
    {
        int p = -1;
        GetCtrlAttribute(panel2, EDIT_NUMERIC, ATTR_PRECISION, &p);
        return p;
    }
    double Increment()
    {
        double d = -1;
        GetCtrlAttribute(panel2, EDIT_NUMERIC, ATTR_INCR_VALUE, &d);
        return d;
    }
    // Joins title and message with "|" so a test compares each popup as one string. The responder
    // keeps every popup shown so far in the test, so counts only grow.
    std::vector<std::string> PopupTexts()
    {
        std::vector<std::string> texts;
        for (const ui::PopupRequest &p : driver_->responder().Shown())
            texts.push_back(p.title + "|" + p.message);
        return texts;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
};

// Parameter 60 opens with raw 505 shown as 50.5 at one decimal. Its range 0 to 100 and its model
// index are stored for the callbacks that follow.
TEST_F(EditBox, OpensOnAParameterRowWithValueUnitAndRange)
{
    Open(60);
    EXPECT_EQ(Title(), "Pressure");
    EXPECT_EQ(driver_->Text(panel2, EDIT_UNIT), "bar");
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 50.5);
    EXPECT_EQ(Precision(), 1);
    EXPECT_DOUBLE_EQ(Increment(), 0.1);
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_NUMERIC));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_RING));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_IP_1));
    EXPECT_EQ(storeInput.paraIndex, IndexOf(60));
    EXPECT_DOUBLE_EQ(storeInput.physMin, 0);
    EXPECT_DOUBLE_EQ(storeInput.physMax, 100);
    EXPECT_EQ(SetGetGlobalStaticIndex(1, 0), IndexOf(60));
    int width = 0, height = 0;
    GetPanelAttribute(panel2, ATTR_WIDTH, &width);
    GetPanelAttribute(panel2, ATTR_HEIGHT, &height);
    EXPECT_EQ(width, 339);
    EXPECT_EQ(height, 57);
    EXPECT_EQ(GetActivePanel(), panel2);
    EXPECT_EQ(GetActiveCtrl(panel2), EDIT_NUMERIC);

    // A reciprocal range comes ordered; a unit "-" shows as a blank.
    driver_->ClickItem(panel10, kTree, Row(10));
    EXPECT_FALSE(driver_->Visible(panel2)) << "a click on the tree hides the box";
    Open(62);
    // Parameter 62 holds raw 100 and shows 10; its range still comes as min 1 and max 1000, lower
    // first.
    EXPECT_DOUBLE_EQ(storeInput.physMin, 1);
    EXPECT_DOUBLE_EQ(storeInput.physMax, 1000);
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 10);
    Open(68);
    EXPECT_EQ(driver_->Text(panel2, EDIT_UNIT), " ");

    // Enter on a row opens it as well.
    CancelPanel(panel2, EDIT_CANCEL, EVENT_COMMIT, nullptr, 0, 0);
    SetActiveTreeItem(panel10, kTree, Row(61));
    driver_->Key(panel10, kTree, VAL_ENTER_VKEY);
    EXPECT_TRUE(driver_->Visible(panel2));
    EXPECT_EQ(Title(), "Offset");
}

TEST_F(EditBox, RowsThatAreNoParameterOpenNothing)
{
    // identity and file rows below the root
    const int id = InsertTreeItem(panel10, kTree, VAL_CHILD, 0, VAL_LAST, "Software id:", nullptr, -2);
    const int file = InsertTreeItem(panel10, kTree, VAL_CHILD, 0, VAL_LAST, kFileRowLabel, nullptr, FileRowValue);
    const std::vector<int> rows = {0, id, file, treetest::ItemByLabel(panel10, kTree, kParameterHeadLabel),
                                   treetest::ItemByLabel(panel10, kTree, "Drive")};
    for (int row : rows) {
        SCOPED_TRACE(row);
        ASSERT_GE(row, 0);
        driver_->DoubleClickItem(panel10, kTree, row);
        EXPECT_FALSE(driver_->Visible(panel2));
    }
    EXPECT_EQ(SetGetGlobalStaticIndex(1, 0), 0) << "the index stays as it was";

    // A row value that no parameter has.
    const int stray = InsertTreeItem(panel10, kTree, VAL_CHILD, rows[3], VAL_LAST, "stray", nullptr, 4711);
    driver_->DoubleClickItem(panel10, kTree, stray);
    EXPECT_FALSE(driver_->Visible(panel2));
}

TEST_F(EditBox, TypedValueWithDecimalCommaIsAccepted)
{
    Open(60);
    // Parameter 60 scales by ten: 12.5 becomes raw 125, just as 50.5 is raw 505.
    driver_->Type(panel2, EDIT_NUMERIC, "12,5");
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 12.5);
    Enter();

    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_EQ(GetActivePanel(), panel10);
    EXPECT_DOUBLE_EQ(Para(60).physValue, 12.5);
    EXPECT_EQ(Entry(60).digitValue, 125);
    EXPECT_NE(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(60)), ImageChangedParameter);
    EXPECT_EQ(Shown(60), "12.5");
    EXPECT_TRUE(PopupTexts().empty());

    // A comma with Ctrl held is no decimal point.
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "7");
    // With the menu modifier held, the comma is not read as a decimal point, so typing 7 then 5
    // leaves 75.
    driver_->Key(panel2, EDIT_NUMERIC, ',' | VAL_MENUKEY_MODIFIER);
    driver_->Type(panel2, EDIT_NUMERIC, "5");
    EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), 75);
}

TEST_F(EditBox, ValuesBeyondTheLimitsAndUnconvertibleOnes)
{
    // Above the upper limit: the entry holds the limit and the row shows it.
    Open(60);
    // 250 exceeds the upper limit of 100 and is clamped, giving raw 1000.
    driver_->Type(panel2, EDIT_NUMERIC, "250");
    Enter();
    EXPECT_EQ(Entry(60).digitValue, 1000);
    EXPECT_EQ(Shown(60), "100");
    EXPECT_DOUBLE_EQ(Para(60).physValue, 100) << "the refreshed row sets the model back to the limit";

    // Below the lower limit of a signed value.
    Open(61);
    // Parameter 61 uses a factor of 0.05: -40 falls below the lower limit of -25, which is raw
    // -500.
    driver_->Type(panel2, EDIT_NUMERIC, "-40");
    Enter();
    EXPECT_EQ(Entry(61).digitValue, -500);
    EXPECT_EQ(Shown(61), "-25");

    // 0 for a reciprocal value is refused with a message; the digits stay.
    driver_->responder().QueueYes();
    Open(62);
    driver_->Type(panel2, EDIT_NUMERIC, "0");
    Enter();
    ASSERT_EQ(PopupTexts().size(), 1u);
    EXPECT_EQ(PopupTexts()[0], "Error! (calculate 390)|     0 is an invalid parameter value");
    EXPECT_EQ(Entry(62).digitValue, 100);
    EXPECT_EQ(Shown(62), "10");
}

TEST_F(EditBox, ValueTextsEditThroughTheRing)
{
    // A parameter with value texts edits through the ring, with each label in order and the raw
    // value as the ring index.
    Open(10);
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_RING));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_NUMERIC));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_IP_1));
    EXPECT_EQ(driver_->ItemLabels(panel2, EDIT_RING), (std::vector<std::string>{"Off", "On", "Automatic"}));
    EXPECT_EQ(driver_->IntValue(panel2, EDIT_RING), 1);
    EXPECT_EQ(GetActiveCtrl(panel2), EDIT_RING);

    driver_->Select(panel2, EDIT_RING, 2);
    // Selecting in the ring changes nothing in the model until Enter.
    EXPECT_DOUBLE_EQ(Para(10).physValue, 1) << "nothing taken over before Enter";
    Enter();
    EXPECT_EQ(Entry(10).digitValue, 2);
    EXPECT_EQ(Shown(10), "Automatic");
    EXPECT_NE(Entry(10).listFlags & LF_MODIFIED, 0u);
    // After Enter the box is hidden and back in its resting layout, with the numeric field shown
    // and the ring hidden.
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_NUMERIC)) << "closed into the resting state";
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_RING));

    // The value-text lines of a parameter in the name table.
    int count = 0;
    // The name table has a line for each parameter plus the extra lines. The search returns the
    // first value-text line and the number of texts: 4 and 3 for parameter 10, 11 and 0 for
    // parameter 60, and -1 for both when the number is absent.
    const int lines = static_cast<int>(pConfig->paraCount + pConfig->extraNameLines);
    EXPECT_EQ(SearchStringParameter(10, 1, lines, &count), 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(SearchStringParameter(60, 1, lines, &count), 11);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SearchStringParameter(99, 1, lines, &count), -1);
    EXPECT_EQ(count, -1);
}

TEST_F(EditBox, AddressesEditThroughFourFields)
{
    Open(63);
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_IP_1));
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_SEP_3));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_NUMERIC));
    const int fields[] = {EDIT_IP_1, EDIT_IP_2, EDIT_IP_3, EDIT_IP_4};
    // Raw 0x0A000001 holds the address one byte per field, from the highest byte down: 10.0.0.1.
    const int bytes[] = {10, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(driver_->IntValue(panel2, fields[i]), bytes[i]);
    EXPECT_EQ(GetActiveCtrl(panel2), EDIT_IP_1);

    // Unchanged: no mark.
    Enter();
    EXPECT_EQ(Entry(63).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(63)), ImageParameter);
    EXPECT_EQ(Entry(63).digitValue, 0x0A000001);

    Open(63);
    driver_->SetValue(panel2, EDIT_IP_3, 300);   // a byte holds at most 255
    driver_->SetValue(panel2, EDIT_IP_4, 7);
    QuitCallback(panel2, EDIT_ACCEPT, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_EQ(Entry(63).digitValue, 0x0A00FF07);
    EXPECT_NE(Entry(63).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(Shown(63), "10.0.255.7");
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_NUMERIC));

    // Value texts and an address: the address wins.
    Open(67);
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_IP_1));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_RING));
    EXPECT_EQ(driver_->IntValue(panel2, EDIT_IP_4), 2);

    // The next plain parameter opens with the numeric field again.
    driver_->ClickItem(panel10, kTree, Row(60));
    Open(60);
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_NUMERIC));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_IP_1));
}

TEST_F(EditBox, OpeningPrecisionAndIncrement)
{
    struct Case {
        int number;
        std::int32_t raw;
        double value;
        int precision;
        double increment;
    };
    // Each case sets a raw value, refreshes the tree and opens the box. The shown value keeps
    // three significant digits: -12.25 keeps two decimals, 12.25 rounds to 12.3, and parameter 66
    // shows raw 5 as 0.005.
    const Case cases[] = {
        {60, 0, 0, 0, 3},           // 0: increment = significant digits
        {61, -245, -12.25, 2, 0.01}, // negative: one decimal more
        {61, 245, 12.3, 1, 0.1},     // shown rounded to 3 digits
        {60, 1000, 100, 0, 1},
        {66, 5, 0.005, 3, 0.001},
    };
    for (const Case &c : cases) {
        // The trace key packs number and raw into one int; parameter 61 with raw -245 gives
        // 6099755.
        SCOPED_TRACE(c.number * 100000 + c.raw);
        Entry(c.number).digitValue = c.raw;
        // Refreshing with 1 makes the row, and thus the box, show the raw value just set.
        FillListTree(panel10, admin, lVar, 1);
        Open(c.number);
        EXPECT_DOUBLE_EQ(driver_->DoubleValue(panel2, EDIT_NUMERIC), c.value);
        EXPECT_EQ(Precision(), c.precision);
        EXPECT_NEAR(Increment(), c.increment, 1e-12);
        // Cancelling leaves the model as it was before the next case sets its raw value.
        CancelPanel(panel2, EDIT_CANCEL, EVENT_COMMIT, nullptr, 0, 0);
    }
}

TEST_F(EditBox, ArrowsStepToTheNextShownValue)
{
    struct Case {
        int number;
        std::int32_t raw;
        int key;
        double expected;
        const char *why;
    };
    // Parameter 66 shows raw 12345 as 12.3; up moves to the next shown value, 12.4, many raw steps
    // away, instead of one raw step.
    const Case cases[] = {
        {60, 505, VAL_UP_ARROW_VKEY, 50.6, "one raw step"},
        {60, 505, VAL_DOWN_ARROW_VKEY, 50.4, "one raw step down"},
        {60, 0, VAL_UP_ARROW_VKEY, 0.1, "from 0 to the next raw value, not by the increment"},
        {60, 1000, VAL_UP_ARROW_VKEY, 100, "at the upper limit the value stays"},
        {60, 0, VAL_DOWN_ARROW_VKEY, 0, "at the lower limit the value stays"},
        {62, 100, VAL_UP_ARROW_VKEY, 10.1, "reciprocal: up raises the value, the raw value falls"},
        {62, 100, VAL_DOWN_ARROW_VKEY, 9.9, "reciprocal down"},
        {66, 12345, VAL_UP_ARROW_VKEY, 12.4, "several raw steps to the next shown value"},
        {61, -245, VAL_UP_ARROW_VKEY, -12.2, "signed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Entry(c.number).digitValue = c.raw;
        FillListTree(panel10, admin, lVar, 1);
        Open(c.number);
        driver_->Key(panel2, EDIT_NUMERIC, c.key);
        EXPECT_NEAR(driver_->DoubleValue(panel2, EDIT_NUMERIC), c.expected, 1e-9);
        // The stored shown value follows every step that the field makes.
        EXPECT_NEAR(storeInput.shownValue, c.expected, 1e-9);
        CancelPanel(panel2, EDIT_CANCEL, EVENT_COMMIT, nullptr, 0, 0);
        EXPECT_EQ(Entry(c.number).digitValue, c.raw) << "arrows change nothing before Enter";
    }

    // The step search on its own: at a limit there is no step.
    int precision = -1;
    double step = -1;
    // At 100, parameter 60's upper limit, the search finds no step. For 12.3 on parameter 66 it
    // finds one decimal and a step of 0.1.
    CheckPrecAndStep(100, IndexOf(60), &precision, &step, 1);
    EXPECT_EQ(precision, 0);
    EXPECT_EQ(step, 0);
    CheckPrecAndStep(12.3, IndexOf(66), &precision, &step, 0);
    EXPECT_EQ(precision, 1);
    EXPECT_NEAR(step, 0.1, 1e-9);
}

TEST_F(EditBox, ClosingWithoutAcceptingLeavesTheModel)
{
    // A copy of the entry, so the checks after each close compare against the values from before
    // any typing.
    const auto before = Entry(60);
    // Escape, the cancel button, a click on the tree, focus elsewhere.
    const std::vector<std::function<void()>> closes = {
        [&] { driver_->Key(panel2, 0, VAL_ESC_VKEY); },
        [&] { driver_->Click(panel2, EDIT_CANCEL); },
        [&] { driver_->ClickItem(panel10, kTree, Row(10)); },
        [&] { driver_->Focus(panel1, 0); },
    };
    for (std::size_t i = 0; i < closes.size(); ++i) {
        SCOPED_TRACE(i);
        Open(60);
        driver_->Type(panel2, EDIT_NUMERIC, "42");
        // Each way of closing runs after typing 42; none of them may take the typed value over.
        closes[i]();
        EXPECT_FALSE(driver_->Visible(panel2));
        EXPECT_DOUBLE_EQ(Para(60).physValue, 50.5);
        EXPECT_EQ(Entry(60).digitValue, before.digitValue);
        EXPECT_EQ(Entry(60).listFlags, before.listFlags);
        EXPECT_EQ(Shown(60), "50.5");
    }

    // Focus loss also ends an address edit in the resting state.
    Open(63);
    // Focus moving to the main panel ends an address edit as well, and the box returns to its
    // resting layout with the numeric field.
    driver_->Focus(panel1, 0);
    EXPECT_FALSE(driver_->Visible(panel2));
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_NUMERIC));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_IP_1));
}

TEST_F(EditBox, EnterWithoutChangeKeepsTheDigits)
{
    // digits the shown value stands for only rounded: 50.5 shows 50.5, the
    // entry holds 999 (as a device's value would, shown with fewer digits)
    Entry(60).digitValue = 505;
    FillListTree(panel10, admin, lVar, 1);
    Open(60);
    // The entry is changed behind the open box, while the box still shows 50.5. Enter with no
    // typing keeps raw 999 and sets no mark.
    Entry(60).digitValue = 999;
    Enter();
    EXPECT_EQ(Entry(60).digitValue, 999);
    EXPECT_EQ(Entry(60).listFlags & LF_MODIFIED, 0u);
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(60)), ImageParameter);

    // a changed value is converted
    Open(60);
    // A typed value is converted again: 42 gives raw 420.
    driver_->Type(panel2, EDIT_NUMERIC, "42");
    Enter();
    EXPECT_EQ(Entry(60).digitValue, 420);
}

// Typed beyond the limit, the value taken over is the limit, and the tree
// shows it.
TEST_F(EditBox, AValueBeyondTheLimitIsShownAsTheLimit)
{
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "400");
    Enter();
    // 400 is clamped to the upper limit like any value above 100; the model's physical value and
    // the row both show 100.
    EXPECT_EQ(Entry(60).digitValue, 1000);
    EXPECT_DOUBLE_EQ(Para(60).physValue, 100.0);
    EXPECT_EQ(Shown(60), "100");
}

TEST_F(EditBox, ServiceRowsGetTheServiceImage)
{
    // With admin set, the refill includes parameter 65, whose changed row gets the service image;
    // typed 41 gives raw 41.
    admin = 1;
    FillListTree(panel10, admin, lVar, 0);
    Open(65);
    driver_->Type(panel2, EDIT_NUMERIC, "41");
    Enter();
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(65)), ImageChangedServiceParameter);
    EXPECT_EQ(Entry(65).digitValue, 41);
}

TEST_F(EditBox, SingleWriteOfflineTakesTheValueOverAndSaysSo)
{
    // The queued answer closes the "not connected" popup that the Write button raises while
    // offline.
    driver_->responder().QueueYes();
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "33,3");
    driver_->Click(panel2, EDIT_WRITE);
    ASSERT_EQ(PopupTexts(), (std::vector<std::string>{std::string("Error! (fenmora 2796)|") + kUnitNotConnected}));
    EXPECT_DOUBLE_EQ(Para(60).physValue, 33.3);
    EXPECT_EQ(Entry(60).digitValue, 333);
    // Write takes the value into the model and the entry (33,3 gives raw 333), but sets no mark,
    // leaves the row at 50.5, keeps the box open and leaves no write pending.
    EXPECT_EQ(Entry(60).listFlags & LF_MODIFIED, 0u) << "a write sets no mark";
    EXPECT_EQ(Shown(60), "50.5") << "and refreshes no row";
    EXPECT_TRUE(driver_->Visible(panel2));
    EXPECT_EQ(GetstrToConnectInfo().singleWritePending, 0);

    // Connected but without a list: nothing queued, no message.
    std::vector<ParaListEntry> keep;
    // With the list swapped out and the link up, a write finds nothing to queue and adds no popup.
    // The list is swapped back right after the click.
    keep.swap(pParalist);
    // The connect information is taken by pointer, set and released before the click.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->linkUp = 1;
    ReleasePointerTostrToConnectInfo();
    driver_->Click(panel2, EDIT_WRITE);
    keep.swap(pParalist);
    EXPECT_EQ(PopupTexts().size(), 1u);
    EXPECT_EQ(GetstrToConnectInfo().singleWritePending, 0);
}

TEST_F(EditBox, AutoWriteWritesEveryChange)
{
    // Choosing Auto Write checks the item and hides the Write button and its frame.
    driver_->ChooseMenu(mBarHandle, MENU_OPTIONS_AUTO_WRITE, panel1);
    EXPECT_TRUE(driver_->MenuItemChecked(mBarHandle, MENU_OPTIONS_AUTO_WRITE));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_WRITE));
    EXPECT_FALSE(driver_->Visible(panel2, EDIT_WRITE_FRAME));

    // Offline, every arrow press and ring change says so.
    for (int i = 0; i < 3; ++i)
        driver_->responder().QueueYes();
    Open(60);
    driver_->Key(panel2, EDIT_NUMERIC, VAL_UP_ARROW_VKEY);
    // Under Auto Write, an arrow press writes at once: raw 505 becomes 506 in the entry, and the
    // offline popup follows.
    EXPECT_EQ(Entry(60).digitValue, 506);
    Open(10);
    driver_->Select(panel2, EDIT_RING, 0);
    EXPECT_EQ(Entry(10).digitValue, 0);
    // Only two popups come from the arrow press and the ring change, so one of the three queued
    // answers is left over.
    EXPECT_EQ(PopupTexts(), (std::vector<std::string>(2, std::string("Error! (fenmora 2796)|") + kUnitNotConnected)));

    driver_->ChooseMenu(mBarHandle, MENU_OPTIONS_AUTO_WRITE, panel1);
    EXPECT_FALSE(driver_->MenuItemChecked(mBarHandle, MENU_OPTIONS_AUTO_WRITE));
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_WRITE));
    EXPECT_TRUE(driver_->Visible(panel2, EDIT_WRITE_FRAME));
    driver_->Select(panel2, EDIT_RING, 2);
    // Once Auto Write is off again, the Write button returns and a ring change raises no popup.
    EXPECT_EQ(PopupTexts().size(), 2u) << "without Auto Write a ring change writes nothing";
}

TEST_F(EditBox, StoredIndexAndItsGuard)
{
    // Mode 0 stores the value and returns it, mode 1 returns the stored index and ignores its
    // argument, and mode 2 returns -1 while keeping 5 stored.
    EXPECT_EQ(SetGetGlobalStaticIndex(0, 5), 5);
    EXPECT_EQ(SetGetGlobalStaticIndex(1, 99), 5);
    EXPECT_EQ(SetGetGlobalStaticIndex(2, 7), -1);
    EXPECT_EQ(SetGetGlobalStaticIndex(1, 0), 5);

    // -1 (or an index the model lacks) makes the callbacks do nothing.
    Open(60);
    driver_->Type(panel2, EDIT_NUMERIC, "20");
    // With -1 or 1000 as the stored index, the accept, write and Enter paths each leave the box
    // open, the model unchanged and no popup.
    for (int index : {-1, 1000}) {
        SetGetGlobalStaticIndex(0, index);
        QuitCallback(panel2, EDIT_ACCEPT, EVENT_COMMIT, nullptr, 0, 0);
        SingleWrite(panel2, EDIT_WRITE, EVENT_COMMIT, nullptr, 0, 0);
        panel_2(panel2, EVENT_KEYPRESS, nullptr, VAL_ENTER_VKEY, VAL_ENTER_VKEY);
        EXPECT_TRUE(driver_->Visible(panel2));
        EXPECT_DOUBLE_EQ(Para(60).physValue, 50.5);
    }
    EXPECT_TRUE(PopupTexts().empty());

    // No range for a value that is never converted.
    double upper = 1, lower = 2;
    // Parameter 68 is never converted: the call returns -1 and leaves both outputs as they were.
    // Parameter 10's three value texts give the range 0 to 2.
    EXPECT_EQ(DigitToPhysRange(IndexOf(68), &upper, &lower), -1);
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(lower, 2);
    EXPECT_EQ(DigitToPhysRange(IndexOf(10), &upper, &lower), 0);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(lower, 0);
}

} // namespace
