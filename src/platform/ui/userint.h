#pragma once
// User-interface model: panels, controls, menus, trees and lists, popups,
// toolbar, tab and password controls, and the event loop.
//
// Every object is addressed by handle and id: a panel handle, a control id
// within its panel, a menu bar handle with menu and item ids. Any thread may
// call any function: each call takes the model's lock, acts at once and
// returns; none waits for the user-interface thread (popups excepted, which
// block their caller until answered). Callbacks run only on the
// user-interface thread, from RunUserInterface, ProcessSystemEvents or the
// nested loop of a popup. A set that changes nothing notifies no view.
//
// Results: 0 (or a handle / id / index >= 0) on success, a negative
// UIE_ code on failure.
//
// The view's side (change notifications, posting user input, popup
// responders) is in platform/ui/uimodel.h; the test driver in uidriver.h.

#include <cstddef>
#include <type_traits>

// ---- result codes --------------------------------------------------------
enum {
    UIE_NoError = 0,
    UIE_BadPanel = -1,           // no panel with that handle
    UIE_BadControl = -2,         // no control with that id on the panel
    UIE_BadAttribute = -3,       // attribute not valid for that object
    UIE_BadValue = -4,           // value of the wrong type or out of range
    UIE_BadIndex = -5,           // item, column or line index out of range
    UIE_BadMenuBar = -6,
    UIE_BadMenuId = -7,          // no menu, submenu or item with that id
    UIE_IdInUse = -8,            // a caller-given id exists already
    UIE_NotFound = -9,           // a look-up found nothing
    UIE_BufferTooSmall = -10,    // text was cut to fit the caller's buffer
    UIE_NotOnLoopThread = -11,
    UIE_BadToolbar = -12,
};

// ---- events --------------------------------------------------------------
// Event data of the callbacks:
//   EVENT_KEYPRESS          eventData1 = eventData2 = key code (see VAL_*_VKEY
//                           and modifiers below); a control or panel callback
//                           that returns non-zero swallows the key.
//   clicks on a tree/list   eventData1 = item index under the mouse (-1 none),
//                           eventData2 = column.
//   right click elsewhere   eventData1 = mouse y, eventData2 = mouse x in the panel.
//   EVENT_PANEL_SIZE        eventData1 = new width, eventData2 = new height.
//   EVENT_PANEL_MOVE        eventData1 = new top, eventData2 = new left.
//   EVENT_TAB_CHANGED       eventData1 = page index, eventData2 = page panel.
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_LEFT_CLICK = 3,
    EVENT_LEFT_DOUBLE_CLICK = 4,
    EVENT_RIGHT_CLICK = 5,
    EVENT_KEYPRESS = 7,
    EVENT_GOT_FOCUS = 8,
    EVENT_LOST_FOCUS = 9,
    EVENT_CLOSE = 11,
    EVENT_PANEL_SIZE = 12,
    EVENT_PANEL_MOVE = 13,
    EVENT_END_TASK = 14,
    EVENT_TIMER_TICK = 15,
    EVENT_DISCARD = 16,
    EVENT_TAB_CHANGED = 30,
};

// ---- key codes -------------------------------------------------------------
// A key code is the character in its low byte, or a virtual key in bits
// 8..15, plus modifier bits.
enum {
    VAL_BACKSPACE_VKEY = 0x0100,
    VAL_FWD_DELETE_VKEY = 0x0200,
    VAL_TAB_VKEY = 0x0300,
    VAL_ENTER_VKEY = 0x0400,
    VAL_ESC_VKEY = 0x0500,
    VAL_UP_ARROW_VKEY = 0x0600,
    VAL_DOWN_ARROW_VKEY = 0x0700,
    VAL_LEFT_ARROW_VKEY = 0x0800,
    VAL_RIGHT_ARROW_VKEY = 0x0900,
    VAL_ASCII_KEY_MASK = 0x00FF,
    VAL_VKEY_MASK = 0xFF00,
    VAL_SHIFT_MODIFIER = 0x20000,
    VAL_MENUKEY_MODIFIER = 0x40000,   // Ctrl
    VAL_ALT_MODIFIER = 0x80000,
    VAL_MODIFIER_MASK = 0xE0000,
};

int GetKeyPressEventCharacter(int eventData2);   // low byte; 0 for a virtual key
int GetKeyPressEventVirtualKey(int eventData2);  // VAL_*_VKEY or 0
int GetKeyPressEventModifiers(int eventData2);   // VAL_*_MODIFIER bits

// ---- callbacks -----------------------------------------------------------
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, void *callbackData,
                               int eventData1, int eventData2);
typedef int (*PanelCallbackPtr)(int panel, int event, void *callbackData,
                                int eventData1, int eventData2);
typedef void (*MenuCallbackPtr)(int menuBar, int menuItem, void *callbackData, int panel);
typedef void (*DeferredCallbackPtr)(void *callbackData);
// Tree sort comparator: <0 when item1 comes first, >0 when item2 does.
typedef int (*TreeItemCompareFn)(int panel, int control, int item1, int item2,
                                 void *callbackData);

// ---- control kinds (NewCtrl) -----------------------------------------------
enum {
    CTRL_NUMERIC = 1,        // ATTR_DATA_TYPE: VAL_INTEGER (default) or VAL_DOUBLE
    CTRL_STRING,             // one-line text field
    CTRL_TEXT_BOX,           // multi-line text
    CTRL_TEXT_MSG,           // static text
    CTRL_COMMAND_BUTTON,
    CTRL_TOGGLE_BUTTON,      // value 0/1
    CTRL_CHECK_BOX,          // value 0/1
    CTRL_RING,               // drop-down: items, one selected
    CTRL_LIST,               // list box; ATTR_CHECK_MODE 1 makes it a check list
    CTRL_TREE,
    CTRL_PICTURE,            // ATTR_IMAGE_FILE names its image
    CTRL_TIMER,              // ATTR_INTERVAL (s), ATTR_ENABLED; EVENT_TIMER_TICK
    CTRL_CANVAS,             // placeholder that EasyTab_ConvertFromCanvas turns into a tab
    CTRL_TAB,                // pages are panels
    CTRL_PASSWORD,           // string whose text is never shown (PasswordCtrl_*)
    CTRL_DECORATION,         // frames, separators
    CTRL_TOOLBAR_BUTTON,     // toolbar items (Toolbar_*)
    CTRL_TOOLBAR_SEPARATOR,
    CTRL_TOOLBAR_MENU_BUTTON,
};

// ---- attributes ----------------------------------------------------------
// Any other attribute number is kept as given (int, double or text) and read
// back unchanged, so that look settings set by number are harmless.
enum {
    // panels
    ATTR_TITLE = 30000,             // text
    ATTR_PANEL_PARENT,              // int, read only
    ATTR_ACTIVE,                    // int, read only: panel is the active panel
    ATTR_WINDOW_ZOOM,               // int: VAL_NO_ZOOM or VAL_MAXIMIZE (top-level panels)
    ATTR_MIN_WIDTH,                 // int: the least width a user may give a top-level panel (0: any)
    ATTR_MIN_HEIGHT,                // int: the least height, alike

    // common to panels and controls
    ATTR_VISIBLE = 30100,           // int 0/1
    ATTR_DIMMED,                    // int 0/1
    ATTR_TOP, ATTR_LEFT, ATTR_WIDTH, ATTR_HEIGHT,   // int pixels
    ATTR_BACKCOLOR,                 // int 0xRRGGBB

    // controls
    ATTR_CTRL_STYLE = 30200,        // int CTRL_*, read only
    ATTR_CTRL_VAL,                  // the value (see SetCtrlVal)
    ATTR_CTRL_INDEX,                // int: selected item (list, ring), active item (tree)
    ATTR_LABEL_TEXT,                // text: label; tree item/cell text; column header
    ATTR_LABEL_TEXT_LENGTH,         // int, read only
    ATTR_TEXT_COLOR,                // int 0xRRGGBB
    ATTR_TEXT_BGCOLOR,              // int 0xRRGGBB
    ATTR_LABEL_COLOR,               // int 0xRRGGBB
    ATTR_LABEL_BOLD,                // int 0/1 (controls, tree items)
    ATTR_TOOLTIP_TEXT,              // text (controls, tree items)
    ATTR_TOOLTIP_ENABLED,           // int 0/1
    ATTR_CTRL_MODE,                 // VAL_NORMAL / VAL_HOT / VAL_INDICATOR
    ATTR_STRING_TEXT_LENGTH,        // int, read only: length of a text value
    ATTR_MAX_ENTRY_LENGTH,          // int: longest text a string/text box takes (-1 none)
    ATTR_DATA_TYPE,                 // VAL_INTEGER / VAL_DOUBLE (numeric)
    ATTR_PRECISION,                 // int digits after the point (numeric)
    ATTR_INCR_VALUE,                // double arrow step (numeric)
    ATTR_MIN_VALUE, ATTR_MAX_VALUE, // double range (numeric); values are clamped
    ATTR_CHECK_MODE,                // int 0/1: list shows check boxes
    ATTR_INTERVAL,                  // double seconds (timer control)
    ATTR_ENABLED,                   // int 0/1 (timer control)
    ATTR_IMAGE_FILE,                // text: image name of a picture control
    ATTR_NUM_COLUMNS,               // int, read only (tree)
    ATTR_CTRL_TAB_POSITION,         // int: focus order
    ATTR_LABEL_FONT,                // text: meta font of a tab control's page labels ("" default)
    ATTR_ENABLE_POPUP_MENU,         // int 0/1: a tree's built-in context menu (default 0)
    ATTR_TAKE_FOCUS_ON_CLICK,       // int 0/1: a click on a button takes the focus (default 1)
    ATTR_SCROLL_BAR_SIZE = 820,     // int, read only: width a tree keeps for its scroll bar

    // panels, read by number
    ATTR_MENU_HEIGHT = 579,         // int, read only: height of the panel's menu bar (0 without)

    // tree items (SetTreeItemAttribute; ATTR_LABEL_TEXT, ATTR_CTRL_VAL,
    // ATTR_LABEL_BOLD, ATTR_TOOLTIP_TEXT apply too)
    ATTR_COLLAPSED_IMAGE_INDEX = 30300,   // int image-list index (-1 none)
    ATTR_EXPANDED_IMAGE_INDEX,            // int
    ATTR_IMAGE_INDEX,                     // int: sets both (read: the collapsed one)
    ATTR_COLLAPSED,                       // int 0/1 (1 = children hidden)
    ATTR_ITEM_TAG,                        // text, read only: the tag given at insertion
    ATTR_MARK_STATE,                      // int 0/1: check mark of a list/tree item
    ATTR_ITEM_LEVEL,                      // int, read only: 0 top level

    // tree columns (SetTreeColumnAttribute; ATTR_LABEL_TEXT = header,
    // ATTR_TEXT_COLOR = default text colour of the column's cells)
    ATTR_COLUMN_WIDTH = 30400,            // int pixels
    ATTR_COLUMN_VISIBLE,                  // int 0/1

    // menu bars (SetMenuBarAttribute on a menu, submenu or item id)
    ATTR_MENU_NAME = 30500,               // text: menu or item text, "__" before the access key
    ATTR_ITEM_NAME = ATTR_MENU_NAME,
    ATTR_CHECKED,                         // int 0/1 (item)
    ATTR_SHORTCUT_KEY,                    // int key code (item; also a command button's,
                                          // pressed by that key on its window)
    ATTR_SUBMENU_ID,                      // int, read only: submenu of an item (0 none)
    ATTR_NUM_MENU_ITEMS,                  // int, read only: entries of a menu/submenu
    ATTR_FIRST_ITEM_ID,                   // int, read only: first entry of a menu (0 none)
    ATTR_NEXT_ITEM_ID,                    // int, read only: entry after this one (0 none)
    ATTR_IS_SEPARATOR,                    // int, read only

    // tab controls (EasyTab_SetAttribute / EasyTab_GetAttribute)
    ATTR_EASY_TAB_ACTIVE_PANEL = 30600,   // int: panel handle of the visible page
    ATTR_EASY_TAB_NUM_PANELS,             // int, read only

    // password controls (PasswordCtrl_SetAttribute / _GetAttribute)
    ATTR_PASSWORD_VAL = 30700,            // text: the typed secret
    ATTR_PASSWORD_MASK_CHARACTER,         // int character shown per typed one
    ATTR_PASSWORD_MAX_LENGTH,             // int
};

enum { VAL_NORMAL = 0, VAL_HOT = 1, VAL_INDICATOR = 2, VAL_VALIDATE = 3 };
enum { VAL_NO_ZOOM = 0, VAL_MAXIMIZE = 1 };
enum { VAL_INTEGER = 0, VAL_DOUBLE = 1, VAL_UNSIGNED_INTEGER = 2 };

// Tree/list item positions
enum {
    VAL_SIBLING = 0,   // relative to relativeIndex as a sibling
    VAL_CHILD = 1,     // among the children of relativeIndex (-1: the top level)
    VAL_ALL = 2,       // look-ups: the whole tree
};
enum { VAL_FIRST = 0, VAL_LAST = 1, VAL_NEXT = 2, VAL_PREV = 3 };
enum { VAL_TOP_LEVEL = -1, VAL_NO_ITEM = -1 };
enum { VAL_LAST_ITEM = -1 };   // InsertListItem index: append; DeleteListItem count: to the end

// The colour escape of list labels: "\033fg" + six hex digits RRGGBB before
// the text. Labels are stored and read back as given; a view shows the text
// after the escape in that colour.
#define VAL_COLOR_ESCAPE "\033fg"

// ---- panels ----------------------------------------------------------------
// parent 0 = a top-level window. Returns the new panel handle (> 0).
int NewPanel(int parentPanel, const char *title, int top, int left, int height, int width);
int DiscardPanel(int panel);                  // with its children, controls and menu bar
int DisplayPanel(int panel);                  // visible, brought to the front
int HidePanel(int panel);
int SetActivePanel(int panel);
int GetActivePanel(void);                     // 0 when none
int InstallPanelCallback(int panel, PanelCallbackPtr callback, void *callbackData);

int SetPanelAttributeInt(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, double value);
int SetPanelAttribute(int panel, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetPanelAttribute(int panel, int attribute, T value)
{
    return SetPanelAttributeInt(panel, attribute, static_cast<int>(value));
}
int GetPanelAttribute(int panel, int attribute, int *value);
int GetPanelAttribute(int panel, int attribute, double *value);
// Text: copies at most size - 1 characters (UIE_BufferTooSmall when cut).
int GetPanelAttribute(int panel, int attribute, char *text, int size);

// Height and width of the screen in pixels, as the view reports it (a
// 1080 x 1920 desktop until a view has). Returns 0.
int GetScreenSize(int *height, int *width);

// The busy cursor over the program's windows: 1 on, 0 off. Returns the
// state it had.
int SetWaitCursor(int on);
int GetWaitCursor(void);

// Names a font for ATTR_LABEL_FONT: a base font (a family, or a name the
// view does not know, which keeps the default family), its point size and
// style. A name made again is replaced. Returns 0.
int CreateMetaFont(const char *fontName, const char *baseFont, int pointSize, int bold, int italic,
                   int underline, int strikeout);

// ---- controls --------------------------------------------------------------
// controlId 0 picks the next free id; a given id must not be in use.
// Returns the control id.
int NewCtrl(int panel, int kind, int controlId, const char *label, int top, int left);
int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData);
int SetActiveCtrl(int panel, int control);    // focus; focus events follow on the loop
int GetActiveCtrl(int panel);                 // control id, 0 none, <0 error

int SetCtrlAttributeInt(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int SetCtrlAttribute(int panel, int control, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetCtrlAttribute(int panel, int control, int attribute, T value)
{
    return SetCtrlAttributeInt(panel, control, attribute, static_cast<int>(value));
}
int GetCtrlAttribute(int panel, int control, int attribute, int *value);
int GetCtrlAttribute(int panel, int control, int attribute, double *value);
int GetCtrlAttribute(int panel, int control, int attribute, char *text, int size);

// Values. Numeric: int or double (clamped to its range). String, text box,
// text message, password: text (SetCtrlVal replaces the whole text).
// Toggle, check box: 0/1. Ring, list: the value of the selected item (setting
// selects the first item with that value). Tree: value of the active item.
int SetCtrlValInt(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetCtrlVal(int panel, int control, T value)
{
    return SetCtrlValInt(panel, control, static_cast<int>(value));
}
int GetCtrlVal(int panel, int control, int *value);
int GetCtrlVal(int panel, int control, unsigned *value);
int GetCtrlVal(int panel, int control, double *value);
int GetCtrlVal(int panel, int control, char *text, int size);

// Text boxes
int ResetTextBox(int panel, int control, const char *text);
int GetNumTextBoxLines(int panel, int control, int *count);
int GetTextBoxLineLength(int panel, int control, int line, int *length);
int GetTextBoxLine(int panel, int control, int line, char *text, int size);

// Pictures and images. A bitmap is a handle on an image name, taken from a
// picture control and given to toolbar items.
int DisplayImageFile(int panel, int control, const char *imageName);
int GetCtrlBitmap(int panel, int control, int imageId, int *bitmap);
int DiscardBitmap(int bitmap);

// ---- lists, rings, check lists and trees ---------------------------------
// Items count in display order from 0 (for trees: every item at any level).
// Item values are int or text; reading a text value as int (or the other
// way round) gives UIE_BadValue.
int InsertListItem(int panel, int control, int index, const char *label, int value);
int InsertListItem(int panel, int control, int index, const char *label, const char *value);
int DeleteListItem(int panel, int control, int index, int count);   // trees: with subtrees
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control, int *count);
int CheckListItem(int panel, int control, int index, int checked);
int IsListItemChecked(int panel, int control, int index, int *checked);
int GetIndexFromValue(int panel, int control, int *index, int value);  // first in display order
int GetIndexFromValue(int panel, int control, int *index, const char *value);
int GetValueFromIndex(int panel, int control, int index, int *value);
int GetValueFromIndex(int panel, int control, int index, char *value, int size);
int GetLabelFromIndex(int panel, int control, int index, char *label, int size);
int GetLabelLengthFromIndex(int panel, int control, int index, int *length);
int SetCtrlIndex(int panel, int control, int index);
int GetCtrlIndex(int panel, int control, int *index);   // -1 when empty / none

// Trees. InsertTreeItem: relation VAL_CHILD puts the item among the children
// of relativeIndex (-1 = top level) at position VAL_FIRST or VAL_LAST;
// VAL_SIBLING puts it VAL_NEXT to / VAL_PREV of relativeIndex (after its
// subtree). tag may be null or empty (no tag); a given tag must be unique in
// the tree. Returns the new item's index.
int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position,
                   const char *label, const char *tag, int value);
int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position,
                   const char *label, const char *tag, const char *value);
// Moves an item with its subtree; the target is given as for InsertTreeItem,
// relative to the tree before the move (an item cannot move into its own subtree).
int MoveTreeItem(int panel, int control, int index, int relation, int relativeIndex, int position);
int DeleteTreeItemChildren(int panel, int control, int index);
int GetTreeItemParent(int panel, int control, int index, int *parent);   // -1 top level
int GetTreeItemLevel(int panel, int control, int index, int *level);
int GetTreeItemNumChildren(int panel, int control, int index, int *count);  // index -1: top level
int GetTreeItemNumDescendents(int panel, int control, int index, int *count);
// relation VAL_CHILD: children of relativeIndex (-1 top level), position
// VAL_FIRST/VAL_LAST; VAL_SIBLING: position VAL_NEXT/VAL_PREV/VAL_FIRST/VAL_LAST
// among the siblings of relativeIndex. *index = -1 when there is none.
int GetTreeItem(int panel, int control, int relation, int relativeIndex, int position, int *index);
// Look-ups: relation VAL_ALL (whole tree) or VAL_CHILD (children of
// relativeIndex, -1 = top level). *index = -1 and UIE_NotFound when none.
int GetTreeItemFromLabel(int panel, int control, int relation, int relativeIndex,
                         const char *label, int *index);
int GetTreeItemFromValue(int panel, int control, int relation, int relativeIndex, int value,
                         int *index);
int GetTreeItemFromTag(int panel, int control, const char *tag, int *index);
int SetActiveTreeItem(int panel, int control, int index);
int GetActiveTreeItem(int panel, int control, int *index);   // -1 none

int SetTreeItemAttributeInt(int panel, int control, int index, int attribute, int value);
int SetTreeItemAttribute(int panel, int control, int index, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetTreeItemAttribute(int panel, int control, int index, int attribute, T value)
{
    return SetTreeItemAttributeInt(panel, control, index, attribute, static_cast<int>(value));
}
int GetTreeItemAttribute(int panel, int control, int index, int attribute, int *value);
int GetTreeItemAttribute(int panel, int control, int index, int attribute, char *text, int size);

// Cells: column 0 is the item label. ATTR_LABEL_TEXT, ATTR_TEXT_COLOR,
// ATTR_TEXT_BGCOLOR.
int SetTreeCellAttributeInt(int panel, int control, int index, int column, int attribute, int value);
int SetTreeCellAttribute(int panel, int control, int index, int column, int attribute,
                         const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetTreeCellAttribute(int panel, int control, int index, int column, int attribute, T value)
{
    return SetTreeCellAttributeInt(panel, control, index, column, attribute, static_cast<int>(value));
}
int GetTreeCellAttribute(int panel, int control, int index, int column, int attribute, int *value);
int GetTreeCellAttribute(int panel, int control, int index, int column, int attribute, char *text,
                         int size);

// Columns: a tree starts with column 0 (the labels). index -1 appends.
// Returns the new column's index.
int InsertTreeColumn(int panel, int control, int index, const char *header);
int DeleteTreeColumn(int panel, int control, int index);
int GetNumTreeColumns(int panel, int control, int *count);
int SetTreeColumnAttributeInt(int panel, int control, int column, int attribute, int value);
int SetTreeColumnAttribute(int panel, int control, int column, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetTreeColumnAttribute(int panel, int control, int column, int attribute, T value)
{
    return SetTreeColumnAttributeInt(panel, control, column, attribute, static_cast<int>(value));
}
int GetTreeColumnAttribute(int panel, int control, int column, int attribute, int *value);
int GetTreeColumnAttribute(int panel, int control, int column, int attribute, char *text, int size);

// Orders the children of parentIndex (-1 = top level), each with its subtree,
// stably: by the comparator when one is given (called on the calling thread
// without the model lock, with the items' indexes before the sort), else by
// the text of the given column (byte order, caseSensitive 0 ignores case).
int SortTreeItems(int panel, int control, int parentIndex, int column, int descending,
                  int caseSensitive, TreeItemCompareFn comparator, void *callbackData);

// ---- a tree's built-in context menu ------------------------------------------
// Opens on a right click that the tree's callback did not swallow, when
// ATTR_ENABLE_POPUP_MENU is on; an item's shortcut works while the tree has
// the focus. Items by id; ATTR_VISIBLE, ATTR_DIMMED and ATTR_SHORTCUT_KEY
// apply to them.
enum {
    VAL_TREE_MENU_EXPAND_ALL = -1,
    VAL_TREE_MENU_COLLAPSE_ALL = -2,
    VAL_TREE_MENU_COLLAPSE_BRANCH = -3,   // the active item
    VAL_TREE_MENU_SORT = -4,              // the active item's siblings, by their label
    VAL_TREE_MENU_COPY_ALL = -5,          // every row to the clipboard, one line each
    VAL_TREE_MENU_EXPAND_BRANCH = -7,     // the active item and all below it
    VAL_TREE_MENU_COPY = -8,              // the active row to the clipboard
};
int SetCtrlMenuAttribute(int panel, int control, int menuItem, int attribute, int value);

// The program's clipboard text (the view hands it to the desktop's).
int ClipboardPutText(const char *text);

// ---- menu bars and menus ---------------------------------------------------
// Menus, submenus and items of one menu bar share one id space; id 0 picks
// the next free id. Menu texts carry their access key behind "__".
int NewMenuBar(int panel);                 // panel 0: a bar for popup menus only
int DiscardMenuBar(int menuBar);
int SetPanelMenuBar(int panel, int menuBar);
int GetPanelMenuBar(int panel);            // 0 none
int NewMenu(int menuBar, int menuId, const char *name, int beforeMenuId);   // before 0: append
int NewSubMenu(int menuBar, int itemId, int submenuId);                     // returns the submenu id
int NewMenuItem(int menuBar, int menuId, int itemId, const char *name, int beforeItemId,
                int shortcutKey, MenuCallbackPtr callback, void *callbackData);
int InsertSeparator(int menuBar, int menuId, int beforeItemId);
int DiscardMenu(int menuBar, int menuId);            // a menu or a submenu
int EmptyMenu(int menuBar, int menuId);              // removes every entry of a menu/submenu
int InstallMenuCallback(int menuBar, int itemId, MenuCallbackPtr callback, void *callbackData);
int SetMenuBarAttributeInt(int menuBar, int id, int attribute, int value);
int SetMenuBarAttribute(int menuBar, int id, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int SetMenuBarAttribute(int menuBar, int id, int attribute, T value)
{
    return SetMenuBarAttributeInt(menuBar, id, attribute, static_cast<int>(value));
}
int GetMenuBarAttribute(int menuBar, int id, int attribute, int *value);
int GetMenuBarAttribute(int menuBar, int id, int attribute, char *text, int size);
// Opens a menu of the bar as a popup at the given panel position and waits
// for the user's choice (like a popup); runs the chosen item's callback on the
// user-interface thread. Returns the chosen item id, 0 when dismissed.
int RunPopupMenu(int menuBar, int menuId, int panel, int top, int left);

// ---- event loop --------------------------------------------------------------
// The user-interface thread is the one that runs RunUserInterface, or else the
// first thread that made a panel or menu bar.
int RunUserInterface(void);                // returns the code given to QuitUserInterface
int QuitUserInterface(int returnCode);     // any thread
int ProcessSystemEvents(void);             // on the loop thread: delivers what is pending
int ProcessDrawEvents(void);
int PostDeferredCall(DeferredCallbackPtr callback, void *callbackData);   // any thread
// Queues a key press for the active control of the active panel, as typed.
int FakeKeystroke(int keyCode);
// Commits of controls without a callback, for polling dialogs. wait 0
// returns at once (-1 and panel = control = 0 when none; else the event).
int GetUserEvent(int wait, int *panel, int *control);

// ---- popups ----------------------------------------------------------------
// A popup blocks its caller until answered: a background thread waits, the
// loop thread keeps processing events. With no responder installed a message
// goes to stderr and returns at once; a confirm answers no (0).
enum { VAL_NO_FILE_SELECTED = 0, VAL_EXISTING_FILE_SELECTED = 1, VAL_NEW_FILE_SELECTED = 2 };
enum { VAL_OK_BUTTON = 0, VAL_SAVE_BUTTON = 1, VAL_SELECT_BUTTON = 2, VAL_LOAD_BUTTON = 3 };
enum { VAL_DIRECTORY_SELECTED = 1 };
enum { VAL_USER_CANCEL = -1 };
enum { MAX_PATHNAME_LEN = 1024 };

// Shows a message box and blocks until it is closed. A title that names an
// error or a warning gets the warning icon, any other the information icon.
int MessagePopup(const char *title, const char *message);
// As MessagePopup, always with the warning icon.
int WarningPopup(const char *title, const char *message);
int ConfirmPopup(const char *title, const char *message);          // 1 yes, 0 no
// As ConfirmPopup, with No as the default answer (Enter, Escape).
int ConfirmPopupDefaultNo(const char *title, const char *message);
// 0 with the answer in response (at most maxLength characters), VAL_USER_CANCEL.
int PromptPopup(const char *title, const char *message, char *response, int maxLength);
// defaultDirectory "" starts in the first directory of the history. pathName
// receives at most MAX_PATHNAME_LEN - 1 characters. Returns VAL_NO_FILE_SELECTED,
// VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED; a chosen file's
// directory goes to the front of the history.
int FileSelectPopup(const char *defaultDirectory, const char *defaultFilePattern,
                    const char *fileTypeList, const char *title, int buttonType,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char *pathName);
// 0 cancelled, VAL_DIRECTORY_SELECTED with the directory in pathName.
int DirSelectPopup(const char *defaultDirectory, const char *title, int allowCancel,
                   int allowMakeDirectory, char *pathName);
int AddToFilePopupDirHistory(const char *directory);    // to the end, once
int GetFilePopupDirHistoryCount(void);
int GetFilePopupDirHistory(int index, char *directory, int size);

// Progress dialogs do not block. Update returns 1 when the user cancelled.
int CreateProgressDialog(const char *title, const char *indicatorLabel, int modal,
                         int markerStyle, const char *cancelButtonText);   // handle > 0
int UpdateProgressDialog(int dialog, int percent, int processEvents);
int DiscardProgressDialog(int dialog);

// ---- toolbar ---------------------------------------------------------------
// A toolbar is a strip of items on a panel, each a control of the toolbar's
// own child panel (Toolbar_GetPanel), found again by its description. A
// command button bound to a menu item runs that item's callback with its data.
enum { kToolbar_CommandButton = 1, kToolbar_Separator, kToolbar_MenuButton };
enum { kToolbar_NoCallback = 0, kToolbar_MenuItemCallback, kToolbar_CtrlCallback };
enum { TOOLBAR_END_OF_LIST = -1 };
enum {
    TOOLBAR_ATTR_DESCRIPTION = 30800,   // text
    TOOLBAR_ATTR_IMAGE,                 // int bitmap handle (copied; read back: 0/1 has one)
    TOOLBAR_ATTR_IMAGE_NAME,            // text, read only
    TOOLBAR_ATTR_TEXT,                  // text shown on a menu button
    TOOLBAR_ATTR_MENU,                  // int submenu id of the bound menu bar (menu button)
    TOOLBAR_ATTR_MENU_ITEM,             // int bound menu item (command button)
    TOOLBAR_ATTR_KIND,                  // int kToolbar_*, read only
    TOOLBAR_ATTR_ITEM_SIZE,             // toolbar: int pixels
    TOOLBAR_ATTR_BACKCOLOR,             // toolbar: int 0xRRGGBB
};
int Toolbar_New(int panel, int menuBar, const char *title, int top, int left);   // handle > 0
int Toolbar_Discard(int toolbar);
int Toolbar_Display(int toolbar);
int Toolbar_GetPanel(int toolbar);
// Returns the new item's index. active 0 inserts it hidden (taking no place).
int Toolbar_InsertItem(int toolbar, int position, int kind, int active, const char *description,
                       int callbackType, int menuItem, CtrlCallbackPtr callback,
                       void *callbackData, int bitmap);
int Toolbar_GetNumItems(int toolbar, int *count);
int Toolbar_GetIndexFromDescription(int toolbar, const char *description, int *index);
int Toolbar_GetCtrlFromDescription(int toolbar, const char *description, int *control);
int Toolbar_GetCtrlFromIndex(int toolbar, int index, int *control);
int Toolbar_ActivateItem(int toolbar, int index);     // shown
int Toolbar_DeactivateItem(int toolbar, int index);   // hidden
int Toolbar_DimItem(int toolbar, int index, int dimmed);
int Toolbar_SetItemVal(int toolbar, int index, const char *text);
int Toolbar_SetItemAttributeInt(int toolbar, int index, int attribute, int value);
int Toolbar_SetItemAttribute(int toolbar, int index, int attribute, const char *value);
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
inline int Toolbar_SetItemAttribute(int toolbar, int index, int attribute, T value)
{
    return Toolbar_SetItemAttributeInt(toolbar, index, attribute, static_cast<int>(value));
}
int Toolbar_GetItemAttribute(int toolbar, int index, int attribute, int *value);
int Toolbar_GetItemAttribute(int toolbar, int index, int attribute, char *text, int size);
int Toolbar_SetAttribute(int toolbar, int attribute, int value);
int Toolbar_GetAttribute(int toolbar, int attribute, int *value);

// ---- tab controls ----------------------------------------------------------
// Pages are panels; only the active page is visible (ATTR_VISIBLE of the page
// panels says which). A user's page change sends EVENT_TAB_CHANGED to the tab
// control's callback.
int EasyTab_ConvertFromCanvas(int panel, int canvasControl);   // returns the tab control id
int EasyTab_AddPanels(int panel, int tabControl, int row, const int *pages, int count);
int EasyTab_SetAttribute(int panel, int tabControl, int attribute, int value);
int EasyTab_GetAttribute(int panel, int tabControl, int attribute, int *value);
enum { VAL_EASY_TAB_EXTERIOR_BOUNDS = 1, VAL_EASY_TAB_INTERIOR_BOUNDS = 2 };
int EasyTab_SetBounds(int panel, int tabControl, int boundsKind, int top, int left, int height,
                      int width);

// ---- password controls -------------------------------------------------------
// Turns a string control into a password field: the typed text is kept in
// ATTR_PASSWORD_VAL and never shown; GetCtrlVal gives only the mask.
int PasswordCtrl_ConvertFromString(int panel, int stringControl);   // returns the control id
int PasswordCtrl_SetAttribute(int panel, int control, int attribute, const char *value);
int PasswordCtrl_SetAttribute(int panel, int control, int attribute, int value);
int PasswordCtrl_GetAttribute(int panel, int control, int attribute, char *text, int size);
int PasswordCtrl_GetAttribute(int panel, int control, int attribute, int *value);
