// The Qt view of the panel model: builds one widget per panel and control,
// applies the model's changes on the GUI thread in bursts, and turns user
// input into model events.
#include "platform/ui/qt/qtview.h"

#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/frames.h"
#include "platform/ui/qt/images.h"
#include "platform/ui/qt/secret.h"
#include "platform/ui/qt/view.h"
#include "platform/ui/qt/wm.h"
#include "platform/ui/winmsg.h"
#include "platform/util/textcodec.h"
#include "platform/util/wipe.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace ui::qt {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::User + 401);
const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::User + 402);
const QEvent::Type kPopupEvent = static_cast<QEvent::Type>(QEvent::User + 403);
const QEvent::Type kPopupWithdrawnEvent = static_cast<QEvent::Type>(QEvent::User + 404);

// A pop-up asked from another thread, shown by the GUI thread; one that is
// dropped unshown (its view gone) is answered empty.
struct PopupEvent : QEvent {
    explicit PopupEvent(const PopupRequest &r) : QEvent(kPopupEvent), request(r) {}
    ~PopupEvent() override
    {
        if (!shown)
            AnswerPopup(request.id, PopupAnswer{});
    }
    PopupRequest request;
    bool shown = false;
};

struct PopupWithdrawnEvent : QEvent {
    explicit PopupWithdrawnEvent(int i) : QEvent(kPopupWithdrawnEvent), id(i) {}
    int id;
};

// Wakes may arrive from any thread while the view goes away.
struct WakeTarget {
    std::mutex mutex;
    ViewImpl *view = nullptr;
};

// The panel's column widths share out the control's outer width; its frame
// and a vertical scroll bar take some of that, so the last column gives way
// rather than bring up a horizontal scroll bar for a few pixels.
void FitLastColumn(QTreeWidget *t)
{
    const QVariantList wanted = t->property("vt_column_widths").toList();
    int last = -1, others = 0;
    for (int c = 0; c < wanted.size(); ++c) {
        if (t->isColumnHidden(c))
            continue;
        if (last >= 0)
            others += wanted[last].toInt();
        last = c;
    }
    if (last < 0)
        return;
    const int bar = t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t);
    const int room = t->width() - 2 * t->frameWidth() - bar;
    int width = wanted[last].toInt();
    if (others + width > room && others < room)
        width = std::max(t->header()->minimumSectionSize(), room - others);
    if (t->columnWidth(last) != width)
        t->setColumnWidth(last, width);
}

}  // namespace

QString Q(const std::string &s)
{
    std::string shown = platform::ShownUtf8(s);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

namespace {

std::string CtrlAttrText(int panel, int control, int attribute)
{
    char buf[1024] = {};
    GetCtrlAttribute(panel, control, attribute, buf, sizeof buf);
    return buf;
}

int CtrlAttrInt(int panel, int control, int attribute, int dflt = 0)
{
    int v = dflt;
    if (GetCtrlAttribute(panel, control, attribute, &v) != 0)
        return dflt;
    return v;
}

int PanelAttrInt(int panel, int attribute, int dflt = 0)
{
    int v = dflt;
    if (GetPanelAttribute(panel, attribute, &v) != 0)
        return dflt;
    return v;
}

std::string PanelTitle(int panel)
{
    char buf[512] = {};
    GetPanelAttribute(panel, ATTR_TITLE, buf, sizeof buf);
    return buf;
}

QColor Rgb(int rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// "__" marks the access key; a lone '&' is shown as it stands.
QString MenuText(const std::string &name)
{
    QString t = Q(name);
    t.replace("&", "&&");
    t.replace("__", "&");
    return t;
}

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_Tab: case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// The menu or submenu with that id among a bar's entries.
const std::vector<MenuEntry> *FindMenuEntries(const std::vector<MenuEntry> &entries, int id)
{
    for (const MenuEntry &e : entries) {
        if (e.id == id || (e.submenuId && e.submenuId == id))
            return &e.entries;
        if (auto *found = FindMenuEntries(e.entries, id))
            return found;
    }
    return nullptr;
}

}  // namespace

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

int KeyCode(const QKeyEvent *event)
{
    int mods = 0;
    Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        mods |= VAL_SHIFT_MODIFIER;
    if (m & Qt::ControlModifier)
        mods |= VAL_MENUKEY_MODIFIER;
    if (m & Qt::AltModifier)
        mods |= VAL_ALT_MODIFIER;
    switch (event->key()) {
    case Qt::Key_Backspace: return VAL_BACKSPACE_VKEY | mods;
    case Qt::Key_Delete: return VAL_FWD_DELETE_VKEY | mods;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VAL_TAB_VKEY | mods;
    case Qt::Key_Return: case Qt::Key_Enter: return VAL_ENTER_VKEY | mods;
    case Qt::Key_Escape: return VAL_ESC_VKEY | mods;
    case Qt::Key_Up: return VAL_UP_ARROW_VKEY | mods;
    case Qt::Key_Down: return VAL_DOWN_ARROW_VKEY | mods;
    case Qt::Key_Left: return VAL_LEFT_ARROW_VKEY | mods;
    case Qt::Key_Right: return VAL_RIGHT_ARROW_VKEY | mods;
    default: break;
    }
    int ch = 0;
    QString text = event->text();
    bool chord = m & (Qt::ControlModifier | Qt::AltModifier);
    if (!chord && !text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() < 256) {
        ch = text[0].unicode();
    } else if (event->key() >= 0x20 && event->key() < 0x7F) {
        // a chord's text is a control character: take the key itself
        ch = event->key();
        if (ch >= 'A' && ch <= 'Z' && !(m & Qt::ShiftModifier))
            ch = ch - 'A' + 'a';
    }
    return ch ? (ch | mods) : 0;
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

// ---- panel widgets ----------------------------------------------------------------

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

// ---- the popup responder ------------------------------------------------------------

class QtResponder : public PopupResponder {
public:
    explicit QtResponder(ViewImpl *view) : view_(view) {}
    void OnPopup(const PopupRequest &request) override
    {
        QPointer<ViewImpl> view = view_;
        if (!view) {
            AnswerPopup(request.id, PopupAnswer{});
            return;
        }
        if (QThread::currentThread() == view->thread()) {
            view->ShowPopup(request);
            return;
        }
        // shown by the GUI thread; the calling thread waits in the model
        view->PostFromAnyThread(new PopupEvent(request));
    }
    void OnPopupWithdrawn(int id) override
    {
        QPointer<ViewImpl> view = view_;
        if (view)
            view->PostFromAnyThread(new PopupWithdrawnEvent(id));
    }

private:
    QPointer<ViewImpl> view_;
};

// ---- the view -------------------------------------------------------------------------

static std::shared_ptr<WakeTarget> g_target;

ViewImpl::ViewImpl()
{
    applyTimer_.setSingleShot(true);
    connect(&applyTimer_, &QTimer::timeout, this, [this] { Apply(); });

    if (const char *shot = std::getenv("VELTRANO_SCREENSHOT"); shot && *shot)
        screenshotPath_ = QString::fromLocal8Bit(shot);

    g_target = std::make_shared<WakeTarget>();
    g_target->view = this;
    std::weak_ptr<WakeTarget> target = g_target;

    ui::BindLoopThread();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ui::SetScreenSize(screen->geometry().height(), screen->geometry().width());
    subscription_ = ui::Subscribe([target] {
        auto t = target.lock();
        if (!t)
            return;
        std::lock_guard lock(t->mutex);
        if (t->view && !t->view->drainPosted_.exchange(true))
            t->view->PostFromAnyThread(new QEvent(kDrainEvent));
    });
    ui::SetPopupResponder(std::make_shared<QtResponder>(this));
    ui::SetLoopHooks({[this](int ms) { LoopWait(ms); },
                      [target] {
                          auto t = target.lock();
                          if (!t)
                              return;
                          std::lock_guard lock(t->mutex);
                          if (t->view)
                              t->view->LoopWake();
                      }});
    beat_ = std::thread([this] { HeartBeat(); });

    // what exists already is shown as if it had just been made
    structureDirty_ = true;
    progressDirty_ = true;
    ArmApply();
}

ViewImpl::~ViewImpl()
{
    ui::SetLoopHooks({});
    ui::Unsubscribe(subscription_);
    ui::SetPopupResponder(nullptr);
    {
        std::lock_guard lock(g_target->mutex);
        g_target->view = nullptr;
    }
    {
        std::lock_guard lock(beatMutex_);
        beatStop_ = true;
    }
    beatCv_.notify_all();
    beat_.join();
    ForgetNumericRefresh(this);
    for (auto &[h, d] : progress_)
        delete d.data();
    // a window may own others (child panels, pages): each goes once
    std::vector<QPointer<QWidget>> windows;
    for (auto &[h, pv] : panels_)
        if (pv.widget && pv.widget->isWindow())
            windows.push_back(pv.widget);
    ctrls_.clear();
    panels_.clear();
    for (QPointer<QWidget> &w : windows)
        delete w.data();
}

// Qt hands a posted event to the loop thread under locks ThreadSanitizer
// cannot see; this release, paired with the acquire in event(), shows it.
void ViewImpl::PostFromAnyThread(QEvent *event)
{
    crossPosts_.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, event);
}

bool ViewImpl::event(QEvent *event)
{
    crossPosts_.load(std::memory_order_acquire);
    if (event->type() == kPopupEvent) {
        auto *popup = static_cast<PopupEvent *>(event);
        popup->shown = true;
        ShowPopup(popup->request);
        return true;
    }
    if (event->type() == kPopupWithdrawnEvent) {
        ClosePopup(static_cast<PopupWithdrawnEvent *>(event)->id);
        return true;
    }
    if (event->type() == kDrainEvent) {
        drainPosted_ = false;
        Drain();
        return true;
    }
    if (event->type() == kDispatchEvent) {
        dispatchPosted_ = false;
        // Qt's own loop runs without the model's above it: deliver from here
        if (inWait_ == 0 && !pumping_)
            ::ProcessSystemEvents();
        return true;
    }
    return QObject::event(event);
}

// ---- the loop seam ----------------------------------------------------------------------

void ViewImpl::LoopWait(int timeoutMs)
{
    {
        std::lock_guard lock(beatMutex_);
        beatInWait_ = true;
        ++beatGeneration_;
    }
    ++inWait_;
    QElapsedTimer clock;
    clock.start();
    // A coarse timer may fire before the bound; the loop would then wait
    // for input with no timer left. A precise one, armed again for what is
    // left whenever it has gone off, ends every wait on time.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    while (!woken_.exchange(false)) {
        if (timeoutMs >= 0) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            if (!deadline.isActive())
                deadline.start(static_cast<int>(left));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --inWait_;
    {
        std::lock_guard lock(beatMutex_);
        beatInWait_ = false;
    }
    beatCv_.notify_all();
}

void ViewImpl::LoopWake()
{
    woken_ = true;
    if (!dispatchPosted_.exchange(true))
        PostFromAnyThread(new QEvent(kDispatchEvent));
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread()))
        d->wakeUp();
}

// Runs Qt's pending events from inside the model's dispatch, for callbacks
// that wait with ProcessSystemEvents instead of returning to the loop.
void ViewImpl::PumpFromModel()
{
    pumpPending_ = false;
    if (pumping_)
        return;
    pumping_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pumping_ = false;
}

void ViewImpl::HeartBeat()
{
    std::unique_lock lock(beatMutex_);
    while (!beatStop_) {
        beatCv_.wait(lock, [&] { return beatStop_ || !beatInWait_; });
        if (beatStop_)
            break;
        unsigned generation = beatGeneration_;
        beatCv_.wait_for(lock, std::chrono::milliseconds(40),
                         [&] { return beatStop_ || beatGeneration_ != generation; });
        if (beatStop_)
            break;
        if (beatGeneration_ == generation && !beatInWait_ && !pumpPending_.exchange(true)) {
            // the GUI thread has been away from the loop's wait for a while
            lock.unlock();
            PostDeferredCall(
                [](void *) {
                    auto t = g_target;
                    if (t && t->view)
                        t->view->PumpFromModel();
                },
                nullptr);
            lock.lock();
        }
    }
}

// ---- draining and applying changes --------------------------------------------------------

void ViewImpl::Drain()
{
    for (const Change &c : ui::DrainChanges(subscription_)) {
        switch (c.kind) {
        case ChangeKind::PanelAdded:
        case ChangeKind::PanelRemoved:
        case ChangeKind::CtrlRemoved:
            structureDirty_ = true;
            break;
        case ChangeKind::CtrlAdded:
            structureDirty_ = true;
            if (auto it = panels_.find(c.panel); it != panels_.end() && it->second.role == PanelView::Role::Strip)
                dirtyPanels_.insert(c.panel);
            break;
        case ChangeKind::Panel:
            dirtyPanels_.insert(c.panel);
            if (c.attribute == ATTR_MENU_HEIGHT)
                structureDirty_ = true;
            break;
        case ChangeKind::Ctrl:
            if (c.attribute == ATTR_CTRL_STYLE)
                structureDirty_ = true;
            if (auto it = panels_.find(c.panel); it != panels_.end() && it->second.role == PanelView::Role::Strip)
                dirtyPanels_.insert(c.panel);
            else
                dirtyCtrls_.insert({c.panel, c.control});
            break;
        case ChangeKind::Items:
            if (c.control == 0) {
                structureDirty_ = true;
                dirtyPanels_.insert(c.panel);
            } else {
                dirtyItemLists_.insert({c.panel, c.control});
                if (ui::CtrlKind(c.panel, c.control) == CTRL_TAB)
                    structureDirty_ = true;
            }
            break;
        case ChangeKind::Item:
            dirtyItems_[{c.panel, c.control}].insert(c.item);
            break;
        case ChangeKind::MenuBar:
            dirtyMenuBars_.insert(c.menuBar);
            break;
        case ChangeKind::Progress:
            progressDirty_ = true;
            break;
        case ChangeKind::Clipboard:
            QGuiApplication::clipboard()->setText(Q(ui::ClipboardText()));
            break;
        case ChangeKind::Cursor: {
            const bool wait = GetWaitCursor() != 0;
            if (wait != waitCursorShown_) {
                waitCursorShown_ = wait;
                if (wait)
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                else
                    QApplication::restoreOverrideCursor();
            }
            break;
        }
        }
    }
    ArmApply();
}

void ViewImpl::ArmApply()
{
    if (!applyTimer_.isActive())
        applyTimer_.start(16);
}

void ViewImpl::ApplyNow()
{
    drainPosted_ = false;
    Drain();
    applyTimer_.stop();
    Apply();
}

void ViewImpl::Apply()
{
    QElapsedTimer clock;
    clock.start();
    syncing_ = true;
    // read before the model's state: what this pass derives is at least this new
    seenFocus_ = ui::FocusVersion();
    if (structureDirty_) {
        structureDirty_ = false;
        Reconcile();
    }
    auto panels = std::exchange(dirtyPanels_, {});
    for (int h : panels)
        if (auto it = panels_.find(h); it != panels_.end()) {
            if (it->second.role == PanelView::Role::Strip)
                RebuildStrip(it->second);
            else
                SyncPanel(it->second);
        }

    // an open menu would close under a rebuild: wait until it is gone
    bool menuOpen = QApplication::activePopupWidget() != nullptr;
    std::set<int> menuBars;
    if (!menuOpen)
        menuBars = std::exchange(dirtyMenuBars_, {});
    for (auto &[h, pv] : panels_)
        if (pv.menuBarHandle && menuBars.count(pv.menuBarHandle))
            SyncMenuBar(pv);

    auto lists = std::exchange(dirtyItemLists_, {});
    for (auto key : lists)
        if (auto it = ctrls_.find(key); it != ctrls_.end())
            RebuildItems(it->second);
    auto items = std::exchange(dirtyItems_, {});
    for (auto &[key, set] : items)
        if (!lists.count(key))
            if (auto it = ctrls_.find(key); it != ctrls_.end())
                UpdateItems(it->second, set);
    auto ctrls = std::exchange(dirtyCtrls_, {});
    for (auto key : ctrls)
        if (auto it = ctrls_.find(key); it != ctrls_.end())
            SyncCtrl(it->second);
    if (progressDirty_) {
        progressDirty_ = false;
        SyncProgress();
    }
    syncing_ = false;

    if (!dirtyMenuBars_.empty())
        applyTimer_.start(100);
    // a long pass (a big tree) spaces out the next ones of the same burst
    qint64 took = clock.elapsed();
    applyTimer_.setInterval(static_cast<int>(std::clamp<qint64>(2 * took, 16, 200)));
}

// ---- panels ---------------------------------------------------------------------------------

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
    if (it->second.widget && it->second.widget->isWindow() && it->second.widget->isActiveWindow()) {
        it->second.widget->hide();
        ReturnKeyboard(it->second);
    }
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
        const bool hadKeyboard = w->isActiveWindow();
        if (visible) {
            QWidget *before = QApplication::activeWindow();
            pv.returnFocus = before != w ? before : nullptr;
        }
        w->setVisible(visible);
        if (visible) {
            TakeKeyboard(pv);
            if (pv.role == PanelView::Role::Window)
                MaybeScreenshot(pv);
        } else if (hadKeyboard) {
            ReturnKeyboard(pv);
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
    // (a dialog open over it keeps the keyboard)
    if (visible && GetActivePanel() == h && w->isWindow() && !w->isActiveWindow() &&
        !QApplication::activeModalWidget()) {
        w->raise();
        w->activateWindow();
    }
    int active = GetActiveCtrl(h);
    if (visible && active > 0)
        if (auto c = ctrls_.find({h, active}); c != ctrls_.end() && c->second.widget &&
                                               !c->second.widget->hasFocus() && GetActivePanel() == h) {
            c->second.widget->setFocus(Qt::OtherFocusReason);
            ownFocus_ = {h, active};
            ownFocusSeen_ = seenFocus_;
        }
}

namespace {

bool TakesInput(QWidget *w, int panel, int control, int kind)
{
    if (!w || !w->isEnabled() || !w->isVisibleTo(w->window()) || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    switch (kind) {
    case CTRL_TEXT_MSG: case CTRL_PICTURE: case CTRL_DECORATION: case CTRL_CANVAS: case CTRL_TAB:
        return false;
    default:
        return CtrlAttrInt(panel, control, ATTR_CTRL_MODE, VAL_HOT) != VAL_INDICATOR;
    }
}

}  // namespace

// The control a window shown for the user starts with: its first input
// (on a tab control, the shown page's), else its Enter button, else its
// first button.
QWidget *ViewImpl::FirstInput(int panel, QWidget **button)
{
    for (int id : ui::PanelControls(panel)) {
        auto it = ctrls_.find({panel, id});
        if (it == ctrls_.end())
            continue;
        CtrlView &cv = it->second;
        if (cv.kind == CTRL_TAB) {
            int page = 0;
            EasyTab_GetAttribute(panel, id, ATTR_EASY_TAB_ACTIVE_PANEL, &page);
            if (QWidget *input = page > 0 ? FirstInput(page, button) : nullptr)
                return input;
            continue;
        }
        if (!TakesInput(cv.widget, panel, id, cv.kind))
            continue;
        if (cv.kind != CTRL_COMMAND_BUTTON)
            return cv.widget;
        if (!*button || CtrlAttrInt(panel, id, ATTR_SHORTCUT_KEY, 0) == VAL_ENTER_VKEY)
            *button = cv.widget;
    }
    return nullptr;
}

// A window shown for the user takes the keyboard, in its first input.
void ViewImpl::TakeKeyboard(PanelView &pv)
{
    QWidget *w = pv.widget;
    if (!w || !w->isWindow())
        return;
    int h = pv.handle;
    QWidget *target = nullptr;
    int active = GetActiveCtrl(h);
    if (auto c = ctrls_.find({h, active}); active > 0 && c != ctrls_.end() &&
                                           TakesInput(c->second.widget, h, active, c->second.kind))
        target = c->second.widget;
    QWidget *button = nullptr;
    if (!target)
        target = FirstInput(h, &button);
    if (!target)
        target = button;
    w->raise();
    w->activateWindow();
    if (!target)
        return;
    target->setFocus(Qt::ActiveWindowFocusReason);
    const int panel = target->property("vt_panel").toInt(), control = target->property("vt_ctrl").toInt();
    ownFocus_ = {panel, control};
    ownFocusSeen_ = seenFocus_;
    // the program may choose a field after the show before this is taken over
    if (panel > 0 && control > 0 && (GetActivePanel() != panel || GetActiveCtrl(panel) != control))
        ui::PostShownFocus(panel, control, seenFocus_);
}

// A window closing with the keyboard hands it to the one it had it from,
// else to its owner: without a window manager nobody else would.
void ViewImpl::ReturnKeyboard(PanelView &pv)
{
    QWidget *to = pv.returnFocus;
    if (!to || !to->isVisible())
        to = pv.widget && pv.widget->parentWidget() ? pv.widget->parentWidget()->window() : nullptr;
    if (!to || !to->isVisible())
        for (auto &[h, other] : panels_)
            if (other.role == PanelView::Role::Window && other.widget && other.widget->isVisible())
                to = other.widget;
    pv.returnFocus = nullptr;
    if (to && to->isVisible()) {
        to->raise();
        to->activateWindow();
    }
}

void ViewImpl::MaybeScreenshot(PanelView &pv)
{
    if (screenshotPath_.isEmpty() || screenshotDone_)
        return;
    screenshotDone_ = true;
    int panel = pv.handle;
    // after the first layout, with the widgets filled
    QTimer::singleShot(200, this, [this, panel] {
        ApplyNow();
        if (!SavePanelImage(panel, screenshotPath_))
            qWarning("could not write the screenshot %s", qPrintable(screenshotPath_));
    });
}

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

// ---- controls -----------------------------------------------------------------------------

void ViewImpl::CreateCtrl(PanelView &pv, int control, int kind)
{
    CtrlView cv;
    cv.panel = pv.handle;
    cv.id = control;
    cv.kind = kind;
    QWidget *parent = pv.widget;
    int panel = pv.handle;
    QWidget *w = nullptr;
    switch (kind) {
    case CTRL_NUMERIC:
        w = new NumericBox(this, panel, control, parent);
        break;
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        auto *e = new QLineEdit(parent);
        if (kind == CTRL_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        // right clicks belong to the program
        e->setContextMenuPolicy(Qt::NoContextMenu);
        connect(e, &QLineEdit::textEdited, this,
                [this, panel, control](const QString &text) { PostTyped(panel, control, text); });
        w = e;
        break;
    }
    case CTRL_TEXT_BOX: {
        auto *t = new QPlainTextEdit(parent);
        t->setContextMenuPolicy(Qt::NoContextMenu);
        connect(t, &QPlainTextEdit::textChanged, this, [this, t, panel, control] {
            if (!syncing_ && !t->isReadOnly())
                PostTyped(panel, control, t->toPlainText());
        });
        w = t;
        break;
    }
    case CTRL_TEXT_MSG:
        w = new QLabel(parent);
        break;
    case CTRL_COMMAND_BUTTON: {
        auto *b = new QPushButton(parent);
        connect(b, &QPushButton::clicked, this, [panel, control] { ui::PostCommit(panel, control); });
        w = b;
        break;
    }
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX: {
        QAbstractButton *b = kind == CTRL_CHECK_BOX ? static_cast<QAbstractButton *>(new QCheckBox(parent))
                                                     : new QPushButton(parent);
        b->setCheckable(true);
        connect(b, &QAbstractButton::clicked, this,
                [panel, control](bool on) { ui::PostValue(panel, control, on ? 1 : 0); });
        w = b;
        break;
    }
    case CTRL_RING: {
        auto *r = new QComboBox(parent);
        connect(r, &QComboBox::activated, this, [this, panel, control](int index) {
            if (!syncing_)
                ui::PostSelectIndex(panel, control, index);
        });
        w = r;
        break;
    }
    case CTRL_LIST: {
        auto *l = new QListWidget(parent);
        connect(l, &QListWidget::currentRowChanged, this, [this, panel, control](int row) {
            if (!syncing_ && row >= 0)
                ui::PostSelectIndex(panel, control, row);
        });
        connect(l, &QListWidget::itemChanged, this, [this, l, panel, control](QListWidgetItem *item) {
            if (!syncing_)
                ui::PostCheckItem(panel, control, l->row(item), item->checkState() == Qt::Checked);
        });
        connect(l, &QListWidget::itemDoubleClicked, this, [l, panel, control](QListWidgetItem *item) {
            ui::PostClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, l->row(item), 0);
        });
        w = l;
        break;
    }
    case CTRL_TREE: {
        auto *t = new QTreeWidget(parent);
        t->setItemDelegate(new SpillingCells(t));
        t->setUniformRowHeights(true);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        t->header()->setStretchLastSection(false);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setExpandsOnDoubleClick(false);
        auto index = [](QTreeWidgetItem *item) { return item ? item->data(0, kIndexRole).toInt() : -1; };
        connect(t, &QTreeWidget::itemClicked, this, [panel, control, index](QTreeWidgetItem *item, int col) {
            ui::PostClick(panel, control, EVENT_LEFT_CLICK, index(item), col);
        });
        connect(t, &QTreeWidget::itemDoubleClicked, this, [panel, control, index](QTreeWidgetItem *item, int col) {
            ui::PostClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, index(item), col);
        });
        connect(t, &QTreeWidget::customContextMenuRequested, this, [t, panel, control, index](const QPoint &pos) {
            QTreeWidgetItem *item = t->itemAt(pos);
            ui::PostClick(panel, control, EVENT_RIGHT_CLICK, index(item), item ? t->columnAt(pos.x()) : 0);
        });
        connect(t, &QTreeWidget::currentItemChanged, this,
                [this, panel, control, index](QTreeWidgetItem *item, QTreeWidgetItem *) {
                    int i = index(item);
                    int current = -1;
                    GetActiveTreeItem(panel, control, &current);
                    if (!syncing_ && i >= 0 && i != current)
                        ui::PostSelectIndex(panel, control, i);
                });
        connect(t, &QTreeWidget::itemExpanded, this, [this, panel, control, index](QTreeWidgetItem *item) {
            if (!syncing_)
                ui::PostItemExpanded(panel, control, index(item), true);
        });
        connect(t, &QTreeWidget::itemCollapsed, this, [this, panel, control, index](QTreeWidgetItem *item) {
            if (!syncing_)
                ui::PostItemExpanded(panel, control, index(item), false);
        });
        connect(t, &QTreeWidget::itemChanged, this, [this, panel, control, index](QTreeWidgetItem *item, int col) {
            if (!syncing_ && col == 0 && (item->flags() & Qt::ItemIsUserCheckable))
                ui::PostCheckItem(panel, control, index(item), item->checkState(0) == Qt::Checked);
        });
        w = t;
        break;
    }
    case CTRL_PICTURE: {
        auto *p = new QLabel(parent);
        p->setAlignment(Qt::AlignCenter);
        w = p;
        break;
    }
    case CTRL_TAB: {
        auto *tab = new QTabWidget(parent);
        connect(tab, &QTabWidget::currentChanged, this, [this, panel, control](int index) {
            if (!syncing_ && index >= 0)
                ui::PostTabChange(panel, control, index);
        });
        w = tab;
        break;
    }
    case CTRL_CANVAS:
    case CTRL_DECORATION: {
        auto *f = new QFrame(parent);
        f->setFrameShape(kind == CTRL_DECORATION ? QFrame::Box : QFrame::NoFrame);
        // a frame drawn around controls lets the mouse through to them
        if (kind == CTRL_DECORATION)
            f->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = f;
        break;
    }
    default:
        break;   // timers have no face; toolbar items live in their strip
    }
    if (w) {
        // mouse presses land on the inner widgets of some controls
        std::vector<QWidget *> parts{w};
        if (auto *n = qobject_cast<NumericBox *>(w))
            parts.push_back(n->findChild<QLineEdit *>());
        else if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && kind != CTRL_TREE)
            parts.push_back(area->viewport());
        for (QWidget *part : parts) {
            part->setProperty("vt_panel", panel);
            part->setProperty("vt_ctrl", control);
            part->installEventFilter(this);
        }
        KeepFrameLinesVisible(w);
        w->show();
        // made after the controls it frames, it still lies below them
        if (kind == CTRL_DECORATION)
            w->lower();
    }
    cv.widget = w;
    ctrls_[{panel, control}] = cv;
}

bool ViewImpl::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || (event->type() != QEvent::FocusIn && event->type() != QEvent::KeyPress &&
               event->type() != QEvent::MouseButtonPress))
        return QObject::eventFilter(watched, event);
    int panel = w->property("vt_panel").toInt();
    int control = w->property("vt_ctrl").toInt();
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end())
        return false;
    int kind = it->second.kind;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // trees report their right clicks with the row under the mouse
        if (mouse->button() != Qt::RightButton || kind == CTRL_TREE || !it->second.widget)
            return false;
        QWidget *panelWidget = it->second.widget->parentWidget();
        QPoint at = panelWidget ? panelWidget->mapFromGlobal(mouse->globalPosition().toPoint()) : QPoint();
        if (kind == CTRL_LIST) {
            auto *l = static_cast<QListWidget *>(it->second.widget.data());
            ui::PostClick(panel, control, EVENT_RIGHT_CLICK, l->row(l->itemAt(l->viewport()->mapFromGlobal(
                                                                  mouse->globalPosition().toPoint()))),
                          0);
        } else {
            ui::PostCtrlEvent(panel, control, EVENT_RIGHT_CLICK, at.y(), at.x());
        }
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        if (syncing_ || (GetActivePanel() == panel && GetActiveCtrl(panel) == control))
            return false;
        // a click, Tab or access key is the user's choice; any other focus
        // (a window's activation, a closed menu) follows what the view set
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason: case Qt::TabFocusReason: case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            ui::PostFocus(panel, control);
            break;
        default:
            ui::PostShownFocus(panel, control,
                               ownFocus_ == std::pair(panel, control) ? ownFocusSeen_ : seenFocus_);
        }
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    int code = KeyCode(key);
    if (!code || kind == CTRL_NUMERIC || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return false;
    bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    switch (kind) {
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        // the typing is in the model already: Enter acts on it at once
        if (enter) {
            ui::PostKeystroke(panel, control, code);
            return true;
        }
        if (key->key() == Qt::Key_Escape || (chord && kind != CTRL_PASSWORD)) {
            ui::PostKeystroke(panel, control, code);
            return key->key() == Qt::Key_Escape;
        }
        return false;   // typed here, taken over when done
    }
    case CTRL_TEXT_BOX:
        if (key->key() == Qt::Key_Escape) {
            ui::PostKeystroke(panel, control, code);
            return true;
        }
        return false;
    case CTRL_TREE:
    case CTRL_LIST:
    case CTRL_RING:
        if (IsNavigationKey(key->key()) || (key->key() == Qt::Key_Space && kind != CTRL_RING))
            return false;
        ui::PostKeystroke(panel, control, code);
        return true;
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX:
        if (key->key() == Qt::Key_Space)
            return false;
        ui::PostKeystroke(panel, control, code);
        return true;
    default:
        ui::PostKeystroke(panel, control, code);
        return true;
    }
}

void ViewImpl::PostTyped(int panel, int control, const QString &typed)
{
    auto it = ctrls_.find({panel, control});
    if (syncing_ || it == ctrls_.end())
        return;
    CtrlView &cv = it->second;
    if (cv.kind == CTRL_PASSWORD) {
        // the model's copy is the only one kept
        std::string secret = SecretUtf8(typed);
        cv.pending.push_back(std::string(secret.size(), '*'));
        ui::PostTyping(panel, control, secret);
        WipeString(secret);
        return;
    }
    std::string text = typed.toStdString();
    std::string stored;
    // a text read as Windows-1252 goes back in it, so its file keeps one code page
    if (cv.legacyText && platform::Utf8ToWindows1252(text, &stored))
        text = stored;
    cv.pending.push_back(text);
    cv.shownText = text;
    ui::PostTyping(panel, control, text);
}

// True when the model's text is what the widget posted earlier: the widget
// may already be ahead of it.
bool ViewImpl::OwnEcho(CtrlView &cv, const std::string &modelText)
{
    auto at = std::find(cv.pending.begin(), cv.pending.end(), modelText);
    if (at == cv.pending.end()) {
        cv.pending.clear();
        return false;
    }
    cv.pending.erase(cv.pending.begin(), at + 1);
    return true;
}

void ViewImpl::RefreshNumeric(int panel, int control)
{
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end())
        return;
    if (auto *n = qobject_cast<NumericBox *>(it->second.widget.data()))
        n->ShowModel();
}

void ViewImpl::SyncCaption(CtrlView &cv)
{
    bool captioned = cv.kind == CTRL_NUMERIC || cv.kind == CTRL_STRING || cv.kind == CTRL_PASSWORD ||
                     cv.kind == CTRL_TEXT_BOX || cv.kind == CTRL_RING || cv.kind == CTRL_LIST ||
                     cv.kind == CTRL_TREE;
    std::string text = captioned ? CtrlAttrText(cv.panel, cv.id, ATTR_LABEL_TEXT) : std::string();
    if (text.empty()) {
        delete cv.label.data();
        return;
    }
    if (!cv.label)
        cv.label = new QLabel(cv.widget->parentWidget());
    QLabel *l = cv.label;
    l->setText(Q(ui::SplitColourEscape(text).text));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Rgb(CtrlAttrInt(cv.panel, cv.id, ATTR_LABEL_COLOR, 0)));
    l->setPalette(pal);
    QFont f = l->font();
    f.setBold(CtrlAttrInt(cv.panel, cv.id, ATTR_LABEL_BOLD, 0) != 0);
    l->setFont(f);
    l->adjustSize();
    QRect g = cv.widget->geometry();
    l->move(g.left(), std::max(0, g.top() - l->height() - 1));
    l->setVisible(cv.widget->isVisibleTo(cv.widget->parentWidget()));
}

void ViewImpl::SyncCtrl(CtrlView &cv)
{
    QWidget *w = cv.widget;
    if (!w || cv.kind == CTRL_TOOLBAR_BUTTON || cv.kind == CTRL_TOOLBAR_MENU_BUTTON ||
        cv.kind == CTRL_TOOLBAR_SEPARATOR)
        return;
    int p = cv.panel, id = cv.id;
    int top = CtrlAttrInt(p, id, ATTR_TOP), left = CtrlAttrInt(p, id, ATTR_LEFT);
    int width = CtrlAttrInt(p, id, ATTR_WIDTH, 100), height = CtrlAttrInt(p, id, ATTR_HEIGHT, 20);
    bool visible = CtrlAttrInt(p, id, ATTR_VISIBLE, 1) != 0;
    bool dimmed = CtrlAttrInt(p, id, ATTR_DIMMED, 0) != 0;
    bool indicator = CtrlAttrInt(p, id, ATTR_CTRL_MODE, VAL_HOT) == VAL_INDICATOR;
    std::string label = CtrlAttrText(p, id, ATTR_LABEL_TEXT);
    bool tipsOn = CtrlAttrInt(p, id, ATTR_TOOLTIP_ENABLED, 1) != 0;

    w->setGeometry(left, top, width, height);
    if (cv.kind == CTRL_TREE)
        FitLastColumn(static_cast<QTreeWidget *>(w));
    w->setEnabled(!dimmed);
    w->setToolTip(tipsOn ? Q(CtrlAttrText(p, id, ATTR_TOOLTIP_TEXT)) : QString());
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_COLOR, 0)));
    pal.setColor(QPalette::WindowText, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_COLOR, 0)));
    pal.setColor(QPalette::Base, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_BGCOLOR, 0xFFFFFF)));
    w->setPalette(pal);

    switch (cv.kind) {
    case CTRL_NUMERIC: {
        auto *n = static_cast<NumericBox *>(w);
        n->setReadOnly(indicator);
        n->ShowModel();
        break;
    }
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        auto *e = static_cast<QLineEdit *>(w);
        e->setReadOnly(indicator);
        int max = CtrlAttrInt(p, id, cv.kind == CTRL_PASSWORD ? ATTR_PASSWORD_MAX_LENGTH : ATTR_MAX_ENTRY_LENGTH, -1);
        if (cv.kind == CTRL_PASSWORD)
            PasswordCtrl_GetAttribute(p, id, ATTR_PASSWORD_MAX_LENGTH, &max);
        e->setMaxLength(max > 0 ? max : 32767);
        std::string text = ui::CtrlText(p, id);
        if (OwnEcho(cv, text))
            break;
        if (cv.kind == CTRL_PASSWORD) {
            // only the mask is ever read; an emptied secret clears the field,
            // its undo history and its buffer
            if (text.empty() && !e->text().isEmpty())
                WipeLineEdit(e);
        } else if (text != cv.shownText) {
            cv.shownText = text;
            cv.legacyText = !platform::IsValidUtf8(text);
            e->setText(Q(text));
        }
        break;
    }
    case CTRL_TEXT_BOX: {
        auto *t = static_cast<QPlainTextEdit *>(w);
        t->setReadOnly(indicator);
        std::string text = ui::CtrlText(p, id);
        if (!OwnEcho(cv, text) && text != cv.shownText) {
            cv.shownText = text;
            cv.legacyText = !platform::IsValidUtf8(text);
            t->setPlainText(Q(text));
        }
        break;
    }
    case CTRL_TEXT_MSG: {
        auto *l = static_cast<QLabel *>(w);
        std::string text = ui::CtrlText(p, id);
        l->setText(Q(ui::SplitColourEscape(text.empty() ? label : text).text));
        QFont f = l->font();
        f.setBold(CtrlAttrInt(p, id, ATTR_LABEL_BOLD, 0) != 0);
        l->setFont(f);
        // a caption on a frame line hides the line behind its own text only
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Window);
        if (!l->text().isEmpty() && l->wordWrap() == false)
            l->resize(l->sizeHint().width(), height);
        break;
    }
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX: {
        auto *b = static_cast<QAbstractButton *>(w);
        b->setText(MenuText(ui::SplitColourEscape(label).text));
        if (cv.kind != CTRL_COMMAND_BUTTON) {
            int v = 0;
            GetCtrlVal(p, id, &v);
            b->setChecked(v != 0);
        }
        if (indicator)
            b->setEnabled(false);
        // a button that leaves the focus where it is still takes it by Tab
        b->setFocusPolicy(CtrlAttrInt(p, id, ATTR_TAKE_FOCUS_ON_CLICK, 1) ? Qt::StrongFocus : Qt::TabFocus);
        // the panel's numbers were made for another font: the whole label
        // shows, as far as the panel reaches
        const int needed = cv.kind == CTRL_COMMAND_BUTTON
                               ? b->fontMetrics().horizontalAdvance(b->text().remove('&')) + 12
                               : b->sizeHint().width();
        const int room = b->parentWidget() ? b->parentWidget()->width() - left : needed;
        if (needed > width)
            b->resize(std::max(width, std::min(needed, room)), height);
        break;
    }
    case CTRL_RING:
    case CTRL_LIST:
    case CTRL_TREE: {
        int index = -1;
        GetCtrlIndex(p, id, &index);
        if (cv.kind == CTRL_RING) {
            static_cast<QComboBox *>(w)->setCurrentIndex(index);
        } else if (cv.kind == CTRL_LIST) {
            auto *l = static_cast<QListWidget *>(w);
            if (l->currentRow() != index)
                l->setCurrentRow(index);
        } else {
            auto *t = static_cast<QTreeWidget *>(w);
            QTreeWidgetItem *item = index >= 0 && index < static_cast<int>(cv.items.size()) ? cv.items[index] : nullptr;
            if (item && t->currentItem() != item)
                t->setCurrentItem(item);
            t->setHeaderHidden(false);
        }
        break;
    }
    case CTRL_PICTURE: {
        auto *l = static_cast<QLabel *>(w);
        QString name = Q(CtrlAttrText(p, id, ATTR_IMAGE_FILE));
        l->setPixmap(NamedPixmap(name, std::max(8, std::min(width, height))));
        break;
    }
    case CTRL_TAB: {
        SyncTabPages(cv);
        // only the page labels take the font, not the pages
        auto *tab = static_cast<QTabWidget *>(w);
        QFont font = QApplication::font();
        ui::MetaFont meta;
        if (ui::FindMetaFont(CtrlAttrText(p, id, ATTR_LABEL_FONT), &meta)) {
            if (!meta.baseFont.empty() && QFontInfo(QFont(Q(meta.baseFont))).family() == Q(meta.baseFont))
                font.setFamily(Q(meta.baseFont));
            font.setPointSize(meta.pointSize);
            font.setBold(meta.bold);
            font.setItalic(meta.italic);
            font.setUnderline(meta.underline);
            font.setStrikeOut(meta.strikeout);
        }
        // every page label shows without scrolling: a smaller font when needed
        QTabBar *bar = tab->tabBar();
        for (;;) {
            bar->setFont(font);
            if (font.pointSizeF() <= 6 || bar->sizeHint().width() <= tab->width() - 4)
                break;
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
        break;
    }
    default:
        break;
    }
    w->setVisible(visible);
    SyncCaption(cv);
}

void ViewImpl::SyncTabPages(CtrlView &cv)
{
    auto *tab = qobject_cast<QTabWidget *>(cv.widget.data());
    if (!tab)
        return;
    bool was = syncing_;
    syncing_ = true;
    std::vector<int> pages = ui::TabPages(cv.panel, cv.id);
    std::vector<QWidget *> want;
    for (int page : pages)
        if (auto it = panels_.find(page); it != panels_.end() && it->second.widget)
            want.push_back(it->second.widget);
    for (int i = tab->count() - 1; i >= 0; --i)
        if (std::find(want.begin(), want.end(), tab->widget(i)) == want.end())
            tab->removeTab(i);
    for (size_t i = 0; i < want.size(); ++i) {
        int at = tab->indexOf(want[i]);
        int page = want[i]->property("vt_panel").toInt();
        QString title = Q(PanelTitle(page));
        if (at < 0)
            tab->insertTab(static_cast<int>(i), want[i], title);
        else if (at != static_cast<int>(i)) {
            tab->removeTab(at);
            tab->insertTab(static_cast<int>(i), want[i], title);
        }
        tab->setTabText(static_cast<int>(i), title);
    }
    int active = 0;
    EasyTab_GetAttribute(cv.panel, cv.id, ATTR_EASY_TAB_ACTIVE_PANEL, &active);
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i]->property("vt_panel").toInt() == active && tab->currentIndex() != static_cast<int>(i))
            tab->setCurrentIndex(static_cast<int>(i));
    syncing_ = was;
}

// ---- items ------------------------------------------------------------------------------------

namespace {

void FillTreeItem(QTreeWidgetItem *it, const ItemSnapshot &s, const std::vector<ColumnSnapshot> &columns,
                  bool checkMode, bool tipsOn)
{
    LabelParts label = ui::SplitColourEscape(s.label);
    it->setText(0, Q(label.text));
    int c0 = label.colour >= 0 ? label.colour : (columns.empty() ? -1 : columns[0].textColour);
    it->setForeground(0, c0 >= 0 ? QBrush(Rgb(c0)) : QBrush());
    int n = static_cast<int>(columns.size());
    for (int col = 1; col < n; ++col) {
        const CellSnapshot *cell = col - 1 < static_cast<int>(s.cells.size()) ? &s.cells[col - 1] : nullptr;
        it->setText(col, cell ? Q(cell->text) : QString());
        int fg = cell && cell->textColour >= 0 ? cell->textColour : columns[col].textColour;
        it->setForeground(col, fg >= 0 ? QBrush(Rgb(fg)) : QBrush());
        it->setBackground(col, cell && cell->backColour >= 0 ? QBrush(Rgb(cell->backColour)) : QBrush());
    }
    QFont f = it->font(0);
    if (f.bold() != s.bold) {
        f.setBold(s.bold);
        for (int col = 0; col < std::max(1, n); ++col)
            it->setFont(col, f);
    }
    QString tip = tipsOn ? Q(s.toolTip) : QString();
    for (int col = 0; col < std::max(1, n); ++col)
        it->setToolTip(col, tip);
    bool expanded = !s.collapsed;
    int image = expanded && s.expandedImage >= 0 ? s.expandedImage : s.collapsedImage;
    it->setIcon(0, TreeImage(image));
    if (checkMode) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, s.checked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

void ViewImpl::RebuildItems(CtrlView &cv)
{
    QWidget *w = cv.widget;
    if (!w)
        return;
    bool was = syncing_;
    syncing_ = true;
    int p = cv.panel, id = cv.id;
    bool checkMode = CtrlAttrInt(p, id, ATTR_CHECK_MODE, 0) != 0;
    if (cv.kind == CTRL_TREE) {
        auto *t = static_cast<QTreeWidget *>(w);
        ItemsSnapshot snap = ui::Items(p, id);
        bool tipsOn = CtrlAttrInt(p, id, ATTR_TOOLTIP_ENABLED, 1) != 0;
        int scroll = t->verticalScrollBar()->value();
        t->setUpdatesEnabled(false);
        QSignalBlocker block(t);
        t->clear();
        cv.items.clear();
        int ncols = std::max<int>(1, static_cast<int>(snap.columns.size()));
        t->setColumnCount(ncols);
        QStringList headers;
        for (const ColumnSnapshot &c : snap.columns)
            headers << Q(c.header);
        t->setHeaderLabels(headers);
        QVariantList widths;
        for (int c = 0; c < static_cast<int>(snap.columns.size()); ++c) {
            t->setColumnWidth(c, snap.columns[c].width);
            t->setColumnHidden(c, !snap.columns[c].visible);
            widths << snap.columns[c].width;
        }
        t->setProperty("vt_column_widths", widths);
        FitLastColumn(t);
        cv.items.resize(snap.items.size());
        QList<QTreeWidgetItem *> tops;
        for (size_t i = 0; i < snap.items.size(); ++i) {
            const ItemSnapshot &s = snap.items[i];
            auto *item = new QTreeWidgetItem();
            item->setData(0, kIndexRole, static_cast<int>(i));
            FillTreeItem(item, s, snap.columns, checkMode, tipsOn);
            cv.items[i] = item;
            if (s.parent >= 0 && s.parent < static_cast<int>(i))
                cv.items[s.parent]->addChild(item);
            else
                tops << item;
        }
        t->addTopLevelItems(tops);
        for (size_t i = 0; i < snap.items.size(); ++i)
            if (cv.items[i]->childCount() > 0)
                cv.items[i]->setExpanded(!snap.items[i].collapsed);
        if (snap.active >= 0 && snap.active < static_cast<int>(cv.items.size()))
            t->setCurrentItem(cv.items[snap.active]);
        t->verticalScrollBar()->setValue(scroll);
        t->setUpdatesEnabled(true);
    } else if (cv.kind == CTRL_LIST || cv.kind == CTRL_RING) {
        ItemsSnapshot snap = ui::Items(p, id);
        if (cv.kind == CTRL_RING) {
            auto *r = static_cast<QComboBox *>(w);
            QSignalBlocker block(r);
            r->clear();
            for (const ItemSnapshot &s : snap.items)
                r->addItem(Q(ui::SplitColourEscape(s.label).text));
            r->setCurrentIndex(snap.active);
        } else {
            auto *l = static_cast<QListWidget *>(w);
            QSignalBlocker block(l);
            l->setUpdatesEnabled(false);
            l->clear();
            for (const ItemSnapshot &s : snap.items) {
                LabelParts label = ui::SplitColourEscape(s.label);
                auto *item = new QListWidgetItem(Q(label.text), l);
                if (label.colour >= 0)
                    item->setForeground(Rgb(label.colour));
                if (checkMode) {
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(s.checked ? Qt::Checked : Qt::Unchecked);
                }
            }
            l->setCurrentRow(snap.active);
            l->setUpdatesEnabled(true);
        }
    } else if (cv.kind == CTRL_TAB) {
        SyncTabPages(cv);
    }
    syncing_ = was;
}

void ViewImpl::UpdateItems(CtrlView &cv, const std::set<int> &items)
{
    if (cv.kind != CTRL_TREE) {
        RebuildItems(cv);
        return;
    }
    auto *t = qobject_cast<QTreeWidget *>(cv.widget.data());
    if (!t)
        return;
    ItemsSnapshot snap = ui::Items(cv.panel, cv.id);
    if (snap.items.size() != cv.items.size()) {
        RebuildItems(cv);
        return;
    }
    bool was = syncing_;
    syncing_ = true;
    QSignalBlocker block(t);
    bool checkMode = CtrlAttrInt(cv.panel, cv.id, ATTR_CHECK_MODE, 0) != 0;
    bool tipsOn = CtrlAttrInt(cv.panel, cv.id, ATTR_TOOLTIP_ENABLED, 1) != 0;
    for (int i : items) {
        if (i < 0 || i >= static_cast<int>(cv.items.size()))
            continue;
        FillTreeItem(cv.items[i], snap.items[i], snap.columns, checkMode, tipsOn);
        if (cv.items[i]->childCount() > 0 && cv.items[i]->isExpanded() == snap.items[i].collapsed)
            cv.items[i]->setExpanded(!snap.items[i].collapsed);
    }
    syncing_ = was;
}

// ---- progress dialogs and popups ----------------------------------------------------------------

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
            d->setMinimumDuration(0);
            if (s.cancelText.empty())
                d->setCancelButton(nullptr);
            else
                d->setCancelButtonText(Q(s.cancelText));
            d->setWindowModality(s.modal ? Qt::ApplicationModal : Qt::NonModal);
            int handle = s.handle;
            connect(d.data(), &QProgressDialog::canceled, this, [handle] { ui::PostProgressCancel(handle); });
            d->show();
        }
        d->setWindowTitle(Q(s.title));
        d->setLabelText(Q(s.label));
        d->setValue(s.percent);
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

// ---- reading back -----------------------------------------------------------------------------------

QWidget *ViewImpl::PanelWidgetOf(int panel) const
{
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second.widget.data();
}

QWidget *ViewImpl::CtrlWidgetOf(int panel, int control) const
{
    auto it = ctrls_.find({panel, control});
    return it == ctrls_.end() ? nullptr : it->second.widget.data();
}

bool ViewImpl::SavePanelImage(int panel, const QString &path)
{
    QWidget *w = PanelWidgetOf(panel);
    if (!w)
        return false;
    w->ensurePolished();
    // toolbars and tab widgets lay out from posted requests
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap shot;
    if (QGuiApplication::platformName() == "xcb" && w->isVisible()) {
        // what the X server shows in the window's place, not the widget's own drawing
        QWidget *top = w->window();
        QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (QScreen *screen = top->screen())
            shot = screen->grabWindow(0, r.x() - screen->geometry().x(), r.y() - screen->geometry().y(), r.width(),
                                      r.height());
    } else {
        shot = w->grab();
    }
    return !shot.isNull() && shot.save(path, "PNG");
}

// ---- the public face --------------------------------------------------------------------------------

namespace {
int g_argc = 1;
char g_arg0[] = "veltrano";
char *g_argv[] = {g_arg0, nullptr};
}  // namespace

QtView::QtView(int &argc, char **argv) : impl_(nullptr), ownsApp_(false)
{
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        ownsApp_ = true;
    }
    impl_ = new ViewImpl();
}

QtView::QtView() : QtView(g_argc, g_argv) {}

QtView::~QtView()
{
    delete impl_;
    if (ownsApp_)
        delete QApplication::instance();
}

void QtView::ApplyChanges()
{
    impl_->ApplyNow();
}

QWidget *QtView::PanelWidget(int panel) const
{
    return impl_->PanelWidgetOf(panel);
}

QWidget *QtView::CtrlWidget(int panel, int control) const
{
    return impl_->CtrlWidgetOf(panel, control);
}

bool QtView::SavePanelImage(int panel, const std::string &path)
{
    return impl_->SavePanelImage(panel, QString::fromStdString(path));
}

}  // namespace ui::qt
