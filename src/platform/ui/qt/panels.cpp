// Panels as widgets: which widget each model panel gets (window, dialog,
// tab page, toolbar strip), where it lies and how big it is, and the
// progress dialogs; the controls inside are made by the widget factory.
#include "platform/ui/qt/onscreen.h"
#include "platform/ui/qt/view.h"
#include "platform/ui/qt/wm.h"
#include "platform/ui/winmsg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>

#include <algorithm>
#include <limits>

namespace ui::qt {

PanelWidget::PanelWidget(ViewImpl *view, int panel, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), view_(view), panel_(panel)
{
    setFocusPolicy(Qt::ClickFocus);
}

void PanelWidget::closeEvent(QCloseEvent *event)
{
    // the program decides whether a panel closes
    event->ignore();
    ui::PostPanelClose(panel_);
}

void PanelWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    view_->UserResized(panel_, size());
}

void PanelWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    view_->UserMoved(panel_);
}

void PanelWidget::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab on a tab page goes on to its tab widget, which turns the page
    const bool pageTurn = (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
                          (event->modifiers() & Qt::ControlModifier);
    if (pageTurn && !isWindow()) {
        event->ignore();
        return;
    }
    if (int code = KeyCode(event)) {
        ui::PostKeystroke(panel_, 0, code);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow() &&
        !view_->syncing_ && GetActivePanel() != panel_)
        ui::PostShownFocus(panel_, 0, view_->seenFocus_);
    // the size message follows every change of the window's state, as the
    // program's own maximising does on Windows
    if (event->type() == QEvent::WindowStateChange && isWindow()) {
        const Qt::WindowStates state = windowState();
        // a maximise or restore through the window manager is the user's:
        // the model follows it, so that the next pass does not undo it
        const bool maximised = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
        int zoom = VAL_NO_ZOOM;
        GetPanelAttribute(panel_, ATTR_WINDOW_ZOOM, &zoom);
        if (!view_->syncing_ && !(state & Qt::WindowMinimized) && maximised != (zoom == VAL_MAXIMIZE))
            SetPanelAttribute(panel_, ATTR_WINDOW_ZOOM, maximised ? VAL_MAXIMIZE : VAL_NO_ZOOM);
        ui::PostWindowMessage(panel_, WM_SIZE,
                              state & Qt::WindowMinimized   ? SIZE_MINIMIZED
                              : state & (Qt::WindowMaximized | Qt::WindowFullScreen) ? SIZE_MAXIMIZED
                                                                                    : SIZE_RESTORED);
    }
}

int ViewImpl::MenuHeight(int panel) const
{
    auto it = panels_.find(panel);
    if (it == panels_.end() || !it->second.menuBarHandle)
        return 0;
    return PanelAttrInt(panel, ATTR_MENU_HEIGHT, 0);
}

void ViewImpl::Reconcile()
{
    std::vector<int> handles = ui::Panels();
    std::set<int> alive(handles.begin(), handles.end());
    std::set<int> pages;
    for (int h : handles)
        for (int c : ui::PanelControls(h))
            if (ui::CtrlKind(h, c) == CTRL_TAB)
                for (int p : ui::TabPages(h, c))
                    pages.insert(p);

    std::vector<int> gone;
    for (auto &[h, pv] : panels_)
        if (!alive.count(h))
            gone.push_back(h);
    for (int h : gone)
        DropPanel(h);

    for (int h : handles) {
        int parent = PanelAttrInt(h, ATTR_PANEL_PARENT, 0);
        PanelView::Role role = ui::StripToolbar(h)   ? PanelView::Role::Strip
                               : pages.count(h)  ? PanelView::Role::Page
                               : parent == 0     ? PanelView::Role::Window
                                                 : PanelView::Role::Child;
        if (parent && !panels_.count(parent) && role != PanelView::Role::Page)
            continue;   // its parent could not be shown
        auto it = panels_.find(h);
        if (it != panels_.end() && (it->second.role != role || !it->second.widget))
            DropPanel(h), it = panels_.end();
        if (it == panels_.end()) {
            BuildPanel(h, role);
            it = panels_.find(h);
            dirtyPanels_.insert(h);
        }
        PanelView &pv = it->second;
        if (pv.role == PanelView::Role::Strip) {
            dirtyPanels_.insert(h);
            continue;
        }
        int bar = ::GetPanelMenuBar(h);
        if (bar < 0)
            bar = 0;
        if (bar != pv.menuBarHandle) {
            pv.menuBarHandle = bar;
            dirtyMenuBars_.insert(bar);
            SyncMenuBar(pv);
        }
        std::vector<int> ids = ui::PanelControls(h);
        std::set<int> want(ids.begin(), ids.end());
        for (auto c = ctrls_.begin(); c != ctrls_.end();) {
            if (c->first.first == h && !want.count(c->first.second)) {
                delete c->second.widget.data();
                delete c->second.label.data();
                c = ctrls_.erase(c);
            } else {
                ++c;
            }
        }
        for (int id : ids) {
            int kind = ui::CtrlKind(h, id);
            auto c = ctrls_.find({h, id});
            if (c != ctrls_.end() && c->second.kind == kind && (c->second.widget || kind == CTRL_TIMER))
                continue;
            if (c != ctrls_.end()) {
                delete c->second.widget.data();
                delete c->second.label.data();
                ctrls_.erase(c);
            }
            CreateCtrl(pv, id, kind);
            dirtyCtrls_.insert({h, id});
            dirtyItemLists_.insert({h, id});
        }
    }
    // tab pages go into their tab widgets once every panel has a widget
    for (auto &[key, cv] : ctrls_)
        if (cv.kind == CTRL_TAB)
            SyncTabPages(cv);
}

void ViewImpl::BuildPanel(int panel, PanelView::Role role)
{
    PanelView pv;
    pv.handle = panel;
    pv.parent = PanelAttrInt(panel, ATTR_PANEL_PARENT, 0);
    pv.role = role;
    switch (role) {
    case PanelView::Role::Window:
        pv.widget = new PanelWidget(this, panel, nullptr, Qt::Window);
        break;
    case PanelView::Role::Child: {
        QWidget *owner = panels_.count(pv.parent) ? panels_[pv.parent].widget->window() : nullptr;
        // a dialog of its owner: window managers give a new dialog the
        // keyboard, a utility window not
        pv.widget = new PanelWidget(this, panel, owner, Qt::Dialog);
        break;
    }
    case PanelView::Role::Page:
        pv.widget = new PanelWidget(this, panel, nullptr, Qt::Widget);
        break;
    case PanelView::Role::Strip: {
        pv.toolbar = ui::StripToolbar(panel);
        QWidget *owner = panels_.count(pv.parent) ? panels_[pv.parent].widget.data() : nullptr;
        auto *bar = new QToolBar(owner);
        bar->setMovable(false);
        bar->setFloatable(false);
        pv.widget = bar;
        break;
    }
    }
    pv.widget->setProperty("vt_panel", panel);
    panels_[panel] = pv;
}

void ViewImpl::DropPanel(int panel)
{
    auto it = panels_.find(panel);
    if (it == panels_.end())
        return;
    for (auto c = ctrls_.begin(); c != ctrls_.end();) {
        if (c->first.first == panel) {
            delete c->second.label.data();
            c = ctrls_.erase(c);
        } else {
            ++c;
        }
    }
    // hidden while still known, so that it hands the keyboard back to the window it had it from
    if (it->second.widget && it->second.widget->isWindow())
        it->second.widget->hide();
    // pages of this panel's tabs live on; take them out before it goes
    for (auto &[h, other] : panels_)
        if (h != panel && other.role == PanelView::Role::Page && other.widget &&
            it->second.widget && it->second.widget->isAncestorOf(other.widget)) {
            other.widget->setParent(nullptr);
        }
    delete it->second.widget.data();
    panels_.erase(it);
}

void ViewImpl::UserResized(int panel, QSize size)
{
    auto it = panels_.find(panel);
    if (it == panels_.end() || it->second.role == PanelView::Role::Strip)
        return;
    // the tab widget alone sizes its pages, also while the model's changes are applied
    if (syncing_ && it->second.role != PanelView::Role::Page)
        return;
    int w = PanelAttrInt(panel, ATTR_WIDTH, -1), h = PanelAttrInt(panel, ATTR_HEIGHT, -1);
    if (w != size.width() || h != size.height())
        ui::PostPanelResize(panel, size.width(), size.height());
    if (it->second.role != PanelView::Role::Page || !it->second.widget)
        return;
    // Qt resizes a hidden page only when it is shown; the program sizes every
    // page's contents from its size callback, so the hidden pages take the
    // shown page's size now
    auto *stack = qobject_cast<QStackedWidget *>(it->second.widget->parentWidget());
    if (!stack || !it->second.widget->isVisible())
        return;
    for (int i = 0; i < stack->count(); ++i) {
        QWidget *page = stack->widget(i);
        if (page == it->second.widget || page->isVisible())
            continue;
        int other = page->property("vt_panel").toInt();
        if (other > 0 && (PanelAttrInt(other, ATTR_WIDTH, -1) != size.width() ||
                          PanelAttrInt(other, ATTR_HEIGHT, -1) != size.height()))
            ui::PostPanelResize(other, size.width(), size.height());
    }
}

void ViewImpl::UserMoved(int panel)
{
    auto it = panels_.find(panel);
    if (syncing_ || it == panels_.end() || !it->second.widget)
        return;
    QWidget *w = it->second.widget;
    // a maximised window reports its maximised place, as its size
    if (it->second.role == PanelView::Role::Page || it->second.role == PanelView::Role::Strip || !w->isVisible() ||
        (w->windowState() & Qt::WindowMinimized))
        return;
    QPoint at = w->geometry().topLeft();
    if (it->second.role == PanelView::Role::Child && w->parentWidget())
        at = w->parentWidget()->mapFromGlobal(at);
    if (PanelAttrInt(panel, ATTR_TOP, 0) != at.y() || PanelAttrInt(panel, ATTR_LEFT, 0) != at.x())
        ui::PostPanelMove(panel, at.y(), at.x());
}

void ViewImpl::SyncPanel(PanelView &pv)
{
    QWidget *w = pv.widget;
    if (!w)
        return;
    int h = pv.handle;
    int width = PanelAttrInt(h, ATTR_WIDTH, 300), height = PanelAttrInt(h, ATTR_HEIGHT, 200);
    int top = PanelAttrInt(h, ATTR_TOP, 0), left = PanelAttrInt(h, ATTR_LEFT, 0);
    bool visible = PanelAttrInt(h, ATTR_VISIBLE, 0) != 0;
    bool dimmed = PanelAttrInt(h, ATTR_DIMMED, 0) != 0;
    QString title = Q(PanelTitle(h));

    int back = PanelAttrInt(h, ATTR_BACKCOLOR, 0xC0C0C0);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Rgb(back));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setEnabled(!dimmed);

    if (pv.role == PanelView::Role::Page) {
        // the tab widget sizes and shows its pages
        for (auto &[key, cv] : ctrls_)
            if (cv.kind == CTRL_TAB)
                dirtyCtrls_.insert(key);
        return;
    }
    w->setWindowTitle(title);
    if (pv.role == PanelView::Role::Window)
        w->setMinimumSize(PanelAttrInt(h, ATTR_MIN_WIDTH, 0), PanelAttrInt(h, ATTR_MIN_HEIGHT, 0));
    // a maximised window reports its size back; the stored rectangle waits
    const bool maximised = pv.role == PanelView::Role::Window &&
                           PanelAttrInt(h, ATTR_WINDOW_ZOOM, VAL_NO_ZOOM) == VAL_MAXIMIZE;
    if (maximised != w->isMaximized()) {
        const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (maximised && screen) {
            const QRect free = screen->availableGeometry();
            if (!WindowManagerRuns()) {
                // nobody honours the state: the window takes the screen's free area itself
                w->setGeometry(free);
            } else if (!w->isVisible()) {
                // the window manager maximises it and gives it this place back
                // on a restore: the model's, with a margin on each side of the screen
                QRect normal(left, top, width, height);
                normal.moveLeft(std::clamp(normal.left(), free.left(), free.right()));
                normal.moveTop(std::clamp(normal.top(), free.top(), free.bottom()));
                normal.setWidth(std::min(normal.width(), free.width() - 2 * (normal.left() - free.left())));
                normal.setHeight(std::min(normal.height(), free.height() - 2 * (normal.top() - free.top())));
                if (normal.width() > 0 && normal.height() > 0)
                    w->setGeometry(normal);
            }
        }
        w->setWindowState(maximised ? (w->windowState() | Qt::WindowMaximized)
                                    : (w->windowState() & ~Qt::WindowMaximized));
    }
    if (!maximised) {
        // the model's place is the client area's, as the window reports it
        QPoint at(left, top);
        if (pv.role == PanelView::Role::Child && w->parentWidget())
            at = w->parentWidget()->mapToGlobal(at);
        QRect want(at, QSize(width, height));
        // a dialog keeps the size its panel gives it: the window manager
        // then draws no resize handle along its lower edge
        if (pv.role == PanelView::Role::Child && w->minimumSize() != want.size())
            w->setFixedSize(want.size());
        if (w->geometry() != want)
            w->setGeometry(want);
    }
    if (pv.menuBar)
        pv.menuBar->setGeometry(0, 0, width, MenuHeight(h));
    for (auto &[sh, strip] : panels_)
        if (strip.role == PanelView::Role::Strip && strip.parent == h)
            RebuildStrip(strip);
    if (visible != w->isVisible()) {
        if (visible) {
            QWidget *before = QApplication::activeWindow();
            pv.returnFocus = before != w ? before : nullptr;
        }
        if (visible && !maximised)
            KeepFrameOnScreen(w);
        // (a window hidden with the keyboard hands it back: handback.h)
        w->setVisible(visible);
        if (visible) {
            TakeKeyboard(pv);
            if (pv.role == PanelView::Role::Window)
                MaybeScreenshot(pv);
        }
    }
    if (maximised && visible) {
        // the place the program gave itself is the panel's, as a user's would be
        const QRect g = w->geometry();
        if (g.y() != top || g.x() != left)
            ui::PostPanelMove(h, g.y(), g.x());
        if (g.width() != width || g.height() != height)
            ui::PostPanelResize(h, g.width(), g.height());
    }
    FollowModelFocus(pv, visible);
}

QWidget *ViewImpl::DialogParent() const
{
    int active = GetActivePanel();
    if (auto it = panels_.find(active); it != panels_.end() && it->second.widget && it->second.widget->isVisible())
        return it->second.widget->window();
    for (auto &[h, pv] : panels_)
        if (pv.role == PanelView::Role::Window && pv.widget && pv.widget->isVisible())
            return pv.widget;
    return nullptr;
}

void ViewImpl::SyncProgress()
{
    std::vector<ProgressSnapshot> list = ui::ProgressDialogs();
    std::set<int> alive;
    for (const ProgressSnapshot &s : list) {
        alive.insert(s.handle);
        QPointer<QProgressDialog> &d = progress_[s.handle];
        if (!d) {
            d = new QProgressDialog(DialogParent());
            d->setRange(0, 100);
            d->setAutoClose(false);
            d->setAutoReset(false);
            // one that lets the user work on is shown by the view (below),
            // not by a timer of its own
            d->setMinimumDuration(s.modal ? 0 : std::numeric_limits<int>::max());
            if (s.cancelText.empty())
                d->setCancelButton(nullptr);
            else
                d->setCancelButtonText(Q(s.cancelText));
            d->setWindowModality(s.modal ? Qt::ApplicationModal : Qt::NonModal);
            // one that lets the user work on leaves the keyboard where it is
            if (!s.modal)
                d->setAttribute(Qt::WA_ShowWithoutActivating);
            int handle = s.handle;
            connect(d.data(), &QProgressDialog::canceled, this, [handle] { ui::PostProgressCancel(handle); });
        }
        d->setWindowTitle(Q(s.title));
        d->setLabelText(Q(s.label));
        d->setValue(s.percent);
        // Qt closes every open menu when a window shows: one that lets the
        // user work on waits until the user's menu has closed
        if (!d->property("vt_shown").toBool()) {
            if (!s.modal && QApplication::activePopupWidget()) {
                progressDirty_ = true;
            } else {
                d->setProperty("vt_shown", true);
                d->show();
            }
        }
    }
    for (auto it = progress_.begin(); it != progress_.end();) {
        if (!alive.count(it->first)) {
            delete it->second.data();
            it = progress_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ui::qt
