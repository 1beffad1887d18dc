// Toolbar, tab controls and password fields, built on panels and controls.
#include "platform/ui/model_internal.h"
#include "platform/util/wipe.h"

#include <algorithm>

namespace ui::detail {

// Caller holds the Txn. Returns false with no notification when pageIndex is already active.
// Otherwise it shows the page at pageIndex, hides every other page, and notifies only pages whose
// visibility really changes, then the tab itself. Example: pages [7, 9] with 0 active, set to 1:
// panel 7 becomes 0, panel 9 becomes 1, giving two Panel notices and one Ctrl notice. An
// out-of-range index such as -1 hides all pages.
bool SetActivePageLocked(Txn &txn, int panel, Control &tab, int pageIndex)
{
    if (pageIndex == tab.activePage)
        return false;
    tab.activePage = pageIndex;
    for (size_t i = 0; i < tab.pages.size(); ++i) {
        Panel *page = FindPanel(tab.pages[i]);
        if (!page)
            continue;
        int visible = static_cast<int>(i) == pageIndex ? 1 : 0;
        auto it = page->attrs.find(ATTR_VISIBLE);
        // A page with no visible attribute yet counts as changed, so the first activation writes a
        // value on every page.
        if (it == page->attrs.end() || it->second != Value(visible)) {
            page->attrs[ATTR_VISIBLE] = visible;
            txn.Notify({ChangeKind::Panel, page->handle, 0, -1, ATTR_VISIBLE});
        }
    }
    txn.Notify({ChangeKind::Ctrl, panel, tab.id, -1, ATTR_EASY_TAB_ACTIVE_PANEL});
    return true;
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::ChangeKind;

// ---- toolbar -------------------------------------------------------------------

static Toolbar *FindToolbar(int toolbar)
{
    auto it = M().toolbars.find(toolbar);
    return it == M().toolbars.end() ? nullptr : &it->second;
}

// Creates a strip panel of height 30 inside panel, then a toolbar record linked both ways: record
// to strip, and strip to record through p->toolbar. Returns the new handle or a negative error.
// menuBar is only stored.
int Toolbar_New(int panel, int menuBar, const char *title, int top, int left)
{
    if (panel <= 0)
        return UIE_BadPanel;
    int strip = NewPanel(panel, title, top, left, 30, 0);
    if (strip < 0)
        return strip;
    Txn txn;
    Panel *p = FindPanel(strip);
    if (!p)
        return UIE_BadPanel;
    // Handles come from a counter that is never reused here, so a discarded handle is not handed
    // out again.
    int h = M().nextToolbar++;
    Toolbar &tb = M().toolbars[h];
    tb.handle = h;
    tb.panel = panel;
    tb.strip = strip;
    tb.menuBar = menuBar;
    p->toolbar = h;
    return h;
}

// The toolbar record is erased under the Txn, but the strip panel, which owns the item controls,
// is discarded only after that scope closes.
int Toolbar_Discard(int toolbar)
{
    int strip;
    {
        Txn txn;
        Toolbar *tb = FindToolbar(toolbar);
        if (!tb)
            return UIE_BadToolbar;
        strip = tb->strip;
        M().toolbars.erase(toolbar);
    }
    DiscardPanel(strip);
    return 0;
}

int Toolbar_Display(int toolbar)
{
    int strip;
    {
        Txn txn;
        Toolbar *tb = FindToolbar(toolbar);
        if (!tb)
            return UIE_BadToolbar;
        strip = tb->strip;
    }
    return DisplayPanel(strip);
}

int Toolbar_GetPanel(int toolbar)
{
    Txn txn;
    Toolbar *tb = FindToolbar(toolbar);
    return tb ? tb->strip : UIE_BadToolbar;
}

// Maps the toolbar item kind to a control kind; any other kind returns UIE_BadValue. Creates the
// item as a control on the strip.
int Toolbar_InsertItem(int toolbar, int position, int kind, int active, const char *description,
                       int callbackType, int menuItem, CtrlCallbackPtr callback, void *callbackData,
                       int bitmap)
{
    int strip;
    {
        Txn txn;
        Toolbar *tb = FindToolbar(toolbar);
        if (!tb)
            return UIE_BadToolbar;
        strip = tb->strip;
    }
    int ctrlKind = kind == kToolbar_Separator    ? CTRL_TOOLBAR_SEPARATOR
                   : kind == kToolbar_MenuButton ? CTRL_TOOLBAR_MENU_BUTTON
                   : kind == kToolbar_CommandButton ? CTRL_TOOLBAR_BUTTON
                                                    : 0;
    if (!ctrlKind)
        return UIE_BadValue;
    int id = NewCtrl(strip, ctrlKind, 0, "", 0, 0);
    if (id < 0)
        return id;
    // The toolbar and control are looked up again after NewCtrl, which ran outside any Txn here,
    // so a toolbar discarded in between yields UIE_BadToolbar.
    Txn txn;
    Toolbar *tb = FindToolbar(toolbar);
    Control *c = FindCtrl(strip, id);
    if (!tb || !c)
        return UIE_BadToolbar;
    c->toolbar = toolbar;
    c->callbackType = callbackType;
    // The menu item is kept only for menu-item callbacks, and the callback pointer and data only
    // for control callbacks; the other fields keep their previous values.
    c->menuItem = callbackType == kToolbar_MenuItemCallback ? menuItem : 0;
    if (callbackType == kToolbar_CtrlCallback) {
        c->callback = callback;
        c->callbackData = callbackData;
    }
    c->attrs[TOOLBAR_ATTR_DESCRIPTION] = std::string(description ? description : "");
    c->attrs[ATTR_VISIBLE] = active ? 1 : 0;
    // An unknown bitmap handle leaves the item without an image instead of failing.
    if (auto b = M().bitmaps.find(bitmap); b != M().bitmaps.end())
        c->attrs[TOOLBAR_ATTR_IMAGE_NAME] = b->second;
    int n = static_cast<int>(tb->items.size());
    // Out-of-range positions append. Example: with 3 items, position 5 or -1 gives 3, and position
    // 1 inserts before the old item 1, shifting later indexes up. The index actually used is
    // returned.
    int at = position < 0 || position > n ? n : position;
    tb->items.insert(tb->items.begin() + at, id);
    txn.Notify({ChangeKind::Items, strip, 0});
    return at;
}

int Toolbar_GetNumItems(int toolbar, int *count)
{
    Txn txn;
    Toolbar *tb = FindToolbar(toolbar);
    if (!tb)
        return UIE_BadToolbar;
    *count = static_cast<int>(tb->items.size());
    return 0;
}

// Caller holds the Txn. Turns a position in tb->items into the strip and control ids; index must
// lie in [0, size).
static int ItemCtrl(int toolbar, int index, int *strip, int *control)
{
    Toolbar *tb = FindToolbar(toolbar);
    if (!tb)
        return UIE_BadToolbar;
    if (index < 0 || index >= static_cast<int>(tb->items.size()))
        return UIE_BadIndex;
    *strip = tb->strip;
    *control = tb->items[index];
    return 0;
}

int Toolbar_GetIndexFromDescription(int toolbar, const char *description, int *index)
{
    Txn txn;
    Toolbar *tb = FindToolbar(toolbar);
    if (!tb)
        return UIE_BadToolbar;
    std::string want = description ? description : "";
    // Linear search; the first item with an equal description wins, and a null description matches
    // an empty one. A miss sets *index to -1.
    for (size_t i = 0; i < tb->items.size(); ++i) {
        Control *c = FindCtrl(tb->strip, tb->items[i]);
        if (!c)
            continue;
        auto it = c->attrs.find(TOOLBAR_ATTR_DESCRIPTION);
        if (it != c->attrs.end() && it->second == Value(want)) {
            *index = static_cast<int>(i);
            return 0;
        }
    }
    *index = -1;
    return UIE_NotFound;
}

int Toolbar_GetCtrlFromIndex(int toolbar, int index, int *control)
{
    Txn txn;
    int strip;
    return ItemCtrl(toolbar, index, &strip, control);
}

// The two lookups run under separate Txns, so items could move between them.
int Toolbar_GetCtrlFromDescription(int toolbar, const char *description, int *control)
{
    int index;
    int rc = Toolbar_GetIndexFromDescription(toolbar, description, &index);
    if (rc)
        return rc;
    return Toolbar_GetCtrlFromIndex(toolbar, index, control);
}

// Toolbar-specific attributes are handled in the model under the Txn; any other attribute jumps to
// generic, leaving the block so the Txn ends before SetCtrlAttribute runs. Unchanged values return
// 0 without a notification.
static int ItemAttrSet(int toolbar, int index, int attribute, const Value &v)
{
    int strip, control;
    {
        Txn txn;
        if (int rc = ItemCtrl(toolbar, index, &strip, &control))
            return rc;
        Control *c = FindCtrl(strip, control);
        if (!c)
            return UIE_BadControl;
        Value stored = v;
        int key = attribute;
        switch (attribute) {
        // The value is a bitmap handle; it is stored as that bitmap's image name under
        // TOOLBAR_ATTR_IMAGE_NAME, and an unknown handle is rejected.
        case TOOLBAR_ATTR_IMAGE: {
            int b = 0;
            if (AsInt(v, &b))
                return UIE_BadValue;
            auto it = M().bitmaps.find(b);
            if (it == M().bitmaps.end())
                return UIE_BadValue;
            key = TOOLBAR_ATTR_IMAGE_NAME;
            stored = it->second;
            break;
        }
        case TOOLBAR_ATTR_MENU: {
            int m = 0;
            if (AsInt(v, &m))
                return UIE_BadValue;
            // Unlike TOOLBAR_ATTR_MENU_ITEM below, setting the menu leaves callbackType as it is.
            if (c->menuItem == m)
                return 0;
            c->menuItem = m;
            txn.Notify({ChangeKind::Ctrl, strip, control, -1, attribute});
            return 0;
        }
        case TOOLBAR_ATTR_MENU_ITEM: {
            int m = 0;
            if (AsInt(v, &m))
                return UIE_BadValue;
            // Switching to a menu-item callback happens even when the menu item id is unchanged,
            // but only a changed id is notified.
            c->callbackType = kToolbar_MenuItemCallback;
            if (c->menuItem != m) {
                c->menuItem = m;
                txn.Notify({ChangeKind::Ctrl, strip, control, -1, attribute});
            }
            return 0;
        }
        case TOOLBAR_ATTR_DESCRIPTION:
        case TOOLBAR_ATTR_TEXT:
            if (!std::holds_alternative<std::string>(v))
                return UIE_BadValue;
            break;
        case TOOLBAR_ATTR_KIND:
        case TOOLBAR_ATTR_IMAGE_NAME:
            // Kind is fixed at insertion, and the image name is written only through
            // TOOLBAR_ATTR_IMAGE.
            return UIE_BadAttribute;
        default:
            goto generic;
        }
        {
            auto it = c->attrs.find(key);
            if (it != c->attrs.end() && it->second == stored)
                return 0;
            c->attrs[key] = stored;
            txn.Notify({ChangeKind::Ctrl, strip, control, -1, key});
            return 0;
        }
    }
generic:
    // Dispatches on the Value's alternative: int, then string, and any other value is read as
    // double.
    if (auto i = std::get_if<int>(&v))
        return SetCtrlAttribute(strip, control, attribute, *i);
    if (auto s = std::get_if<std::string>(&v))
        return SetCtrlAttribute(strip, control, attribute, s->c_str());
    return SetCtrlAttribute(strip, control, attribute, std::get<double>(v));
}

int Toolbar_SetItemAttributeInt(int toolbar, int index, int attribute, int value)
{
    return ItemAttrSet(toolbar, index, attribute, value);
}

int Toolbar_SetItemAttribute(int toolbar, int index, int attribute, const char *value)
{
    return ItemAttrSet(toolbar, index, attribute, std::string(value ? value : ""));
}

// Toolbar-specific attributes are read from the model under the Txn. Anything else is read after
// the Txn ends: first as an int, and if that fails as text into a 1024-byte buffer.
static int ItemAttrGet(int toolbar, int index, int attribute, Value *out)
{
    int strip, control;
    {
        Txn txn;
        if (int rc = ItemCtrl(toolbar, index, &strip, &control))
            return rc;
        Control *c = FindCtrl(strip, control);
        if (!c)
            return UIE_BadControl;
        switch (attribute) {
        // Any kind other than separator or menu button is reported as a command button.
        case TOOLBAR_ATTR_KIND:
            *out = c->kind == CTRL_TOOLBAR_SEPARATOR     ? kToolbar_Separator
                   : c->kind == CTRL_TOOLBAR_MENU_BUTTON ? kToolbar_MenuButton
                                                         : kToolbar_CommandButton;
            return 0;
        case TOOLBAR_ATTR_MENU:
        case TOOLBAR_ATTR_MENU_ITEM:
            *out = c->menuItem;
            return 0;
        case TOOLBAR_ATTR_IMAGE:
            *out = c->attrs.count(TOOLBAR_ATTR_IMAGE_NAME) ? 1 : 0;
            return 0;
        case TOOLBAR_ATTR_DESCRIPTION:
        case TOOLBAR_ATTR_TEXT:
        case TOOLBAR_ATTR_IMAGE_NAME: {
            auto it = c->attrs.find(attribute);
            *out = it == c->attrs.end() ? Value(std::string()) : it->second;
            return 0;
        }
        default:
            break;
        }
    }
    int i;
    if (GetCtrlAttribute(strip, control, attribute, &i) == 0) {
        *out = i;
        return 0;
    }
    char buf[1024];
    int rc = GetCtrlAttribute(strip, control, attribute, buf, sizeof buf);
    if (rc == 0)
        *out = std::string(buf);
    return rc;
}

int Toolbar_GetItemAttribute(int toolbar, int index, int attribute, int *value)
{
    Value v;
    int rc = ItemAttrGet(toolbar, index, attribute, &v);
    // A string value reaches AsInt, which decides the error.
    return rc ? rc : AsInt(v, value);
}

int Toolbar_GetItemAttribute(int toolbar, int index, int attribute, char *text, int size)
{
    Value v;
    int rc = ItemAttrGet(toolbar, index, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    // A value that is not a string, such as a kind or menu id, gives UIE_BadValue.
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

int Toolbar_ActivateItem(int toolbar, int index)
{
    return Toolbar_SetItemAttribute(toolbar, index, ATTR_VISIBLE, 1);
}

int Toolbar_DeactivateItem(int toolbar, int index)
{
    return Toolbar_SetItemAttribute(toolbar, index, ATTR_VISIBLE, 0);
}

int Toolbar_DimItem(int toolbar, int index, int dimmed)
{
    return Toolbar_SetItemAttribute(toolbar, index, ATTR_DIMMED, dimmed ? 1 : 0);
}

int Toolbar_SetItemVal(int toolbar, int index, const char *text)
{
    return Toolbar_SetItemAttribute(toolbar, index, TOOLBAR_ATTR_TEXT, text);
}

// Item size and background colour are kept on the toolbar record and mapped to the strip's height
// and background colour; any other attribute goes straight to the strip panel. The record changes
// before the panel call, even if that call then fails.
int Toolbar_SetAttribute(int toolbar, int attribute, int value)
{
    int strip;
    {
        Txn txn;
        Toolbar *tb = FindToolbar(toolbar);
        if (!tb)
            return UIE_BadToolbar;
        strip = tb->strip;
        if (attribute == TOOLBAR_ATTR_ITEM_SIZE)
            tb->itemSize = value;
        else if (attribute == TOOLBAR_ATTR_BACKCOLOR)
            tb->backColour = value;
    }
    if (attribute == TOOLBAR_ATTR_ITEM_SIZE)
        return SetPanelAttribute(strip, ATTR_HEIGHT, value);
    if (attribute == TOOLBAR_ATTR_BACKCOLOR)
        return SetPanelAttribute(strip, ATTR_BACKCOLOR, value);
    return SetPanelAttribute(strip, attribute, value);
}

// Item size and background colour come from the toolbar record; any other attribute is read from
// the strip panel.
int Toolbar_GetAttribute(int toolbar, int attribute, int *value)
{
    int strip;
    {
        Txn txn;
        Toolbar *tb = FindToolbar(toolbar);
        if (!tb)
            return UIE_BadToolbar;
        strip = tb->strip;
        if (attribute == TOOLBAR_ATTR_ITEM_SIZE) {
            *value = tb->itemSize;
            return 0;
        }
        if (attribute == TOOLBAR_ATTR_BACKCOLOR) {
            *value = tb->backColour;
            return 0;
        }
    }
    return GetPanelAttribute(strip, attribute, value);
}

// ---- tab controls -------------------------------------------------------------

int EasyTab_ConvertFromCanvas(int panel, int canvasControl)
{
    Txn txn;
    Control *c = FindCtrl(panel, canvasControl);
    if (!c)
        return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
    // Only a canvas or an existing tab can be converted; converting a tab again returns its id
    // without a notification. The kind change is reported as a style change.
    if (c->kind != CTRL_CANVAS && c->kind != CTRL_TAB)
        return UIE_BadControl;
    if (c->kind != CTRL_TAB) {
        c->kind = CTRL_TAB;
        txn.Notify({ChangeKind::Ctrl, panel, canvasControl, -1, ATTR_CTRL_STYLE});
    }
    return canvasControl;
}

// Every page handle is checked before any is added, so one bad handle leaves the list unchanged.
// row is ignored, and handles already present, or repeated in the input, are skipped.
int EasyTab_AddPanels(int panel, int tabControl, int /*row*/, const int *pages, int count)
{
    Txn txn;
    Control *c = FindCtrl(panel, tabControl);
    if (!c || c->kind != CTRL_TAB)
        return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
    for (int i = 0; i < count; ++i)
        if (!FindPanel(pages[i]))
            return UIE_BadPanel;
    for (int i = 0; i < count; ++i)
        if (std::find(c->pages.begin(), c->pages.end(), pages[i]) == c->pages.end())
            c->pages.push_back(pages[i]);
    txn.Notify({ChangeKind::Items, panel, tabControl});
    // With no active page the first page becomes active. Otherwise activePage is cleared and set
    // again so the visibility pass covers the new pages. Example: pages [4] with 0 active, add [5,
    // 4]: pages become [4, 5], 4 stays shown and 5 is hidden.
    if (c->activePage < 0 && !c->pages.empty())
        SetActivePageLocked(txn, panel, *c, 0);
    else {
        int keep = c->activePage;
        c->activePage = -1;
        SetActivePageLocked(txn, panel, *c, keep);
    }
    return 0;
}

int EasyTab_SetAttribute(int panel, int tabControl, int attribute, int value)
{
    {
        Txn txn;
        Control *c = FindCtrl(panel, tabControl);
        if (!c || c->kind != CTRL_TAB)
            return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
        // The value is a page's panel handle, not its index; it must already be one of the tab's
        // pages.
        if (attribute == ATTR_EASY_TAB_ACTIVE_PANEL) {
            auto it = std::find(c->pages.begin(), c->pages.end(), value);
            if (it == c->pages.end())
                return UIE_BadPanel;
            SetActivePageLocked(txn, panel, *c, static_cast<int>(it - c->pages.begin()));
            return 0;
        }
        // The page count is read-only; it changes only through EasyTab_AddPanels.
        if (attribute == ATTR_EASY_TAB_NUM_PANELS)
            return UIE_BadAttribute;
    }
    return SetCtrlAttribute(panel, tabControl, attribute, value);
}

int EasyTab_GetAttribute(int panel, int tabControl, int attribute, int *value)
{
    {
        Txn txn;
        Control *c = FindCtrl(panel, tabControl);
        if (!c || c->kind != CTRL_TAB)
            return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
        if (attribute == ATTR_EASY_TAB_ACTIVE_PANEL) {
            *value = c->activePage >= 0 && c->activePage < static_cast<int>(c->pages.size())
                         ? c->pages[c->activePage]
                         : 0;
            return 0;
        }
        if (attribute == ATTR_EASY_TAB_NUM_PANELS) {
            *value = static_cast<int>(c->pages.size());
            return 0;
        }
    }
    return GetCtrlAttribute(panel, tabControl, attribute, value);
}

int EasyTab_SetBounds(int panel, int tabControl, int boundsKind, int top, int left, int height, int width)
{
    // Exterior and interior bounds set the same control geometry; only a failure on the top is
    // returned, and the other three results are ignored.
    if (boundsKind != VAL_EASY_TAB_EXTERIOR_BOUNDS && boundsKind != VAL_EASY_TAB_INTERIOR_BOUNDS)
        return UIE_BadValue;
    if (int rc = SetCtrlAttribute(panel, tabControl, ATTR_TOP, top))
        return rc;
    SetCtrlAttribute(panel, tabControl, ATTR_LEFT, left);
    SetCtrlAttribute(panel, tabControl, ATTR_HEIGHT, height);
    SetCtrlAttribute(panel, tabControl, ATTR_WIDTH, width);
    return 0;
}

// ---- password fields ------------------------------------------------------------

// Characters a password field keeps without a new buffer: its default
// longest entry and more.
static constexpr std::size_t kPasswordRoom = 256;

// Turns a string control into a password control by moving its text into secret. The old string's
// bytes are wiped before value is emptied. A control that is already a password returns its id
// unchanged.
int PasswordCtrl_ConvertFromString(int panel, int stringControl)
{
    Txn txn;
    Control *c = FindCtrl(panel, stringControl);
    if (!c)
        return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
    if (c->kind == CTRL_PASSWORD)
        return stringControl;
    if (c->kind != CTRL_STRING)
        return UIE_BadControl;
    c->kind = CTRL_PASSWORD;
    // room for the longest secret, so that typing never moves it and leaves
    // a copy in a freed buffer
    c->secret.reserve(kPasswordRoom);
    // Appending into the reserved buffer keeps the secret in place while it stays within
    // kPasswordRoom.
    c->secret.append(ValueText(*c));
    WipeString(std::get<std::string>(c->value));
    c->value = std::string();
    txn.Notify({ChangeKind::Ctrl, panel, stringControl, -1, ATTR_CTRL_STYLE});
    return stringControl;
}

// Returns the control only when it is a password field; otherwise it sets UIE_BadPanel when the
// panel is missing, or UIE_BadControl for a missing or non-password control.
static Control *FindPassword(int panel, int control, int *error)
{
    Control *c = FindCtrl(panel, control);
    if (!c)
        *error = FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
    else if (c->kind != CTRL_PASSWORD)
        *error = UIE_BadControl, c = nullptr;
    return c;
}

int PasswordCtrl_SetAttribute(int panel, int control, int attribute, const char *value)
{
    Txn txn;
    int err = 0;
    Control *c = FindPassword(panel, control, &err);
    if (!c)
        return err;
    if (attribute != ATTR_PASSWORD_VAL)
        return UIE_BadAttribute;
    // Text is accepted only for the password value, which goes through SetValueLocked; any other
    // attribute gives UIE_BadAttribute.
    return SetValueLocked(txn, panel, *c, std::string(value ? value : ""));
}

int PasswordCtrl_SetAttribute(int panel, int control, int attribute, int value)
{
    {
        Txn txn;
        int err = 0;
        if (!FindPassword(panel, control, &err))
            return err;
        // The password value needs text, so an int gives UIE_BadValue; other attributes go to
        // SetCtrlAttribute after the Txn ends.
        if (attribute == ATTR_PASSWORD_VAL)
            return UIE_BadValue;
    }
    return SetCtrlAttribute(panel, control, attribute, value);
}

int PasswordCtrl_GetAttribute(int panel, int control, int attribute, char *text, int size)
{
    Txn txn;
    int err = 0;
    Control *c = FindPassword(panel, control, &err);
    if (!c)
        return err;
    if (attribute != ATTR_PASSWORD_VAL)
        return UIE_BadAttribute;
    // The password is read from secret, not from the control's value, which stays empty after
    // conversion.
    return CopyText(c->secret, text, size);
}

int PasswordCtrl_GetAttribute(int panel, int control, int attribute, int *value)
{
    {
        Txn txn;
        int err = 0;
        Control *c = FindPassword(panel, control, &err);
        if (!c)
            return err;
        // An unset mask character reads as '*' and an unset maximum length as 255; every other
        // attribute, or any explicitly set value, comes from GetCtrlAttribute.
        if (attribute == ATTR_PASSWORD_MASK_CHARACTER && !c->attrs.count(attribute)) {
            *value = '*';
            return 0;
        }
        if (attribute == ATTR_PASSWORD_MAX_LENGTH && !c->attrs.count(attribute)) {
            *value = 255;
            return 0;
        }
    }
    return GetCtrlAttribute(panel, control, attribute, value);
}
