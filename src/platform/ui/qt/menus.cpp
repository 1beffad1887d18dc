// The menu bar and the toolbar strips: built from the model's menus and
// toolbar items, with the model's marks, dimming and shortcut keys.
#include "platform/ui/qt/images.h"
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

// The same menus, items and keys, whatever their marks and dimming.
bool SameMenuShape(const std::vector<MenuEntry> &a, const std::vector<MenuEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].separator != b[i].separator ||
            a[i].shortcutKey != b[i].shortcutKey || a[i].submenuId != b[i].submenuId ||
            !SameMenuShape(a[i].entries, b[i].entries))
            return false;
    return true;
}

// The marks and dimming of menus built from entries of the same shape.
void MarkMenus(const QList<QAction *> &actions, const std::vector<MenuEntry> &entries)
{
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(actions.size()); ++i) {
        const MenuEntry &e = entries[i];
        QAction *a = actions[static_cast<qsizetype>(i)];
        if (e.separator)
            continue;
        if (QMenu *sub = a->menu()) {
            sub->setEnabled(!e.dimmed);
            MarkMenus(sub->actions(), e.entries);
            continue;
        }
        a->setEnabled(!e.dimmed);
        a->setCheckable(e.checked || a->isCheckable());
        a->setChecked(e.checked);
    }
}

}  // namespace

void ViewImpl::SyncMenuBar(PanelView &pv)
{
    if (!pv.widget || pv.role == PanelView::Role::Strip || pv.role == PanelView::Role::Page)
        return;
    if (!pv.menuBarHandle) {
        delete pv.menuBar.data();
        return;
    }
    if (!pv.menuBar) {
        pv.menuBar = new QMenuBar(pv.widget);
        pv.menuBar->setNativeMenuBar(false);
        pv.builtMenus.clear();
    }
    QMenuBar *bar = pv.menuBar;
    std::vector<MenuEntry> menus = ui::MenuBarMenus(pv.menuBarHandle);
    // A rebuild takes the bar's access keys away for a moment and loses a
    // key typed then: the same menus only take their new marks and dimming.
    if (!pv.builtMenus.empty() && SameMenuShape(menus, pv.builtMenus)) {
        MarkMenus(bar->actions(), menus);
    } else {
        const QList<QMenu *> old = bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        bar->clear();
        for (QMenu *m : old)
            m->deleteLater();
        for (const MenuEntry &menu : menus) {
            QMenu *m = bar->addMenu(MenuText(menu.name));
            m->setEnabled(!menu.dimmed);
            FillMenu(m, pv.menuBarHandle, menu.entries, pv.handle);
        }
    }
    pv.builtMenus = std::move(menus);
    bar->setGeometry(0, 0, pv.widget->width(), MenuHeight(pv.handle));
    bar->show();
    bar->raise();
}

void ViewImpl::FillMenu(QMenu *menu, int menuBar, const std::vector<MenuEntry> &entries, int panel)
{
    for (const MenuEntry &e : entries) {
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        if (e.submenuId) {
            QMenu *sub = menu->addMenu(MenuText(e.name));
            sub->setEnabled(!e.dimmed);
            FillMenu(sub, menuBar, e.entries, panel);
            continue;
        }
        QAction *a = menu->addAction(MenuText(e.name));
        a->setEnabled(!e.dimmed);
        a->setProperty("vt_item", e.id);
        if (e.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (e.shortcutKey)
            a->setShortcut(Shortcut(e.shortcutKey));
        int id = e.id;
        connect(a, &QAction::triggered, this, [a, menuBar, id, panel] {
            // the model owns the check mark
            if (a->isCheckable())
                a->setChecked(!a->isChecked());
            ui::PostMenuChoice(menuBar, id, panel);
        });
    }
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
