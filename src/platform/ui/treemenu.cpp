// A tree's built-in context menu and the program's clipboard.
#include "platform/ui/model_internal.h"

#include <algorithm>

namespace ui::detail {

namespace {

struct BuiltIn {
    int id;
    const char *name;
};
// in menu order
const BuiltIn kItems[] = {
    {VAL_TREE_MENU_EXPAND_BRANCH, "Expand Branch"}, {VAL_TREE_MENU_COLLAPSE_BRANCH, "Collapse Branch"},
    {VAL_TREE_MENU_EXPAND_ALL, "Expand All"},       {VAL_TREE_MENU_COLLAPSE_ALL, "Collapse All"},
    {VAL_TREE_MENU_SORT, "Sort"},                   {VAL_TREE_MENU_COPY, "Copy"},
    {VAL_TREE_MENU_COPY_ALL, "Copy All"},
};

const BuiltIn *FindItem(int id)
{
    for (const BuiltIn &b : kItems)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Ctrl+C and Ctrl+c are one shortcut.
int Folded(int key)
{
    // Only a character byte in a..z is changed; modifier and virtual-key bits are kept. For
    // example, Ctrl plus 0x63 becomes Ctrl plus 0x43. A virtual key has a zero low byte, so it
    // passes through unchanged.
    int ch = key & VAL_ASCII_KEY_MASK;
    return ch >= 'a' && ch <= 'z' ? (key & ~VAL_ASCII_KEY_MASK) | (ch - 'a' + 'A') : key;
}

// Reads a value that SetCtrlMenuAttribute stored under the pair (item, attribute). A pair never
// set gives dflt, so each caller picks the starting state: visible, not dimmed, no shortcut.
int MenuAttr(const Control &c, int item, int attribute, int dflt)
{
    auto it = c.menuAttrs.find({item, attribute});
    return it == c.menuAttrs.end() ? dflt : it->second;
}

// A missing control reports UIE_BadPanel only when the panel itself is missing, else
// UIE_BadControl. A control of another kind is also UIE_BadControl. On success *error is 0.
Control *FindTree(int panel, int control, int *error)
{
    Control *c = FindCtrl(panel, control);
    *error = !c ? (FindPanel(panel) ? UIE_BadControl : UIE_BadPanel) : c->kind != CTRL_TREE ? UIE_BadControl : 0;
    return *error ? nullptr : c;
}

// The tree behind a menu attribute call, or null with the error the call returns.
Control *FindMenuAttrTree(int panel, int control, int menuItem, int attribute, int *error)
{
    Control *c = FindTree(panel, control, error);
    if (!c)
        return nullptr;
    // The item id is checked before the attribute, so a call with both a bad id and a bad
    // attribute returns UIE_BadMenuId.
    if (!FindItem(menuItem))
        *error = UIE_BadMenuId;
    else if (attribute != ATTR_VISIBLE && attribute != ATTR_DIMMED && attribute != ATTR_SHORTCUT_KEY)
        *error = UIE_BadAttribute;
    return *error ? nullptr : c;
}

// A row as text: label and cells, tab-separated.
std::string RowText(const ui::ItemSnapshot &item)
{
    // Only the label loses its colour escape; cell texts are copied as stored. A label "A" with
    // cells "1" and "2" gives "A\t1\t2".
    std::string line = ui::SplitColourEscape(item.label).text;
    for (const ui::CellSnapshot &cell : item.cells)
        line += "\t" + cell.text;
    return line;
}

// Acts on indexes from to from + count - 1 in display order. Only items with children are set;
// leaves, and items whose child count cannot be read, are skipped.
void SetCollapsed(int panel, int control, int from, int count, int collapsed)
{
    for (int i = from; i < from + count; ++i) {
        int children = 0;
        if (GetTreeItemNumChildren(panel, control, i, &children) == 0 && children > 0)
            SetTreeItemAttribute(panel, control, i, ATTR_COLLAPSED, collapsed);
    }
}

void DoItem(int panel, int control, int item)
{
    // When a getter fails, these starting values stay: branch actions then do nothing, and the
    // all-items loops run zero times.
    int active = -1, count = 0;
    GetActiveTreeItem(panel, control, &active);
    GetNumListItems(panel, control, &count);
    switch (item) {
    case VAL_TREE_MENU_EXPAND_ALL:
    case VAL_TREE_MENU_COLLAPSE_ALL:
        SetCollapsed(panel, control, 0, count, item == VAL_TREE_MENU_COLLAPSE_ALL);
        break;
    case VAL_TREE_MENU_EXPAND_BRANCH: {
        int below = 0;
        // An item's descendants follow it directly in display order, so active 3 with 4
        // descendants expands items 3 to 7.
        if (active >= 0 && GetTreeItemNumDescendents(panel, control, active, &below) == 0)
            SetCollapsed(panel, control, active, below + 1, 0);   // a subtree follows its item
        break;
    }
    case VAL_TREE_MENU_COLLAPSE_BRANCH:
        // Collapses the active item only; its descendants keep their own collapsed state.
        if (active >= 0)
            SetCollapsed(panel, control, active, 1, 1);
        break;
    case VAL_TREE_MENU_SORT: {
        // parent stays -1 when there is no active item or it is top level, so the top level is
        // sorted. The call sorts by column 0, ascending, ignoring case, with no comparator.
        int parent = -1;
        if (active >= 0)
            GetTreeItemParent(panel, control, active, &parent);
        SortTreeItems(panel, control, parent, 0, 0, 0, nullptr, nullptr);
        break;
    }
    case VAL_TREE_MENU_COPY:
    case VAL_TREE_MENU_COPY_ALL: {
        ui::ItemsSnapshot snap = ui::Items(panel, control);
        std::string text;
        if (item == VAL_TREE_MENU_COPY) {
            // The snapshot is in display order, so active indexes snap.items directly; an index
            // outside it copies nothing.
            if (active < 0 || active >= static_cast<int>(snap.items.size()))
                return;
            text = RowText(snap.items[active]);
        } else {
            // Each row is indented by one tab per level, so a level-2 row "C" gives "\t\tC\n".
            // Collapsed rows are included too.
            for (const ui::ItemSnapshot &row : snap.items)
                text += std::string(row.level, '\t') + RowText(row) + "\n";
        }
        ClipboardPutText(text.c_str());
        break;
    }
    default:
        break;
    }
}

}  // namespace

// CtrlMenu is empty for a non-tree, when the menu is off, or when every item is hidden; then not
// even the active item changes.
void RunCtrlMenu(int panel, int control, int item)
{
    std::vector<ui::MenuEntry> entries = ui::CtrlMenu(panel, control);
    if (entries.empty())
        return;
    // the menu acts on the row it was opened over
    if (item >= 0)
        SetActiveTreeItem(panel, control, item);
    // menuBar stays 0, so the popup shows the entries given here rather than a menu bar's menu.
    ui::PopupRequest req;
    req.kind = ui::PopupKind::Menu;
    req.panel = panel;
    req.entries = entries;
    ui::PopupAnswer answer;
    if (OpenPopup(req, &answer) != 1 || !answer.accepted)
        return;
    // The answer is checked against the entries shown: an id not among them, or a dimmed one, does
    // nothing.
    for (const ui::MenuEntry &e : entries)
        if (e.id == answer.choice && !e.dimmed)
            DoItem(panel, control, e.id);
}

bool CtrlMenuShortcut(int panel, int control, int key)
{
    // Key 0 is refused here, so items whose shortcut is unset (stored as 0) never match.
    if (!key)
        return false;
    int item = 0;
    {
        // The block ends txn's scope before DoItem, which calls the public tree functions itself.
        Txn txn;
        Control *c = FindCtrl(panel, control);
        if (!c || c->kind != CTRL_TREE)
            return false;
        // Requires a visible, undimmed item. When several items share a key, the last match in
        // kItems order wins.
        for (const BuiltIn &b : kItems)
            if (Folded(MenuAttr(*c, b.id, ATTR_SHORTCUT_KEY, 0)) == Folded(key) && MenuAttr(*c, b.id, ATTR_VISIBLE, 1) &&
                !MenuAttr(*c, b.id, ATTR_DIMMED, 0))
                item = b.id;
    }
    if (!item)
        return false;
    DoItem(panel, control, item);
    return true;
}

}  // namespace ui::detail

using namespace ui::detail;

int SetCtrlMenuAttribute(int panel, int control, int menuItem, int attribute, int value)
{
    Txn txn;
    int err = 0;
    Control *c = FindMenuAttrTree(panel, control, menuItem, attribute, &err);
    if (!c)
        return err;
    // Only the item id and the attribute are checked; the value is stored as given and replaces
    // any earlier one.
    c->menuAttrs[{menuItem, attribute}] = value;
    return 0;
}

int ClipboardPutText(const char *text)
{
    Txn txn;
    // A null text is stored as empty; the Clipboard change lets subscribed views pick the text up.
    M().clipboard = text ? text : "";
    txn.Notify({ui::ChangeKind::Clipboard});
    return 0;
}

namespace ui {

std::vector<MenuEntry> CtrlMenu(int panel, int control)
{
    Txn txn;
    std::vector<MenuEntry> out;
    Control *c = FindCtrl(panel, control);
    if (!c || c->kind != CTRL_TREE)
        return out;
    auto on = c->attrs.find(ATTR_ENABLE_POPUP_MENU);
    int enabled = 0;
    // The menu is off unless the attribute is set to a non-zero int; a stored value that AsInt
    // rejects (non-zero result) also leaves it off.
    if (on == c->attrs.end() || AsInt(on->second, &enabled) || !enabled)
        return out;
    for (const BuiltIn &b : kItems) {
        // Hidden items are left out entirely; dimmed ones are listed, but RunCtrlMenu will not act
        // on them.
        if (!MenuAttr(*c, b.id, ATTR_VISIBLE, 1))
            continue;
        MenuEntry e;
        e.id = b.id;
        e.name = b.name;
        e.dimmed = MenuAttr(*c, b.id, ATTR_DIMMED, 0) != 0;
        e.shortcutKey = MenuAttr(*c, b.id, ATTR_SHORTCUT_KEY, 0);
        out.push_back(e);
    }
    return out;
}

std::string ClipboardText()
{
    Txn txn;
    return M().clipboard;
}

}  // namespace ui
