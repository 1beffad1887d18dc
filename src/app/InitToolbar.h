#pragma once
// The main window's toolbar, and look-ups over the device submenu.
//
// Items from left to right, found again by their description:
//   "Open File", "Save", "Connect" (becomes "Disconnect" while a link is
//   up), "Write Device", "Reload File" (hidden until a file was opened),
//   "Print", "Search active?" (always hidden), "Trigger Search", a
//   separator, and the "Devices" menu button that pulls down the device
//   submenu.

// Toolbar of the main panel, 0 when it could not be made.
extern int gToolbar;

// Edge length of a toolbar item in pixels, and the toolbar's colour.
constexpr int ToolbarItemSize = 30;
constexpr int ToolbarBackColour = 0xFFFFFF;
// Longest text read from a device submenu entry.
constexpr int MenuTextSize = 128;

// Makes the toolbar on the panel (bound to its menu bar) with its ten
// items, displays it and returns its handle; 0 when it cannot be made.
int InstallToolBar(int panel);

// Index of the toolbar item with that description, -1 when there is none
// (or no toolbar).
int ToolbarItem(const char *description);

// Returns its argument; kept for callers that expect the hook.
void *Define_Your_Functions_Here(void *pointer);

// The look-ups take the panel whose menu bar holds the device submenu and
// the menu item that carries the submenu.

// 1 when the submenu's entries and the device lines of devList (the scan's
// CR LF text) disagree, compared without regard to letter case; 0 when
// they agree or devList holds no device line. The last argument is ignored.
int CheckMenueItems(int panel, int submenuItem, const char *devList, int unused);

// Copies the first entry whose text contains criterion1 and, unless
// criterion2 is empty, also criterion2 (letter case ignored) into text
// (MenuTextSize characters). 0; -2 when no entry qualifies; -1 when
// criterion1 is empty (text untouched).
int CheckMenueItemsToCriteria(int panel, int submenuItem, const char *criterion1,
                              const char *criterion2, char *text);

// The decimal number after the first "FW:" (any letter case) of a menu
// text; -1 when there is no "FW:" or no number behind it.
int GetFirmwareIDFromMenueString(const char *text);
