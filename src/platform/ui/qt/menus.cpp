// The menu bar and the toolbar strips: built from the model's menus and
// toolbar items, with the model's marks, dimming and shortcut keys.
#include "platform/ui/qt/images.h"
#include "platform/ui/qt/trace.h"
#include "platform/ui/qt/view.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace ui::qt {

// "__" marks the access key; a lone '&' is shown as it stands.
QString MenuText(const std::string &name)
{
    QString t = Q(name);
    t.replace("&", "&&");
    t.replace("__", "&");
    return t;
}

QKeySequence Shortcut(int code)
{
    if (!code)
        return {};
    int key = 0;
    switch (code & VAL_VKEY_MASK) {
    case VAL_BACKSPACE_VKEY: key = Qt::Key_Backspace; break;
    case VAL_FWD_DELETE_VKEY: key = Qt::Key_Delete; break;
    case VAL_TAB_VKEY: key = Qt::Key_Tab; break;
    case VAL_ENTER_VKEY: key = Qt::Key_Return; break;
    case VAL_ESC_VKEY: key = Qt::Key_Escape; break;
    case VAL_UP_ARROW_VKEY: key = Qt::Key_Up; break;
    case VAL_DOWN_ARROW_VKEY: key = Qt::Key_Down; break;
    case VAL_LEFT_ARROW_VKEY: key = Qt::Key_Left; break;
    case VAL_RIGHT_ARROW_VKEY: key = Qt::Key_Right; break;
    default: {
        int ch = code & VAL_ASCII_KEY_MASK;
        key = (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch;
    }
    }
    if (!key)
        return {};
    int mods = 0;
    if (code & VAL_SHIFT_MODIFIER)
        mods |= Qt::SHIFT;
    if (code & VAL_MENUKEY_MODIFIER)
        mods |= Qt::CTRL;
    if (code & VAL_ALT_MODIFIER)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

namespace {

// An entry and the action shown for it stand for the same thing: the same
// kind and id. Texts, keys, marks and dimming follow in place.
bool SameSlot(const MenuEntry &a, const MenuEntry &b)
{
    return a.separator == b.separator && a.id == b.id && a.submenuId == b.submenuId;
}

std::string MenuNames(const std::vector<MenuEntry> &menus)
{
    std::string names;
    for (const MenuEntry &m : menus)
        names += (names.empty() ? "" : "|") + m.name;
    return names;
}

// What an action shows of its entry beyond its kind and id.
void MarkAction(QAction *a, const MenuEntry &e)
{
    if (e.separator)
        return;
    const QString text = MenuText(e.name);
    if (QMenu *m = a->menu()) {
        if (m->title() != text)
            m->setTitle(text);
        m->setEnabled(!e.dimmed);
        return;
    }
    if (a->text() != text)
        a->setText(text);
    a->setShortcut(Shortcut(e.shortcutKey));
    a->setEnabled(!e.dimmed);
    a->setCheckable(e.checked || a->isCheckable());
    a->setChecked(e.checked);
}

// Which shown entry each wanted one keeps (-1: none), matched in order.
std::vector<int> Match(const std::vector<MenuEntry> &shown, const std::vector<MenuEntry> &wanted)
{
    std::vector<int> from(wanted.size(), -1);
    for (size_t i = 0, next = 0; i < wanted.size(); ++i)
        for (size_t j = next; j < shown.size(); ++j)
            if (SameSlot(shown[j], wanted[i])) {
                from[i] = static_cast<int>(j);
                next = j + 1;
                break;
            }
    return from;
}

// Whether the change would take away a menu that is open on the screen.
bool TakesOpenMenu(const QWidget *owner, const std::vector<MenuEntry> &shown, const std::vector<MenuEntry> &wanted)
{
    const QList<QAction *> actions = owner->actions();
    if (static_cast<size_t>(actions.size()) != shown.size())
        return false;
    const std::vector<int> from = Match(shown, wanted);
    std::vector<bool> stays(shown.size(), false);
    for (size_t i = 0; i < wanted.size(); ++i)
        if (from[i] >= 0) {
            stays[from[i]] = true;
            if (const QMenu *sub = actions[from[i]]->menu();
                sub && TakesOpenMenu(sub, shown[from[i]].entries, wanted[i].entries))
                return true;
        }
    for (size_t j = 0; j < shown.size(); ++j)
        if (const QMenu *m = actions[static_cast<qsizetype>(j)]->menu(); !stays[j] && m && m->isVisible())
            return true;
    return false;
}

}  // namespace

// A menu bar's change is made in place: menus and items that stay keep
// their widgets, so a menu the user has open stays open and an access key
// typed meanwhile still finds its menu. Only where a menu that is open
// would have to go does the change wait until it has closed (false).
bool ViewImpl::SyncMenuBar(PanelView &pv)
{
    if (!pv.widget || pv.role == PanelView::Role::Strip || pv.role == PanelView::Role::Page)
        return true;
    if (!pv.menuBarHandle) {
        delete pv.menuBar.data();
        return true;
    }
    if (!pv.menuBar) {
        pv.menuBar = new QMenuBar(pv.widget);
        pv.menuBar->setNativeMenuBar(false);
        pv.builtMenus.clear();
    }
    QMenuBar *bar = pv.menuBar;
    std::vector<MenuEntry> menus = ui::MenuBarMenus(pv.menuBarHandle);
    if (TakesOpenMenu(bar, pv.builtMenus, menus))
        return false;
    UpdateMenu(bar, pv.menuBarHandle, pv.builtMenus, menus, pv.handle);
    if (ViewTraceOn() && MenuNames(menus) != MenuNames(pv.builtMenus))
        ViewTrace("menubar " + MenuNames(menus));
    pv.builtMenus = std::move(menus);
    bar->setGeometry(0, 0, pv.widget->width(), MenuHeight(pv.handle));
    bar->show();
    bar->raise();
    return true;
}

// The actions of a bar or menu, which stand one to one for the entries
// shown, come to show the wanted ones: those that stay keep their action,
// the others go, and new ones come at their place.
void ViewImpl::UpdateMenu(QWidget *owner, int menuBar, const std::vector<MenuEntry> &shown,
                          const std::vector<MenuEntry> &wanted, int panel)
{
    QList<QAction *> actions = owner->actions();
    std::vector<int> from = Match(shown, wanted);
    if (static_cast<size_t>(actions.size()) != shown.size())
        from.assign(wanted.size(), -1);   // not built from these: all afresh
    std::vector<bool> stays(static_cast<size_t>(actions.size()), false);
    for (int j : from)
        if (j >= 0)
            stays[j] = true;
    for (qsizetype j = 0; j < actions.size(); ++j)
        if (!stays[j]) {
            QAction *a = actions[j];
            owner->removeAction(a);
            if (QMenu *m = a->menu())
                m->deleteLater();
            else
                a->deleteLater();
        }
    QAction *before = nullptr;   // a new action goes in front of the next one that stays
    for (size_t i = wanted.size(); i-- > 0;) {
        const MenuEntry &e = wanted[i];
        QAction *a = nullptr;
        if (from[i] >= 0) {
            a = actions[from[i]];
            if (QMenu *sub = a->menu())
                UpdateMenu(sub, menuBar, shown[from[i]].entries, e.entries, panel);
        } else {
            a = NewAction(owner, before, menuBar, e, panel);
        }
        MarkAction(a, e);
        before = a;
    }
}

// The action of a new entry, put in front of before (at the end when null).
QAction *ViewImpl::NewAction(QWidget *owner, QAction *before, int menuBar, const MenuEntry &e, int panel)
{
    QAction *a = nullptr;
    if (e.separator) {
        a = new QAction(owner);
        a->setSeparator(true);
    } else if (e.submenuId || qobject_cast<QMenuBar *>(owner)) {
        auto *m = new QMenu(MenuText(e.name), owner);
        if (ViewTraceOn()) {
            const std::string name = e.name;
            connect(m, &QMenu::aboutToShow, this, [name] { ViewTrace("menu open " + name); });
            connect(m, &QMenu::aboutToHide, this, [name] { ViewTrace("menu closed " + name); });
        }
        UpdateMenu(m, menuBar, {}, e.entries, panel);
        a = m->menuAction();
    } else {
        a = new QAction(MenuText(e.name), owner);
        a->setProperty("vt_item", e.id);
        const int id = e.id;
        connect(a, &QAction::triggered, this, [a, menuBar, id, panel] {
            // the model owns the check mark
            if (a->isCheckable())
                a->setChecked(!a->isChecked());
            ui::PostMenuChoice(menuBar, id, panel);
        });
    }
    owner->insertAction(before, a);
    return a;
}

void ViewImpl::RebuildStrip(PanelView &pv)
{
    auto *bar = qobject_cast<QToolBar *>(pv.widget.data());
    if (!bar)
        return;
    int strip = pv.handle;
    int toolbar = pv.toolbar;
    bar->clear();
    int size = 24;
    Toolbar_GetAttribute(toolbar, TOOLBAR_ATTR_ITEM_SIZE, &size);
    int back = 0xC0C0C0;
    Toolbar_GetAttribute(toolbar, TOOLBAR_ATTR_BACKCOLOR, &back);
    bar->setIconSize(QSize(std::max(12, size - 8), std::max(12, size - 8)));
    bar->setStyleSheet(QString("QToolBar { background: %1; border: none; }").arg(Rgb(back).name()));
    std::vector<int> items = ui::ToolbarItems(toolbar);
    for (size_t i = 0; i < items.size(); ++i) {
        int id = items[i];
        int index = static_cast<int>(i);
        int kind = ui::CtrlKind(strip, id);
        bool visible = CtrlAttrInt(strip, id, ATTR_VISIBLE, 1) != 0;
        bool dimmed = CtrlAttrInt(strip, id, ATTR_DIMMED, 0) != 0;
        char text[256] = {};
        char image[256] = {};
        char description[256] = {};
        Toolbar_GetItemAttribute(toolbar, index, TOOLBAR_ATTR_DESCRIPTION, description, sizeof description);
        Toolbar_GetItemAttribute(toolbar, index, TOOLBAR_ATTR_IMAGE_NAME, image, sizeof image);
        Toolbar_GetItemAttribute(toolbar, index, TOOLBAR_ATTR_TEXT, text, sizeof text);
        if (!visible)
            continue;   // a hidden item takes no place
        if (kind == CTRL_TOOLBAR_SEPARATOR) {
            bar->addSeparator();
            continue;
        }
        QAction *a = bar->addAction(NamedImage(QString::fromUtf8(image)), QString::fromUtf8(*text ? text : description));
        a->setToolTip(QString::fromUtf8(description));
        a->setEnabled(!dimmed);
        a->setProperty("vt_panel", strip);
        a->setProperty("vt_ctrl", id);
        QWidget *button = bar->widgetForAction(a);
        if (auto *tb = qobject_cast<QToolButton *>(button)) {
            tb->setToolButtonStyle(kind == CTRL_TOOLBAR_MENU_BUTTON || !*image ? Qt::ToolButtonTextOnly
                                                                                : Qt::ToolButtonIconOnly);
            tb->setMinimumSize(size, size);
        }
        connect(a, &QAction::triggered, this, [this, strip, id, button] {
            menuAt_.reset();
            if (ui::CtrlKind(strip, id) == CTRL_TOOLBAR_MENU_BUTTON)
                lastMenuButton_ = button;
            ui::PostCommit(strip, id);
        });
        CtrlView &cv = ctrls_[{strip, id}];
        cv.panel = strip;
        cv.id = id;
        cv.kind = kind;
        cv.widget = button;
    }
    int top = PanelAttrInt(strip, ATTR_TOP, 0), left = PanelAttrInt(strip, ATTR_LEFT, 0);
    QWidget *owner = bar->parentWidget();
    int width = owner ? owner->width() - left : 400;
    bar->setGeometry(left, top + MenuHeight(pv.parent), std::max(0, width), size + 6);
    bar->setVisible(PanelAttrInt(strip, ATTR_VISIBLE, 0) != 0);
    bar->raise();
}

}  // namespace ui::qt
