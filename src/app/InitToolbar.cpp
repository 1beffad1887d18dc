// The main window's toolbar and the device submenu look-ups.
#include "app/InitToolbar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "connection/ConfigFileTools.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"

// Handle that ToolbarItem searches; a value of 0 or below makes it return -1. InstallToolBar only
// returns its handle and does not store it here.
int gToolbar = 0;

namespace {

// One command button. shown is passed to Toolbar_InsertItem as the visibility flag. A menuItem of
// 0 gets no callback. picture names the panel control whose bitmap becomes the button image.
struct ButtonEntry {
    const char *description;
    int shown;
    int menuItem;   // 0 = no command
    int picture;
};

// Each entry is appended at the end of the toolbar, so this order is the left-to-right order.
// Descriptions also serve as keys for the look-ups by description, so keep them distinct.
const ButtonEntry kButtons[] = {
    {"Open File", 1, MENU_FILE_OPEN, PANEL1_PIC_OPEN},
    {"Save", 1, MENU_FILE_SAVE, PANEL1_PIC_SAVE},
    {"Connect", 1, MENU_DEVICE_CONNECT, PANEL1_PIC_CONNECT},
    {"Write Device", 1, MENU_DEVICE_WRITE, PANEL1_PIC_WRITE},
    {"Reload File", 0, MENU_FILE_RELOAD, PANEL1_PIC_RELOAD},
    {"Print", 1, MENU_FILE_PRINT, PANEL1_PIC_PRINT},
    {"Search active?", 0, 0, PANEL1_PIC_SEARCH_ACTIVE},
    {"Trigger Search", 1, MENU_DEVICE_SEARCH, PANEL1_PIC_SEARCH},
};


// Texts of the entries of the submenu under submenuItem, first to last.
std::vector<std::string> SubmenuTexts(int panel, int submenuItem)
{
    std::vector<std::string> texts;
    // Any failed step returns an empty list: no menu bar, no submenu id, or a submenu id of 0 or
    // below.
    const int bar = GetPanelMenuBar(panel);
    int submenu = 0;
    if (bar <= 0 || GetMenuBarAttribute(bar, submenuItem, ATTR_SUBMENU_ID, &submenu) != 0 ||
        submenu <= 0)
        return texts;
    int item = 0;
    if (GetMenuBarAttribute(bar, submenu, ATTR_FIRST_ITEM_ID, &item) != 0)
        return texts;
    // Walks the submenu as a chain from its first item id through each next item id, and stops at
    // an id of 0 or below or at a failed read.
    while (item > 0) {
        // Starts empty, so a name that cannot be read still adds an entry, as an empty string.
        char text[MenuTextSize] = "";
        GetMenuBarAttribute(bar, item, ATTR_ITEM_NAME, text, sizeof text);
        texts.emplace_back(text);
        int next = 0;
        if (GetMenuBarAttribute(bar, item, ATTR_NEXT_ITEM_ID, &next) != 0)
            break;
        item = next;
    }
    return texts;
}

}  // namespace

int ToolbarItem(const char *description)
{
    int index = -1;
    // No toolbar yet and an unknown description both give -1.
    if (gToolbar <= 0 || Toolbar_GetIndexFromDescription(gToolbar, description, &index) != 0)
        return -1;
    return index;
}

int InstallToolBar(int panel)
{
    const int toolbar = Toolbar_New(panel, GetPanelMenuBar(panel), "", 0, 0);
    if (toolbar <= 0)
        return 0;

    for (const ButtonEntry &b : kButtons) {
        int bitmap = 0;
        // The bitmap is read before the item exists. A button whose picture control gives no
        // bitmap is still inserted, only without an image.
        const int haveImage = GetCtrlBitmap(panel, b.picture, 0, &bitmap) == 0;
        Toolbar_InsertItem(toolbar, TOOLBAR_END_OF_LIST, kToolbar_CommandButton, b.shown,
                           b.description,
                           b.menuItem ? kToolbar_MenuItemCallback : kToolbar_NoCallback,
                           b.menuItem, nullptr, nullptr, 0);
        // The item's index is looked up by description because the return value of
        // Toolbar_InsertItem is not used.
        int index = -1;
        if (haveImage) {
            if (Toolbar_GetIndexFromDescription(toolbar, b.description, &index) == 0)
                Toolbar_SetItemAttribute(toolbar, index, TOOLBAR_ATTR_IMAGE, bitmap);
            // The bitmap is discarded whether or not the index look-up found the item.
            DiscardBitmap(bitmap);
        }
    }
    // The separator and the menu button come after the eight buttons, which makes ten items.
    Toolbar_InsertItem(toolbar, TOOLBAR_END_OF_LIST, kToolbar_Separator, 1, nullptr,
                       kToolbar_NoCallback, 0, nullptr, nullptr, 0);
    Toolbar_InsertItem(toolbar, TOOLBAR_END_OF_LIST, kToolbar_MenuButton, 1, "Devices",
                       kToolbar_NoCallback, 0, nullptr, nullptr, 0);
    int index = -1;
    if (Toolbar_GetIndexFromDescription(toolbar, "Devices", &index) == 0) {
        // The button shows "Device", but its description stays "Devices", and that is the key to
        // search for.
        Toolbar_SetItemVal(toolbar, index, "Device");
        Toolbar_SetItemAttribute(toolbar, index, TOOLBAR_ATTR_MENU, MENU_DEVICE_DEVICES_SUB);
    }

    // Size and colour are applied once every item is in place, just before the toolbar is
    // displayed.
    Toolbar_SetAttribute(toolbar, TOOLBAR_ATTR_ITEM_SIZE, ToolbarItemSize);
    Toolbar_SetAttribute(toolbar, TOOLBAR_ATTR_BACKCOLOR, ToolbarBackColour);
    Toolbar_Display(toolbar);
    return toolbar;
}

void *Define_Your_Functions_Here(void *pointer)
{
    return pointer;
}

// Splits devList at CR LF. After each line, start moves past the two separator bytes. Example:
// "A\r\nB" gives "A" (0 to 1), then start 3; no further CR LF is found, so end is 4, "B" is read,
// and start 6 ends the loop.
int CheckMenueItems(int panel, int submenuItem, const char *devList, int /*unused*/)
{
    std::vector<std::string> labels;
    const std::string list = devList ? devList : "";
    // The last line counts also without its CR LF.
    for (size_t start = 0, end; start < list.size(); start = end + 2) {
        end = list.find("\r\n", start);
        if (end == std::string::npos)
            end = list.size();
        const std::string line = list.substr(start, end - start);
        if (line.find("DEVICE:[") == std::string::npos)
            continue;
        char label[DeviceLabelSize] = "";
        GetDeviceName(line.c_str(), label);
        if (label[0])   // a line that does not parse names nothing
            labels.emplace_back(label);
    }
    if (labels.empty())
        return 0;

    // Agreement means each label has an entry and each entry has a label, both compared with case
    // ignored. Counts do not matter: labels {X, X} agree with the single entry "x".
    const std::vector<std::string> entries = SubmenuTexts(panel, submenuItem);
    auto holds = [](const std::vector<std::string> &texts, const std::string &text) {
        for (const std::string &t : texts)
            if (EqualsNoCase(t, text))
                return true;
        return false;
    };
    for (const std::string &label : labels)
        if (!holds(entries, label))
            return 1;
    for (const std::string &entry : entries)
        if (!holds(labels, entry))
            return 1;
    return 0;
}

int CheckMenueItemsToCriteria(int panel, int submenuItem, const char *criterion1,
                              const char *criterion2, char *text)
{
    if (!criterion1 || !*criterion1)
        return -1;
    for (const std::string &entry : SubmenuTexts(panel, submenuItem)) {
        if (!ContainsNoCase(entry.c_str(), criterion1))
            continue;
        if (criterion2 && *criterion2 && !ContainsNoCase(entry.c_str(), criterion2))
            continue;
        if (text) {
            // Long entries are cut to MenuTextSize - 1 characters and always terminated.
            std::strncpy(text, entry.c_str(), MenuTextSize - 1);
            text[MenuTextSize - 1] = '\0';
        }
        return 0;
    }
    return -2;
}

int GetFirmwareIDFromMenueString(const char *text)
{
    if (text == nullptr)
        return -1;
    const size_t at = FindNoCase(text, "fw:");
    if (at == std::string::npos)
        return -1;
    // The number must start right after "fw:": "FW: 12" gives -1, and "fw:0012abc" gives 12,
    // because strtol stops at the first character that is not a digit.
    const char *digits = text + at + 3;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return -1;
    return static_cast<int>(std::strtol(digits, nullptr, 10));
}
