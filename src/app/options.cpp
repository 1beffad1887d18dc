#include "app/options.h"

#include "app/fenmora.h"
#include "app/settings.h"
#include "platform/ui/userint.h"

namespace {

int NewCheckBox(int panel, int id, const char *label, int top, int left)
{
    return NewCtrl(panel, CTRL_CHECK_BOX, id, label, top, left);
}

int NewNumeric(int panel, int id, const char *label, int top, int left, int value, int min, int max)
{
    int c = NewCtrl(panel, CTRL_NUMERIC, id, label, top, left);
    SetCtrlAttribute(panel, c, ATTR_MIN_VALUE, static_cast<double>(min));
    SetCtrlAttribute(panel, c, ATTR_MAX_VALUE, static_cast<double>(max));
    SetCtrlVal(panel, c, value);
    return c;
}

}  // namespace

int NewEnvironmentPage(int parent)
{
    int panel = NewPanel(parent, "Environment", 0, 0, 170, 270);
    if (panel < 0)
        return panel;
    NewCheckBox(panel, ENV_DIGITS, "Show digits", 10, 10);
    NewCheckBox(panel, ENV_PROG_DIALOG, "Show search progress", 35, 10);
    NewCheckBox(panel, ENV_TOOLTIPS, "Tool tips", 60, 10);
    SetCtrlVal(panel, ENV_TOOLTIPS, 1);
    NewNumeric(panel, ENV_CHECK_INTERVAL, "Check COM ports every (s)", 95, 10,
               kPanelCheckInterval, 0, 3600);
    return panel;
}

int NewRs485Page(int parent)
{
    int panel = NewPanel(parent, "RS485", 0, 0, 170, 270);
    if (panel < 0)
        return panel;
    NewCheckBox(panel, RS485_ECHO, "Echo", 10, 10);
    NewCtrl(panel, CTRL_RING, RS485_PORT_RING, "Default port", 40, 10);
    InsertListItem(panel, RS485_PORT_RING, -1, "AUTO", 0);
    NewNumeric(panel, RS485_END_ADDRESS, "End address", 80, 10, kPanelEndAddress, 1, 127);
    return panel;
}

int NewComListPage(int parent)
{
    int panel = NewPanel(parent, "COM Ports", 0, 0, 170, 270);
    if (panel < 0)
        return panel;
    int list = NewCtrl(panel, CTRL_LIST, COMLIST_LIST, "Ports to search", 10, 10);
    SetCtrlAttribute(panel, list, ATTR_CHECK_MODE, 1);
    SetCtrlAttribute(panel, list, ATTR_HEIGHT, 120);
    SetCtrlAttribute(panel, list, ATTR_WIDTH, 150);
    NewCheckBox(panel, COMLIST_BLUETOOTH, "Exclude Bluetooth", 10, 170);
    SetCtrlAttribute(panel, COMLIST_BLUETOOTH, ATTR_VISIBLE, 0);
    return panel;
}

int NewOptionsPanel(int parent)
{
    int panel = NewPanel(parent, "Options", 150, 150, 190, 367);
    if (panel > 0)
        NewCtrl(panel, CTRL_CANVAS, PANEL11_CANVAS, "", 5, 5);
    return panel;
}

int NewPathPage(int parent)
{
    return NewPanel(parent, "Paths", 0, 0, 170, 270);
}

// STAND-IN: the dialog's filling and callbacks are being written.
void Program_Options(int, int, void *, int) {}
