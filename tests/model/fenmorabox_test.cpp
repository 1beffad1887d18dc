// The helper box's registry, sizing and placing helpers against the
// headless user-interface model and a settings home of their own.
#include "model/fenmorabox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PanelAdjustment.h"
#include "app/settings.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

using HelperBox = TempHomeTest;

// The language stays 7 unless the stored text is taken. No value and "12345" give -1, "x" gives
// -2, and "3" gives 0 and sets the language to 3.
TEST_F(HelperBox, LanguageIndexFromTheRegistry)
{
    const struct {
        const char *stored;   // nullptr: no value
        int result;
        int language;
    } cases[] = {
        {nullptr, -1, 7}, {"12345", -1, 7}, {"x", -2, 7}, {"3", 0, 3},
    };
    for (const auto &c : cases) {
        // Removing user.reg clears the value the case before wrote.
        fs::remove(home_ / "user.reg");
        if (c.stored) {
            ASSERT_EQ(WriteSettingText(SET_LANGUAGE, c.stored), 0);
        }
        int language = 7;
        EXPECT_EQ(FM_CheckRegistryEntry(&language), c.result) << (c.stored ? c.stored : "none");
        EXPECT_EQ(language, c.language);
    }
    // A value written with FM_WriteRegistryEntry reads back unchanged.
    ASSERT_EQ(FM_WriteRegistryEntry(42), 0);
    int language = 0;
    EXPECT_EQ(FM_CheckRegistryEntry(&language), 0);
    EXPECT_EQ(language, 42);
}

TEST_F(HelperBox, ControlPlacingByPerMilleWithOffsets)
{
    const int panel = NewPanel(0, "p", 0, 0, 1000, 2000);
    const int ctrl = NewCtrl(panel, CTRL_NUMERIC, 0, "", 0, 0);
    const struct {
        int a, b, top, height, shownTop;
    } cases[] = {
        {0, 0, 100, 500, 100},    // reference height 1000
        {20, 0, 98, 490, 98},     // loses 20, not shifted
        {20, 30, 95, 475, 145},   // loses 50, moved down by 50
    };
    for (const auto &c : cases) {
        // Per mille of a panel 1000 high and 2000 wide: 250 gives left 500 and 333 gives width
        // 666. With a = 20 and b = 30 the reference height is 1000 - 50 = 950, so 100 gives top 95
        // and 500 gives height 475.
        CtrlRect r = FM_SetCtrlSize(panel, ctrl, CtrlRect{100, 250, 500, 333}, c.a, c.b);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.left, 500);
        EXPECT_EQ(r.width, 666);
        int top = 0;
        GetCtrlAttribute(panel, ctrl, ATTR_TOP, &top);
        EXPECT_EQ(top, c.shownTop);
    }
}

TEST_F(HelperBox, MainPanelSizedToTheScreen)
{
    const int panel = NewPanel(0, "main", 0, 0, 100, 100);
    int sh = 0, sw = 0, menu = 0;
    ASSERT_EQ(GetDisplaySize(&sh, &sw), 0);
    GetPanelAttribute(panel, ATTR_MENU_HEIGHT, &menu);
    ASSERT_EQ(FM_CalcXYPanelPos(panel, 5, 16), 0);
    int top = 0, left = 0, height = 0, width = 0;
    GetPanelAttribute(panel, ATTR_TOP, &top);
    GetPanelAttribute(panel, ATTR_LEFT, &left);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    // A 5-pixel margin on each side gives left 5 and width sw - 10. Top is 21 = 5 + 16, and the
    // height is the screen less 16 + menu - 12.
    EXPECT_EQ((std::vector<int>{top, left, height, width}),
              (std::vector<int>{21, 5, sh - (16 + menu - 12), sw - 10}));
    // An unknown panel handle gives -2.
    EXPECT_EQ(FM_CalcXYPanelPos(9999, 5, 16), -2);
}

}  // namespace
