#include "app/PanelAdjustment.h"

#include <algorithm>
#include <cmath>

#include "app/device_menu.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "platform/ui/userint.h"

namespace {

// The frame control behind the tabs of the main panel and behind each tree
// of a tree page.
constexpr int kFrame = 3;

// The least size of the main window: half the narrowest screen the layout
// names, and tall enough that each tree shows its header and several rows
// below the tab bar and the Cancel button that lies over it.
constexpr int kMainMinWidth = 512, kMainMinHeight = 320;

// Screens this narrow get the smaller tab font.
constexpr int kSmallScreenWidth = 1024;
// Tree attribute taken over from the online tree on small screens; kept by
// number like the other look settings.
constexpr int kTreeLookAttribute = 1518;

int Nearest(double x)
{
    return static_cast<int>(std::lround(x));
}

// Sizes never go below zero, even for a panel shrunk under its menu bar.
void SetCtrlRect(int panel, int control, int top, int left, int height, int width)
{
    SetCtrlAttribute(panel, control, ATTR_TOP, top);
    SetCtrlAttribute(panel, control, ATTR_LEFT, left);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, std::max(0, height));
    SetCtrlAttribute(panel, control, ATTR_WIDTH, std::max(0, width));
}

void SetPanelSize(int panel, int width, int height)
{
    if (panel <= 0)
        return;
    SetPanelAttribute(panel, ATTR_WIDTH, width);
    SetPanelAttribute(panel, ATTR_HEIGHT, height);
}

int CtrlInt(int panel, int control, int attribute)
{
    int value = 0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

int PanelInt(int panel, int attribute)
{
    int value = 0;
    GetPanelAttribute(panel, attribute, &value);
    return value;
}

// Frame 3 over the whole page; the tree inside it with a 5-pixel margin,
// sized from the frame (fromFrame) or from the page.
void FitPage(int page, int tree, bool fromFrame)
{
    const int height = PanelInt(page, ATTR_HEIGHT);
    const int width = PanelInt(page, ATTR_WIDTH);
    SetCtrlRect(page, kFrame, 0, 0, height, width);
    const int innerHeight = fromFrame ? CtrlInt(page, kFrame, ATTR_HEIGHT) : height;
    const int innerWidth = fromFrame ? CtrlInt(page, kFrame, ATTR_WIDTH) : width;
    SetCtrlRect(page, tree, 5, 5, innerHeight - 10, innerWidth - 10);
}

// Tree width less its scroll bar.
int UsableWidth(int panel, int tree)
{
    return CtrlInt(panel, tree, ATTR_WIDTH) - CtrlInt(panel, tree, ATTR_SCROLL_BAR_SIZE);
}

// Shown columns only: the online tree's hidden sort key is not one of the
// three or four the widths are for.
int ColumnCount(int panel, int tree)
{
    int count = 0;
    GetNumTreeColumns(panel, tree, &count);
    if (FindTreeColumn(panel, tree, kSortKeyColumnHeader) >= 0)
        --count;
    return count;
}

void SetColumnWidths(int panel, int tree, int base, const double *fractions, int count)
{
    for (int c = 0; c < count; ++c)
        SetTreeColumnAttribute(panel, tree, c, ATTR_COLUMN_WIDTH, static_cast<int>(base * fractions[c]));
}

// Three or four columns (the digit column shown) of a tree; other counts
// keep their widths.
void SetTreeColumns(int panel, int tree, const double (&three)[3], const double (&four)[4])
{
    const int base = UsableWidth(panel, tree);
    switch (ColumnCount(panel, tree)) {
    case 3:
        SetColumnWidths(panel, tree, base, three, 3);
        break;
    case 4:
        SetColumnWidths(panel, tree, base, four, 4);
        break;
    default:
        break;
    }
}

void ParameterTreeColumns()
{
    SetTreeColumns(panel10, PANEL10_TREE, {0.6, 0.2, 0.21}, {0.55, 0.15, 0.15, 0.16});
}

// The name column leaves room for the scroll bar, the others take their
// share of the whole width.
void FaultTreeColumns(int page)
{
    const int width = CtrlInt(page, PANEL7_TREE, ATTR_WIDTH);
    SetTreeColumnAttribute(page, PANEL7_TREE, 0, ATTR_COLUMN_WIDTH,
                           static_cast<int>(UsableWidth(page, PANEL7_TREE) * 0.51));
    SetTreeColumnAttribute(page, PANEL7_TREE, 1, ATTR_COLUMN_WIDTH, static_cast<int>(width * 0.27));
    SetTreeColumnAttribute(page, PANEL7_TREE, 2, ATTR_COLUMN_WIDTH, static_cast<int>(width * 0.23));
}

void OnlineTreeColumns(int page)
{
    SetTreeColumns(page, PANEL8_TREE, {0.51, 0.27, 0.23}, {0.55, 0.15, 0.15, 0.16});
}

// The frame and the two tab controls from the main panel's size.
void LayoutTabControls(int mainPanel)
{
    const int W = PanelInt(mainPanel, ATTR_WIDTH);
    const int H = PanelInt(mainPanel, ATTR_HEIGHT);
    const int m = PanelInt(mainPanel, ATTR_MENU_HEIGHT);
    const int w1 = Nearest(614.0 * W / 1000);
    const int w2 = Nearest(385.0 * W / 1000);
    const int h = H - m - 41;
    SetCtrlRect(mainPanel, kFrame, m + 41, 0, h, W);
    const int top = m + 36 + Nearest(31.0 * h / 1000);
    const int height = Nearest(960.0 * h / 1000);
    EasyTab_SetBounds(mainPanel, tabCtrl_Tree, VAL_EASY_TAB_EXTERIOR_BOUNDS, top, 5, std::max(0, height),
                      std::max(0, w1 - 10));
    EasyTab_SetBounds(mainPanel, tabCtrl, VAL_EASY_TAB_EXTERIOR_BOUNDS, top, w1 + 5, std::max(0, height),
                      std::max(0, w2 - 10));
    PlaceScanControls(mainPanel, m + 41, top, 5 + std::max(0, w1 - 10), W);
}

void UseSmallTabFont(int mainPanel)
{
    CreateMetaFont("tabfont", "NiMessageBox", 9, 1, 0, 0, 0);
    SetCtrlAttribute(mainPanel, tabCtrl, ATTR_LABEL_FONT, "tabfont");
    SetCtrlAttribute(mainPanel, tabCtrl_Tree, ATTR_LABEL_FONT, "tabfont");
    int value = 0;
    char text[256] = "";
    if (GetCtrlAttribute(panel8, PANEL8_TREE, kTreeLookAttribute, &value) == 0)
        SetCtrlAttribute(panel10, PANEL10_TREE, kTreeLookAttribute, value);
    else if (GetCtrlAttribute(panel8, PANEL8_TREE, kTreeLookAttribute, text, sizeof text) == 0)
        SetCtrlAttribute(panel10, PANEL10_TREE, kTreeLookAttribute, text);
}

} // namespace

int GetDisplaySize(int *height, int *width)
{
    if (GetScreenSize(height, width) != 0 || *height <= 0 || *width <= 0)
        return -1;
    return 0;
}

int RestoreSecureMainPanel(int panel, int mode)
{
    if (mode == 1) {
        int top = 0, left = 0, width = 0, height = 0;
        GetPanelAttribute(panel, ATTR_TOP, &top);
        GetPanelAttribute(panel, ATTR_LEFT, &left);
        GetPanelAttribute(panel, ATTR_WIDTH, &width);
        GetPanelAttribute(panel, ATTR_HEIGHT, &height);
        return WriteMainWindowRect(top, left, width, height);
    }
    if (mode != 0)
        return 0;

    int top = 0, left = 0, width = 0, height = 0;
    int rc = ReadMainWindowRect(&top, &left, &width, &height);
    if (rc != 0) {
        MaximizePanel(panel);
        return rc;
    }
    int sh = 0, sw = 0;
    GetDisplaySize(&sh, &sw);
    const bool fits = top >= 0 && top <= 0.75 * sh && left >= 0 && left <= 0.75 * sw &&
                      width >= 0 && height >= 0 && top + height < sh && left + width < sw;
    if (!fits) {
        MaximizePanel(panel);
        return 0;
    }
    if (height < 0.25 * sh || width < 0.25 * sw) {
        height = sh / 2;
        width = sw / 2;
        top = sh / 4;
        left = sw / 4;
    }
    SetPanelAttribute(panel, ATTR_WINDOW_ZOOM, VAL_NO_ZOOM);
    SetPanelAttribute(panel, ATTR_TOP, top);
    SetPanelAttribute(panel, ATTR_LEFT, left);
    SetPanelAttribute(panel, ATTR_WIDTH, width);
    SetPanelAttribute(panel, ATTR_HEIGHT, height);
    return 0;
}

int PlaceEditBox(int editPanel)
{
    int sh = 0, sw = 0;
    GetDisplaySize(&sh, &sw);
    // each value on its own: one that does not read stays outside the screen
    int storedTop = -1, storedLeft = -1;
    ReadEditBoxPosition(&storedTop, &storedLeft);
    const bool topFits = storedTop >= sh / 10 && storedTop <= sh - sh / 10;
    const bool leftFits = storedLeft >= sw / 10 && storedLeft <= sw - sw / 10;
    SetPanelAttribute(editPanel, ATTR_TOP, topFits ? storedTop : sh / 2);
    SetPanelAttribute(editPanel, ATTR_LEFT, leftFits ? storedLeft : sw / 2);
    return 0;
}

int MaximizePanel(int panel)
{
    SetPanelAttribute(panel, ATTR_WINDOW_ZOOM, VAL_MAXIMIZE);
    return 0;
}

int LayoutMainPanel(int mainPanel)
{
    SetPanelAttribute(mainPanel, ATTR_MIN_WIDTH, kMainMinWidth);
    SetPanelAttribute(mainPanel, ATTR_MIN_HEIGHT, kMainMinHeight);
    LayoutTabControls(mainPanel);
    int sh = 0, sw = 0;
    if (GetDisplaySize(&sh, &sw) == 0 && sw <= kSmallScreenWidth)
        UseSmallTabFont(mainPanel);
    return 0;
}

int panel_7(int panel, int event, void *, int, int)
{
    if (event != EVENT_PANEL_SIZE)
        return 0;
    FitPage(panel, PANEL7_TREE, true);
    FitPage(panel10, PANEL10_TREE, false);
    ParameterTreeColumns();
    FaultTreeColumns(panel);
    LayoutTabControls(panel1);
    return 0;
}

int panel_8(int panel, int event, void *, int, int)
{
    if (event != EVENT_PANEL_SIZE)
        return 0;
    SetPanelSize(panel2, 339, 57);
    SetPanelSize(panel3, 504, 300);
    SetPanelSize(panel5, 328, 115);
    SetPanelSize(panel11, 367, 190);
    for (int page : {panelEnvmnt, panelRS485Prop, panelComList, panelPath})
        SetPanelSize(page, 270, 170);
    FitPage(panel, PANEL8_TREE, true);
    ParameterTreeColumns();
    OnlineTreeColumns(panel);
    return 0;
}

int panel_9(int, int, void *, int, int)
{
    return 0;
}
