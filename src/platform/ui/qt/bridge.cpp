// The bridge between the model's threads and the GUI thread: the model's
// changes are drained here and applied in coalesced passes, its pop-ups
// are handed over, and its loop wait runs inside Qt's event loop.
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/handback.h"
#include "platform/ui/qt/menukeys.h"
#include "platform/ui/qt/trace.h"
#include "platform/ui/qt/view.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>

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

}  // namespace

// The model asks its pop-ups from any thread; the GUI thread shows them.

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

namespace {
std::shared_ptr<WakeTarget> g_target;
}  // namespace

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
    KeepHeldKeysFromChoosing(this);
    TraceKeys(this);   // the later filter sees the keys first
    handBack_ = std::make_unique<KeyboardHandBack>([this](QWidget *closing) { return ReturnTarget(closing); });

    // what exists already is shown as if it had just been made
    structureDirty_ = true;
    progressDirty_ = true;
    ArmApply();
}

ViewImpl::~ViewImpl()
{
    // the windows going now hand nothing on
    handBack_.reset();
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

    // a bar whose change would take away a menu the user has open waits
    for (int bar : std::exchange(dirtyMenuBars_, {}))
        for (auto &[h, pv] : panels_)
            if (pv.menuBarHandle == bar && !SyncMenuBar(pv))
                dirtyMenuBars_.insert(bar);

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

    if (!dirtyMenuBars_.empty() || progressDirty_)
        applyTimer_.start(100);
    // a long pass (a big tree) spaces out the next ones of the same burst
    qint64 took = clock.elapsed();
    applyTimer_.setInterval(static_cast<int>(std::clamp<qint64>(2 * took, 16, 200)));
}

}  // namespace ui::qt
