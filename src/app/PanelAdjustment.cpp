#include "app/PanelAdjustment.h"

#include "app/settings.h"
#include "platform/ui/userint.h"

// STAND-IN until the user-interface platform reports the display: a common
// desktop size.
int GetDisplaySize(int *height, int *width)
{
    *height = 1080;
    *width = 1920;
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
    int storedTop = -1, storedLeft = -1;
    ReadEditBoxPosition(&storedTop, &storedLeft);
    const int top = storedTop >= sh / 10 && storedTop <= sh - sh / 10 ? storedTop : sh / 2;
    const int left = storedLeft >= sw / 10 && storedLeft <= sw - sw / 10 ? storedLeft : sw / 2;
    SetPanelAttribute(editPanel, ATTR_TOP, top);
    SetPanelAttribute(editPanel, ATTR_LEFT, left);
    return 0;
}

// STAND-IN until the user-interface platform can maximise a window: the
// panel keeps the screen-filling size the start-up gave it.
int MaximizePanel(int /*panel*/)
{
    return 0;
}

// STAND-IN for the main window layout.
int LayoutMainPanel(int /*mainPanel*/)
{
    return 0;
}

// STAND-IN for the fault page's size callback.
int panel_7(int, int, void *, int, int)
{
    return 0;
}

// STAND-IN for the online page's size callback.
int panel_8(int, int, void *, int, int)
{
    return 0;
}

int panel_9(int, int, void *, int, int)
{
    return 0;
}
