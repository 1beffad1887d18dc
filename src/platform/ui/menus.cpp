// Menu bars, menus, submenus and items.
#include "platform/ui/model_internal.h"

#include <algorithm>

using namespace ui::detail;
using ui::ChangeKind;

namespace {

// Returns nullptr for an unknown id; otherwise a pointer to the node stored in the bar.
MenuNode *FindNode(MenuBar &mb, int id)
{
    auto it = mb.nodes.find(id);
    return it == mb.nodes.end() ? nullptr : &it->second;
}

// A negative id is rejected. Id 0 picks the next free id: with nextId 3 and ids 3 and 4 taken, it
// returns 5 and leaves nextId at 6. An explicit id is returned as given, without moving nextId,
// unless it is taken.
int TakeId(MenuBar &mb, int id)
{
    if (id < 0)
        return UIE_BadValue;
    if (id == 0) {
        while (mb.nodes.count(mb.nextId))
            ++mb.nextId;
        return mb.nextId++;
    }
    return mb.nodes.count(id) ? UIE_IdInUse : id;
}

bool IsContainer(const MenuNode &n)
{
    return n.kind == MenuNodeKind::Menu || n.kind == MenuNodeKind::Submenu;
}

// Announces a change of the whole bar; every edit of a bar reports it this way.
void Notify(Txn &txn, int menuBar)
{
    txn.Notify({ChangeKind::MenuBar, 0, 0, -1, 0, menuBar});
}

// Removes a node and everything under it.
void Erase(MenuBar &mb, int id)
{
    // Missing ids are a no-op. Entries are copied because each recursive Erase removes its id from
    // this node's entries. Children and any submenu go first, then the links to this id are
    // removed, then the node itself.
    MenuNode *n = FindNode(mb, id);
    if (!n)
        return;
    std::vector<int> under = n->entries;
    int sub = n->submenu;
    int parent = n->parent;
    for (int e : under)
        Erase(mb, e);
    if (sub)
        Erase(mb, sub);
    if (MenuNode *p = FindNode(mb, parent)) {
        std::erase(p->entries, id);
        if (p->submenu == id)
            p->submenu = 0;
    }
    // a submenu hangs from its item, not from a menu's entries
    for (auto &[nid, node] : mb.nodes)
        if (node.submenu == id)
            node.submenu = 0;
    std::erase(mb.menus, id);
    mb.nodes.erase(id);
}

// Checks run in order: bar, then container, then the before item, then the id. An unlisted before
// item is an error; a before id of 0 or less appends. The position is kept as an index and the
// menu found again after the map insertion, so no iterator or pointer from before the insertion is
// used.
int AddEntry(int menuBar, int menuId, int itemId, MenuNodeKind kind, const char *name, int beforeItemId,
             int shortcutKey, MenuCallbackPtr callback, void *callbackData)
{
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *menu = FindNode(*mb, menuId);
    if (!menu || !IsContainer(*menu))
        return UIE_BadMenuId;
    auto before = menu->entries.end();
    if (beforeItemId > 0) {
        before = std::find(menu->entries.begin(), menu->entries.end(), beforeItemId);
        if (before == menu->entries.end())
            return UIE_BadMenuId;
    }
    size_t pos = before - menu->entries.begin();
    int id = TakeId(*mb, itemId);
    if (id < 0)
        return id;
    MenuNode node;
    node.id = id;
    node.kind = kind;
    node.parent = menuId;
    node.name = name ? name : "";
    node.shortcutKey = shortcutKey;
    node.callback = callback;
    node.callbackData = callbackData;
    mb->nodes[id] = node;
    MenuNode *m = FindNode(*mb, menuId);   // the map may have moved nothing, but stay safe
    m->entries.insert(m->entries.begin() + pos, id);
    Notify(txn, menuBar);
    return id;
}

}  // namespace

int NewMenuBar(int panel)
{
    // Panel 0 makes a bar with no panel. A new bar also claims the loop thread if none is set.
    // Handles come from an increasing counter and are never reused here.
    ClaimLoopThreadIfUnset();
    Txn txn;
    if (panel != 0 && !FindPanel(panel))
        return UIE_BadPanel;
    int h = M().nextMenuBar++;
    MenuBar &mb = M().menuBars[h];
    mb.handle = h;
    if (panel) {
        mb.panel = panel;
        FindPanel(panel)->menuBar = h;
        txn.Notify({ChangeKind::Panel, panel, 0, -1, ATTR_MENU_HEIGHT});
    }
    Notify(txn, h);
    return h;
}

int DiscardMenuBar(int menuBar)
{
    // The owning panel loses its bar and is told its menu height changed before the bar and all
    // its nodes are erased.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    if (Panel *p = FindPanel(mb->panel)) {
        p->menuBar = 0;
        txn.Notify({ChangeKind::Panel, p->handle, 0, -1, ATTR_MENU_HEIGHT});
    }
    M().menuBars.erase(menuBar);
    Notify(txn, menuBar);
    return 0;
}

int SetPanelMenuBar(int panel, int menuBar)
{
    // Keeps panels and bars paired one to one. The panel's old bar loses its panel, the new bar's
    // previous panel loses its bar, and menuBar 0 just detaches. Setting the same bar again
    // returns 0 without a notice.
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    MenuBar *mb = menuBar ? FindMenuBar(menuBar) : nullptr;
    if (menuBar && !mb)
        return UIE_BadMenuBar;
    if (p->menuBar == menuBar)
        return 0;
    if (MenuBar *old = FindMenuBar(p->menuBar))
        old->panel = 0;
    if (mb) {
        if (Panel *other = FindPanel(mb->panel))
            other->menuBar = 0;
        mb->panel = panel;
    }
    p->menuBar = menuBar;
    txn.Notify({ChangeKind::Panel, panel, 0, -1, ATTR_MENU_HEIGHT});
    return 0;
}

int GetPanelMenuBar(int panel)
{
    // Gives 0 for a panel with no bar.
    Txn txn;
    Panel *p = FindPanel(panel);
    return p ? p->menuBar : UIE_BadPanel;
}

int NewMenu(int menuBar, int menuId, const char *name, int beforeMenuId)
{
    // Top-level menus are ordered in the bar's menus list, not in any entries list. A before id
    // greater than 0 must already be in that list.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    auto before = mb->menus.end();
    if (beforeMenuId > 0) {
        before = std::find(mb->menus.begin(), mb->menus.end(), beforeMenuId);
        if (before == mb->menus.end())
            return UIE_BadMenuId;
    }
    size_t pos = before - mb->menus.begin();
    int id = TakeId(*mb, menuId);
    if (id < 0)
        return id;
    MenuNode node;
    node.id = id;
    node.kind = MenuNodeKind::Menu;
    node.name = name ? name : "";
    mb->nodes[id] = node;
    mb->menus.insert(mb->menus.begin() + pos, id);
    Notify(txn, menuBar);
    return id;
}

int NewSubMenu(int menuBar, int itemId, int submenuId)
{
    // Only an Item may carry a submenu, and only one. The submenu has parent 0 and is reached
    // through the item's submenu field, never through an entries list. The item is found again
    // after the map insertion.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *item = FindNode(*mb, itemId);
    if (!item || item->kind != MenuNodeKind::Item)
        return UIE_BadMenuId;
    if (item->submenu)
        return UIE_IdInUse;
    int id = TakeId(*mb, submenuId);
    if (id < 0)
        return id;
    MenuNode node;
    node.id = id;
    node.kind = MenuNodeKind::Submenu;
    node.parent = 0;
    mb->nodes[id] = node;
    FindNode(*mb, itemId)->submenu = id;
    Notify(txn, menuBar);
    return id;
}

int NewMenuItem(int menuBar, int menuId, int itemId, const char *name, int beforeItemId,
                int shortcutKey, MenuCallbackPtr callback, void *callbackData)
{
    return AddEntry(menuBar, menuId, itemId, MenuNodeKind::Item, name, beforeItemId, shortcutKey,
                    callback, callbackData);
}

int InsertSeparator(int menuBar, int menuId, int beforeItemId)
{
    // Separators always get an automatic id and carry no callback.
    return AddEntry(menuBar, menuId, 0, MenuNodeKind::Separator, "", beforeItemId, 0, nullptr, nullptr);
}

int DiscardMenu(int menuBar, int menuId)
{
    // Only menus and submenus can be discarded; their whole subtree goes with them.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *n = FindNode(*mb, menuId);
    if (!n || !IsContainer(*n))
        return UIE_BadMenuId;
    Erase(*mb, menuId);
    Notify(txn, menuBar);
    return 0;
}

int EmptyMenu(int menuBar, int menuId)
{
    // Iterates over a copy because Erase edits the entries list. An already empty menu returns 0
    // without a notice.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *n = FindNode(*mb, menuId);
    if (!n || !IsContainer(*n))
        return UIE_BadMenuId;
    if (n->entries.empty())
        return 0;
    for (int e : std::vector<int>(n->entries))
        Erase(*mb, e);
    Notify(txn, menuBar);
    return 0;
}

int InstallMenuCallback(int menuBar, int itemId, MenuCallbackPtr callback, void *callbackData)
{
    // Only items take callbacks. No change notice is sent, since nothing shown changes.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *n = FindNode(*mb, itemId);
    if (!n || n->kind != MenuNodeKind::Item)
        return UIE_BadMenuId;
    n->callback = callback;
    n->callbackData = callbackData;
    return 0;
}

static int SetMenuAttr(int menuBar, int id, int attribute, const ui::detail::Value &v)
{
    // AsInt returns 0 on success. A notice goes out only when the stored value actually changes.
    // For ATTR_CHECKED, a non-integer gives UIE_BadValue, while an integer on a node that is not
    // an Item gives UIE_BadAttribute.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *n = FindNode(*mb, id);
    if (!n)
        return UIE_BadMenuId;
    int i = 0;
    bool isInt = AsInt(v, &i) == 0;
    bool changed = false;
    switch (attribute) {
    case ATTR_MENU_NAME: {
        auto s = std::get_if<std::string>(&v);
        if (!s)
            return UIE_BadValue;
        changed = n->name != *s;
        n->name = *s;
        break;
    }
    case ATTR_DIMMED:
        if (!isInt)
            return UIE_BadValue;
        changed = n->dimmed != (i != 0);
        n->dimmed = i != 0;
        break;
    case ATTR_CHECKED:
        if (!isInt || n->kind != MenuNodeKind::Item)
            return isInt ? UIE_BadAttribute : UIE_BadValue;
        changed = n->checked != (i != 0);
        n->checked = i != 0;
        break;
    case ATTR_SHORTCUT_KEY:
        if (!isInt)
            return UIE_BadValue;
        changed = n->shortcutKey != i;
        n->shortcutKey = i;
        break;
    default:
        return UIE_BadAttribute;
    }
    if (changed)
        Notify(txn, menuBar);
    return 0;
}

int SetMenuBarAttributeInt(int menuBar, int id, int attribute, int value)
{
    return SetMenuAttr(menuBar, id, attribute, value);
}

int SetMenuBarAttribute(int menuBar, int id, int attribute, const char *value)
{
    return SetMenuAttr(menuBar, id, attribute, std::string(value ? value : ""));
}

static int GetMenuAttr(int menuBar, int id, int attribute, ui::detail::Value *out)
{
    // Item counts and first items exist only for menus and submenus.
    Txn txn;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return UIE_BadMenuBar;
    MenuNode *n = FindNode(*mb, id);
    if (!n)
        return UIE_BadMenuId;
    switch (attribute) {
    case ATTR_MENU_NAME: *out = n->name; return 0;
    case ATTR_DIMMED: *out = n->dimmed ? 1 : 0; return 0;
    case ATTR_CHECKED: *out = n->checked ? 1 : 0; return 0;
    case ATTR_SHORTCUT_KEY: *out = n->shortcutKey; return 0;
    case ATTR_SUBMENU_ID: *out = n->submenu; return 0;
    case ATTR_IS_SEPARATOR: *out = n->kind == MenuNodeKind::Separator ? 1 : 0; return 0;
    case ATTR_NUM_MENU_ITEMS:
        if (!IsContainer(*n))
            return UIE_BadAttribute;
        *out = static_cast<int>(n->entries.size());
        return 0;
    case ATTR_FIRST_ITEM_ID:
        if (!IsContainer(*n))
            return UIE_BadAttribute;
        *out = n->entries.empty() ? 0 : n->entries.front();
        return 0;
    case ATTR_NEXT_ITEM_ID: {
        *out = 0;
        // Siblings are the parent's entries, or the bar's menus list for nodes without a found
        // parent. The last sibling, or a submenu (which sits in neither list), gives 0.
        const std::vector<int> *list = &mb->menus;
        if (MenuNode *p = FindNode(*mb, n->parent))
            list = &p->entries;
        auto it = std::find(list->begin(), list->end(), id);
        if (it != list->end() && ++it != list->end())
            *out = *it;
        return 0;
    }
    default:
        return UIE_BadAttribute;
    }
}

int GetMenuBarAttribute(int menuBar, int id, int attribute, int *value)
{
    ui::detail::Value v;
    int rc = GetMenuAttr(menuBar, id, attribute, &v);
    // Returns the lookup error if any; otherwise the result of converting the value to an int.
    return rc ? rc : AsInt(v, value);
}

int GetMenuBarAttribute(int menuBar, int id, int attribute, char *text, int size)
{
    ui::detail::Value v;
    int rc = GetMenuAttr(menuBar, id, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    // Only string values such as ATTR_MENU_NAME can be read as text; others give UIE_BadValue.
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

int RunPopupMenu(int menuBar, int menuId, int panel, int /*top*/, int /*left*/)
{
    {
        // The top and left arguments are ignored. The menu is checked before the popup opens, and
        // the chosen item is checked again after it closes.
        Txn txn;
        MenuBar *mb = FindMenuBar(menuBar);
        if (!mb)
            return UIE_BadMenuBar;
        MenuNode *n = FindNode(*mb, menuId);
        if (!n || !IsContainer(*n))
            return UIE_BadMenuId;
    }
    ui::PopupRequest req;
    req.kind = ui::PopupKind::Menu;
    req.menuBar = menuBar;
    req.menuId = menuId;
    req.panel = panel;
    ui::PopupAnswer answer;
    // Returns 0 unless the popup returns 1, the answer is accepted and the choice is a positive
    // id.
    if (OpenPopup(req, &answer) != 1 || !answer.accepted || answer.choice <= 0)
        return 0;
    {
        Txn txn;
        MenuBar *mb = FindMenuBar(menuBar);
        MenuNode *n = mb ? FindNode(*mb, answer.choice) : nullptr;
        // The Txn is not held while the popup is open, so the choice is looked up again; an item
        // that is gone or dimmed returns 0.
        if (!n || n->kind != MenuNodeKind::Item || n->dimmed)
            return 0;
    }
    // On the loop thread the choice is delivered before returning; elsewhere it is posted. Either
    // way the chosen id is returned.
    if (IsLoopThread())
        DeliverMenuChoice(menuBar, answer.choice, panel);
    else
        Post([menuBar, item = answer.choice, panel] { DeliverMenuChoice(menuBar, item, panel); });
    return answer.choice;
}

namespace ui {

static MenuEntry Snapshot(MenuBar &mb, int id)
{
    // An unknown id yields a default entry. An item with a submenu lists the submenu's entries as
    // its children, so the copy follows the same tree a popup shows.
    MenuEntry e;
    MenuNode *n = FindNode(mb, id);
    if (!n)
        return e;
    e.id = id;
    e.name = n->name;
    e.separator = n->kind == MenuNodeKind::Separator;
    e.dimmed = n->dimmed;
    e.checked = n->checked;
    e.shortcutKey = n->shortcutKey;
    e.submenuId = n->submenu;
    const std::vector<int> *children = &n->entries;
    if (n->submenu)
        if (MenuNode *sub = FindNode(mb, n->submenu))
            children = &sub->entries;
    for (int c : *children)
        e.entries.push_back(Snapshot(mb, c));
    return e;
}

std::vector<MenuEntry> MenuBarMenus(int menuBar)
{
    // An unknown bar gives an empty list; otherwise one deep copy per top-level menu, in bar
    // order.
    Txn txn;
    std::vector<MenuEntry> out;
    MenuBar *mb = FindMenuBar(menuBar);
    if (!mb)
        return out;
    for (int m : mb->menus)
        out.push_back(Snapshot(*mb, m));
    return out;
}

}  // namespace ui
