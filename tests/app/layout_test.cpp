// The main window's layout, the page size callbacks, the guarded restore of
// the window rectangle and the edit box placement, on the headless model
// with the program's own panels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/PanelAdjustment.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "connection/threadsafe_vars.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"

namespace {

namespace fs = std::filesystem;

using Rect = std::vector<int>;   // top, left, height, width

Rect CtrlRect(int panel, int control)
{
    int top = 0, left = 0, height = 0, width = 0;
    GetCtrlAttribute(panel, control, ATTR_TOP, &top);
    GetCtrlAttribute(panel, control, ATTR_LEFT, &left);
    GetCtrlAttribute(panel, control, ATTR_HEIGHT, &height);
    GetCtrlAttribute(panel, control, ATTR_WIDTH, &width);
    return {top, left, height, width};
}

Rect PanelRect(int panel)
{
    int top = 0, left = 0, height = 0, width = 0;
    GetPanelAttribute(panel, ATTR_TOP, &top);
    GetPanelAttribute(panel, ATTR_LEFT, &left);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    return {top, left, height, width};
}

std::vector<int> ColumnWidths(int panel, int tree)
{
    int count = 0;
    GetNumTreeColumns(panel, tree, &count);
    std::vector<int> widths;
    for (int c = 0; c < count; ++c) {
        int width = 0;
        GetTreeColumnAttribute(panel, tree, c, ATTR_COLUMN_WIDTH, &width);
        widths.push_back(width);
    }
    return widths;
}

int Zoom(int panel)
{
    int zoom = -1;
    GetPanelAttribute(panel, ATTR_WINDOW_ZOOM, &zoom);
    return zoom;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        home_ = fs::temp_directory_path() / ("veltrano_layout_" + std::to_string(rd()));
        fs::create_directories(home_);
        setenv("VELTRANO_HOME", home_.c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", home_.c_str(), 1);
        RegForgetCache();
        ui::ResetModel();
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        InitStrucToConnectInfo();
        tabletoogle = 0;

        // the panels of the start-up, as it loads them
        panel1 = LoadPanel(0, uirFile, RES_PANEL_MAIN);
        ASSERT_GT(panel1, 0);
        const struct {
            int *handle;
            int resource;
            int *parent;
        } loads[] = {
            {&panel2, RES_PANEL_EDIT, &panel1},      {&panel3, RES_PANEL_FILETEXT, &panel1},
            {&panel5, RES_PANEL_PASSWORD, &panel1},  {&panel7, RES_PANEL_FAULT, &panel1},
            {&panel8, RES_PANEL_ONLINE, &panel1},    {&panel10, RES_PANEL_TREE, &panel1},
            {&panel11, RES_PANEL_OPTIONS, &panel1},  {&panelEnvmnt, RES_PANEL_ENVIRONMENT, &panel11},
            {&panelRS485Prop, RES_PANEL_RS485, &panel11}, {&panelComList, RES_PANEL_COMLIST, &panel11},
            {&panelPath, RES_PANEL_PATH, &panel11},
        };
        for (const auto &load : loads) {
            *load.handle = LoadPanel(*load.parent, uirFile, load.resource);
            ASSERT_GT(*load.handle, 0) << load.resource;
        }
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        SetPanelMenuBar(panel1, mBarHandle);
        tabCtrl = EasyTab_ConvertFromCanvas(panel1, PANEL1_CANVAS_VALUES);
        const int valuePages[] = {panel8, panel7};
        EasyTab_AddPanels(panel1, tabCtrl, 1, valuePages, 2);
        tabCtrl_Tree = EasyTab_ConvertFromCanvas(panel1, PANEL1_CANVAS_TREE);
        EasyTab_AddPanels(panel1, tabCtrl_Tree, 1, &panel10, 1);
    }

    void TearDown() override
    {
        ui::ResetModel();
        DiscardThreadSafeVariablesAndLocks();
        panel1 = panel2 = panel3 = panel5 = panel7 = panel8 = panel10 = panel11 = 0;
        panelEnvmnt = panelRS485Prop = panelComList = panelPath = menu8 = mBarHandle = 0;
        tabCtrl = tabCtrl_Tree = 0;
        fs::remove_all(home_);
    }

    void SizeMain(int width, int height)
    {
        SetPanelAttribute(panel1, ATTR_WIDTH, width);
        SetPanelAttribute(panel1, ATTR_HEIGHT, height);
    }

    fs::path home_;
};

TEST_F(Layout, TabControlsShareTheWindowBelowTheMenuBar)
{
    int menu = 0;
    GetPanelAttribute(panel1, ATTR_MENU_HEIGHT, &menu);
    ASSERT_EQ(menu, 20);
    const struct {
        int width, height;
        Rect frame, tree, values;
    } cases[] = {
        {1000, 700, {61, 0, 639, 1000}, {76, 5, 613, 604}, {76, 619, 613, 375}},
        {1910, 1046, {61, 0, 985, 1910}, {87, 5, 946, 1163}, {87, 1178, 946, 725}},
        {1023, 767, {61, 0, 706, 1023}, {78, 5, 678, 618}, {78, 633, 678, 384}},
        // shrunk under its menu bar and tool bar: nothing gets a negative height
        {300, 50, {61, 0, 0, 300}, {56, 5, 0, 174}, {56, 189, 0, 106}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SizeMain(c.width, c.height);
        LayoutMainPanel(panel1);
        EXPECT_EQ(CtrlRect(panel1, PANEL1_FRAME), c.frame);
        EXPECT_EQ(CtrlRect(panel1, tabCtrl_Tree), c.tree);
        EXPECT_EQ(CtrlRect(panel1, tabCtrl), c.values);
    }
}

TEST_F(Layout, MainWindowResizeLaysTheTabsOutAgain)
{
    ui::UiDriver driver;
    driver.Resize(panel1, 1000, 700);
    EXPECT_EQ(CtrlRect(panel1, tabCtrl_Tree), (Rect{76, 5, 613, 604}));
    EXPECT_EQ(CtrlRect(panel1, tabCtrl), (Rect{76, 619, 613, 375}));
    driver.Resize(panel1, 1910, 1046);
    EXPECT_EQ(CtrlRect(panel1, tabCtrl_Tree), (Rect{87, 5, 946, 1163}));
    EXPECT_EQ(CtrlRect(panel1, tabCtrl), (Rect{87, 1178, 946, 725}));
}

TEST_F(Layout, SmallTabFontOnlyUpTo1024PixelsWide)
{
    SetCtrlAttribute(panel8, PANEL8_TREE, 1518, 7);
    for (int screenWidth : {1025, 1024}) {
        SCOPED_TRACE(screenWidth);
        ui::SetScreenSize(768, screenWidth);
        LayoutMainPanel(panel1);
        const bool small = screenWidth <= 1024;
        for (int tab : {tabCtrl, tabCtrl_Tree}) {
            char font[64] = "?";
            GetCtrlAttribute(panel1, tab, ATTR_LABEL_FONT, font, sizeof font);
            EXPECT_EQ(std::string(font), small ? "tabfont" : "");
        }
        int look = 0;
        EXPECT_EQ(GetCtrlAttribute(panel10, PANEL10_TREE, 1518, &look) == 0 && look == 7, small);
    }
    ui::MetaFont font;
    ASSERT_TRUE(ui::FindMetaFont("tabfont", &font));
    EXPECT_EQ(font.baseFont, "NiMessageBox");
    EXPECT_EQ(font.pointSize, 9);
    EXPECT_TRUE(font.bold);
}

TEST_F(Layout, FaultPageResizeFitsTreesColumnsAndTabs)
{
    ui::UiDriver driver;
    SizeMain(1000, 700);
    driver.Resize(panel7, 400, 300);

    EXPECT_EQ(CtrlRect(panel7, 3), (Rect{0, 0, 300, 400}));
    EXPECT_EQ(CtrlRect(panel7, PANEL7_TREE), (Rect{5, 5, 290, 390}));
    // the parameter page keeps its 500 x 600
    EXPECT_EQ(CtrlRect(panel10, 3), (Rect{0, 0, 500, 600}));
    EXPECT_EQ(CtrlRect(panel10, PANEL10_TREE), (Rect{5, 5, 490, 590}));
    // parameter tree: 590 less the 17-pixel scroll bar = 573
    EXPECT_EQ(ColumnWidths(panel10, PANEL10_TREE), (std::vector<int>{343, 114, 120}));
    // fault tree: name 0.51 of 373, value and unit 0.27 and 0.23 of 390
    EXPECT_EQ(ColumnWidths(panel7, PANEL7_TREE), (std::vector<int>{190, 105, 89}));
    EXPECT_EQ(CtrlRect(panel1, tabCtrl), (Rect{76, 619, 613, 375}));

    // another event changes nothing
    SizeMain(1910, 1046);
    panel_7(panel7, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(CtrlRect(panel1, tabCtrl), (Rect{76, 619, 613, 375}));
}

TEST_F(Layout, OnlinePageResizeFixesDialogSizesAndDigitColumns)
{
    ui::UiDriver driver;
    SetPanelAttribute(panel2, ATTR_WIDTH, 800);
    SetPanelAttribute(panelPath, ATTR_HEIGHT, 20);
    // a parameter tree 997 wide shows 980 usable pixels
    SetPanelAttribute(panel10, ATTR_WIDTH, 1007);
    driver.Resize(panel7, 1007, 500);
    DesignTabPar(1);
    DesignTabMess(1);
    SetTreeColumnAttribute(panel8, PANEL8_TREE, 0, ATTR_COLUMN_WIDTH, 1);

    driver.Resize(panel8, 400, 300);

    const struct {
        int panel, width, height;
    } fixed[] = {
        {panel2, 339, 57},         {panel3, 504, 300},      {panel5, 328, 115},
        {panel11, 367, 190},       {panelEnvmnt, 270, 170}, {panelRS485Prop, 270, 170},
        {panelComList, 270, 170},  {panelPath, 270, 170},
    };
    for (const auto &f : fixed) {
        const Rect r = PanelRect(f.panel);
        EXPECT_EQ((std::vector<int>{r[3], r[2]}), (std::vector<int>{f.width, f.height})) << f.panel;
    }
    EXPECT_EQ(CtrlRect(panel8, 3), (Rect{0, 0, 300, 400}));
    EXPECT_EQ(CtrlRect(panel8, PANEL8_TREE), (Rect{5, 5, 290, 390}));
    EXPECT_EQ(ColumnWidths(panel10, PANEL10_TREE), (std::vector<int>{539, 147, 147, 156}));
    // online tree: 390 less the scroll bar = 373
    EXPECT_EQ(ColumnWidths(panel8, PANEL8_TREE), (std::vector<int>{205, 55, 55, 59}));

    // without the digit column
    DesignTabMess(0);
    driver.Resize(panel8, 400, 301);
    EXPECT_EQ(ColumnWidths(panel8, PANEL8_TREE), (std::vector<int>{190, 100, 85}));

    // once rows have brought the hidden sort key, the shown columns still
    // follow the size, with and without the digit column
    InsertTreeColumn(panel8, PANEL8_TREE, -1, kSortKeyColumnHeader);
    driver.Resize(panel8, 800, 300);
    EXPECT_EQ(ColumnWidths(panel8, PANEL8_TREE).size(), 4u);
    EXPECT_EQ(ColumnWidths(panel8, PANEL8_TREE)[0], 394) << "0.51 of 773";
    DesignTabMess(1);
    driver.Resize(panel8, 600, 300);
    EXPECT_EQ(ColumnWidths(panel8, PANEL8_TREE)[3], 91) << "digit column: 0.16 of 573";
}

TEST_F(Layout, RestoreAcceptsOnlyARectangleWellOnTheScreen)
{
    ui::SetScreenSize(1080, 1920);
    const struct {
        const char *name;
        int top, left, width, height;
        Rect shown;   // top, left, height, width; empty: maximised, rectangle untouched
    } cases[] = {
        {"just fits", 0, 0, 1919, 1079, {0, 0, 1079, 1919}},
        {"reaches the bottom", 0, 0, 800, 1080, {}},
        {"reaches the right edge", 10, 1000, 920, 500, {}},
        {"too far down", 864, 0, 800, 200, {}},
        {"too far right", 0, 1441, 400, 300, {}},
        {"above the screen", -1, 0, 800, 600, {}},
        {"left of the screen", 0, -5, 800, 600, {}},
        {"negative size", 10, 10, -1, 600, {}},
        {"small: half the screen", 10, 10, 100, 100, {270, 480, 540, 960}},
        {"narrow only", 10, 10, 479, 600, {270, 480, 540, 960}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetPanelAttribute(panel1, ATTR_WINDOW_ZOOM, VAL_MAXIMIZE);
        SetPanelAttribute(panel1, ATTR_TOP, 7);
        SetPanelAttribute(panel1, ATTR_LEFT, 7);
        SetPanelAttribute(panel1, ATTR_HEIGHT, 77);
        SetPanelAttribute(panel1, ATTR_WIDTH, 77);
        ASSERT_EQ(WriteMainWindowRect(c.top, c.left, c.width, c.height), 0);
        EXPECT_EQ(RestoreSecureMainPanel(panel1, 0), 0);
        const Rect untouched{7, 7, 77, 77};
        EXPECT_EQ(PanelRect(panel1), c.shown.empty() ? untouched : c.shown);
        EXPECT_EQ(Zoom(panel1), c.shown.empty() ? VAL_MAXIMIZE : VAL_NO_ZOOM);
    }
}

TEST_F(Layout, RestoreWithoutStoredRectangleMaximisesAndSaveWritesThePanel)
{
    EXPECT_NE(RestoreSecureMainPanel(panel1, 0), 0);
    EXPECT_EQ(Zoom(panel1), VAL_MAXIMIZE);

    SetPanelAttribute(panel1, ATTR_TOP, 11);
    SetPanelAttribute(panel1, ATTR_LEFT, 22);
    SetPanelAttribute(panel1, ATTR_HEIGHT, 333);
    SetPanelAttribute(panel1, ATTR_WIDTH, 444);
    EXPECT_EQ(RestoreSecureMainPanel(panel1, 1), 0);
    int top = 0, left = 0, width = 0, height = 0;
    ASSERT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
    EXPECT_EQ((std::vector<int>{top, left, width, height}), (std::vector<int>{11, 22, 444, 333}));

    // any other mode neither reads nor writes
    SetPanelAttribute(panel1, ATTR_TOP, 99);
    EXPECT_EQ(RestoreSecureMainPanel(panel1, 2), 0);
    ASSERT_EQ(ReadMainWindowRect(&top, &left, &width, &height), 0);
    EXPECT_EQ(top, 11);
}

TEST_F(Layout, EditBoxKeepsEachStoredValueOnlyWellInsideTheScreen)
{
    ui::SetScreenSize(1080, 1920);
    const struct {
        bool stored;
        int top, left;
        int shownTop, shownLeft;
    } cases[] = {
        {false, 0, 0, 540, 960},
        {true, 500, 1800, 500, 960},   // left beyond SW - SW / 10, top kept
        {true, 50, 300, 540, 300},     // top above SH / 10, left kept
        {true, 108, 1728, 108, 1728},  // on the bounds
        {true, 973, 191, 540, 960},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.left));
        fs::remove(home_ / "user.reg");
        RegForgetCache();
        if (c.stored) {
            ASSERT_EQ(WriteEditBoxPosition(c.top, c.left), 0);
        }
        PlaceEditBox(panel2);
        const Rect r = PanelRect(panel2);
        EXPECT_EQ((std::vector<int>{r[0], r[1]}), (std::vector<int>{c.shownTop, c.shownLeft}));
    }
}

} // namespace
