/*
 * Builds the parameter, online-value and fault-memory panels, each with a decoration frame and a
 * three-column tree control holding its fixed top-level items, plus the popup menu bar of the
 * online tree. BuildTreePanels fills the shared handles panel10, panel8, panel7 and menu8 in that
 * order and stops at the first negative user-interface error. DiscardTreePanels frees each handle
 * above 0 and sets all four back to 0, so it can follow a partial build, and a second call does
 * nothing.
 */
#include "app/panels.h"

#include "app/PanelAdjustment.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/connect.h"
#include "platform/ui/userint.h"

namespace {

// Item values of the fixed items; never a list position or group number.
constexpr int kRootValue = -1000;
constexpr int kHeadValue = -1001;

// Frame and tree both take the panel's full 500 by 600, so the tree starts out filling the panel.
constexpr int kPanelHeight = 500;
constexpr int kPanelWidth = 600;
constexpr int kPageFrame = 3;

// A panel with one tree control 2 of three columns (name, value, unit).
int NewTreePanel(int parent, const char *title, const char *nameHeader, int *panel)
{
    *panel = NewPanel(parent, title, 0, 0, kPanelHeight, kPanelWidth);
    // On failure the negative error is stored in *panel as well as returned, so DiscardTreePanels,
    // which frees only handles above 0, skips it.
    if (*panel < 0)
        return *panel;
    // the frame the page's size callback fits the tree into
    const int frame = NewCtrl(*panel, CTRL_DECORATION, kPageFrame, "", 0, 0);
    if (frame < 0)
        return frame;
    SetCtrlAttribute(*panel, frame, ATTR_WIDTH, kPanelWidth);
    SetCtrlAttribute(*panel, frame, ATTR_HEIGHT, kPanelHeight);
    const int tree = NewCtrl(*panel, CTRL_TREE, 2, "", 0, 0);
    if (tree < 0)
        return tree;
    SetCtrlAttribute(*panel, tree, ATTR_WIDTH, kPanelWidth);
    SetCtrlAttribute(*panel, tree, ATTR_HEIGHT, kPanelHeight);
    SetTreeColumnAttribute(*panel, tree, 0, ATTR_LABEL_TEXT, nameHeader);
    InsertTreeColumn(*panel, tree, -1, "Value");
    InsertTreeColumn(*panel, tree, -1, "Unit");
    return 0;
}

// Appends a top-level item to control 2 that carries value, and returns the new item's index or a
// negative error.
int FirstItem(int panel, const char *label, int value)
{
    return InsertTreeItem(panel, 2, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, label, nullptr, value);
}

} // namespace

int BuildTreePanels(int parent)
{
    int rc = NewTreePanel(parent, "Parameter", "Parameter", &panel10);
    if (rc < 0)
        return rc;
    // The root starts with the offline look: the offline image, and "OFFLINE: ---" in the value
    // column (column 1).
    const int root = FirstItem(panel10, kDeviceRootLabel, kRootValue);
    SetTreeItemAttribute(panel10, PANEL10_TREE, root, ATTR_IMAGE_INDEX, ImageDeviceOffline);
    SetTreeCellAttribute(panel10, PANEL10_TREE, root, 1, ATTR_LABEL_TEXT, "OFFLINE: ---");
    FirstItem(panel10, kParameterHeadLabel, kHeadValue);
    // the parameter tree has the built-in context menu; the other trees open their own
    SetCtrlAttribute(panel10, PANEL10_TREE, ATTR_ENABLE_POPUP_MENU, 1);

    // Each later panel is built only once the one before it has succeeded.
    if ((rc = NewTreePanel(parent, "Online values", "Online value", &panel8)) < 0)
        return rc;
    FirstItem(panel8, "Online Values:", kRootValue);
    InstallCtrlCallback(panel8, PANEL8_TREE, MeasureTree, nullptr);
    InstallPanelCallback(panel8, panel_8, nullptr);

    if ((rc = NewTreePanel(parent, "Fault memory", "Fault value", &panel7)) < 0)
        return rc;
    FirstItem(panel7, kErrorMemoryLabel, kRootValue);
    InstallPanelCallback(panel7, panel_7, nullptr);

    // The bar belongs to no panel, so it only appears as a popup; all four items run MN8_item.
    menu8 = NewMenuBar(0);
    if (menu8 < 0)
        return menu8;
    NewMenu(menu8, MENU8_POPUP, "Online values", 0);
    NewMenuItem(menu8, MENU8_POPUP, MENU8_OFF, "Switch __off", 0, 0, MN8_item, nullptr);
    NewMenuItem(menu8, MENU8_POPUP, MENU8_ON, "Switch __on", 0, 0, MN8_item, nullptr);
    InsertSeparator(menu8, MENU8_POPUP, 0);
    NewMenuItem(menu8, MENU8_POPUP, MENU8_ALL_OFF, "__All off", 0, 0, MN8_item, nullptr);
    NewMenuItem(menu8, MENU8_POPUP, MENU8_ALL_ON, "All o__n", 0, 0, MN8_item, nullptr);
    return 0;
}

int DiscardTreePanels(void)
{
    if (menu8 > 0)
        DiscardMenuBar(menu8);
    for (int *panel : {&panel10, &panel8, &panel7})
        if (*panel > 0)
            DiscardPanel(*panel);
    // The handles are cleared, so a later BuildTreePanels starts again from 0.
    panel10 = panel8 = panel7 = menu8 = 0;
    return 0;
}
