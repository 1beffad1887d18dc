// The event loop: queued input, deferred calls, timer controls, and the
// delivery of events to callbacks on the user-interface thread.
#include <deque>
#include "platform/ui/model_internal.h"
#include "platform/util/wipe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace ui::detail {

// Records the calling thread as the loop thread only when none is recorded yet, so later callers
// leave an earlier claim in place; BindLoopThread, by contrast, overwrites it.
void ClaimLoopThreadIfUnset()
{
    std::lock_guard lock(M().mutex);
    if (!M().loopThread)
        M().loopThread = std::this_thread::get_id();
}

// False while no loop thread has been recorded, so calls that require the loop thread act as if
// called from elsewhere until a thread claims it.
bool IsLoopThread()
{
    std::lock_guard lock(M().mutex);
    return M().loopThread && *M().loopThread == std::this_thread::get_id();
}

// Setting wakeFlag under the mutex makes the wait predicate in WaitForInput true even with an
// empty queue, so a wake that arrives before the loop starts waiting is not lost. The hook is
// copied under the lock and called after it is released.
void WakeLoop()
{
    std::function<void()> wake;
    {
        std::lock_guard lock(M().mutex);
        M().wakeFlag = true;
        wake = M().hooks.wake;
    }
    M().cv.notify_all();
    if (wake)
        wake();
}

// Work queued here runs in FIFO order on whichever thread next calls DispatchPending, normally the
// loop thread.
void Post(std::function<void()> work)
{
    {
        std::lock_guard lock(M().mutex);
        M().events.push_back(std::move(work));
    }
    WakeLoop();
}

// Nothing is delivered for an unknown bar, an unknown id, a node that is not an Item (menu,
// submenu or separator) or a dimmed item. The callback and its data are copied inside the Txn
// block and called only after that block ends.
void DeliverMenuChoice(int menuBar, int itemId, int panel)
{
    MenuCallbackPtr cb = nullptr;
    void *data = nullptr;
    {
        Txn txn;
        MenuBar *mb = FindMenuBar(menuBar);
        if (!mb)
            return;
        auto it = mb->nodes.find(itemId);
        if (it == mb->nodes.end() || it->second.kind != MenuNodeKind::Item || it->second.dimmed)
            return;
        cb = it->second.callback;
        data = it->second.callbackData;
    }
    if (cb)
        cb(menuBar, itemId, data, panel);
}

// Returns the control callback's result, or 0 when there is no control, no callback, or the event
// was redirected to a toolbar menu. All the control fields are copied first so the rest runs
// outside the Txn block.
int DeliverCtrlEvent(int panel, int control, int event, int eventData1, int eventData2)
{
    CtrlCallbackPtr cb = nullptr;
    void *data = nullptr;
    int kind = 0, callbackType = 0, menuItem = 0, toolbarHandle = 0;
    {
        Txn txn;
        Control *c = FindCtrl(panel, control);
        if (!c)
            return 0;
        cb = c->callback;
        data = c->callbackData;
        kind = c->kind;
        callbackType = c->callbackType;
        menuItem = c->menuItem;
        toolbarHandle = c->toolbar;
        // A commit on a control without a callback, other than a toolbar button, is queued as a
        // (panel, control) pair for GetUserEvent. At most 64 pairs are kept: pushing a 65th drops
        // the oldest.
        if (event == EVENT_COMMIT && !cb && kind != CTRL_TOOLBAR_BUTTON &&
            kind != CTRL_TOOLBAR_MENU_BUTTON) {
            auto &q = M().userEvents;
            q.emplace_back(panel, control);
            while (q.size() > 64)
                q.pop_front();
        }
    }
    // Commits on toolbar-bound controls may be rerouted; an unknown toolbar handle ends delivery
    // with 0 without calling the control callback.
    if (event == EVENT_COMMIT && toolbarHandle) {
        int menuBar = 0, owner = 0, submenu = menuItem;
        {
            Txn txn;
            auto it = M().toolbars.find(toolbarHandle);
            if (it == M().toolbars.end())
                return 0;
            menuBar = it->second.menuBar;
            owner = it->second.panel;
        }
        // A toolbar menu button opens its menuItem as a popup submenu of the toolbar's menu bar
        // and never reaches the control callback, even with both ids zero.
        if (kind == CTRL_TOOLBAR_MENU_BUTTON) {
            if (menuBar && submenu)
                RunPopupMenu(menuBar, submenu, owner, 0, 0);
            return 0;
        }
        // A toolbar item of menu-item type acts as a choice of that item, with the toolbar's panel
        // passed as the owner.
        if (callbackType == kToolbar_MenuItemCallback) {
            DeliverMenuChoice(menuBar, menuItem, owner);
            return 0;
        }
    }
    return cb ? cb(panel, control, event, data, eventData1, eventData2) : 0;
}

// Returns the panel callback's result, or 0 for an unknown panel or a panel without a callback;
// the callback runs after the Txn block ends.
int DeliverPanelEvent(int panel, int event, int eventData1, int eventData2)
{
    PanelCallbackPtr cb = nullptr;
    void *data = nullptr;
    {
        Txn txn;
        Panel *p = FindPanel(panel);
        if (!p)
            return 0;
        cb = p->callback;
        data = p->callbackData;
    }
    return cb ? cb(panel, event, data, eventData1, eventData2) : 0;
}

// Timer controls whose time has come; also the earliest next tick.
static std::vector<std::pair<int, int>> DueTimers(std::optional<Clock::time_point> *next)
{
    // Walks every timer control of every panel. An absent ATTR_ENABLED counts as 1 and an absent
    // ATTR_INTERVAL as 1.0 seconds. Each due timer is reported at most once per call.
    std::vector<std::pair<int, int>> due;
    auto now = Clock::now();
    Txn txn;
    for (auto &[h, p] : M().panels)
        for (auto &[id, c] : p.controls) {
            if (c.kind != CTRL_TIMER)
                continue;
            int enabled = 1;
            double interval = 1.0;
            if (auto it = c.attrs.find(ATTR_ENABLED); it != c.attrs.end())
                AsInt(it->second, &enabled);
            if (auto it = c.attrs.find(ATTR_INTERVAL); it != c.attrs.end())
                AsDouble(it->second, &interval);
            // A disabled timer or a zero or negative interval clears the schedule, so re-enabling
            // it starts a fresh full interval instead of firing at once.
            if (!enabled || interval <= 0) {
                c.nextTick.reset();
                continue;
            }
            // The interval is in seconds as a double; 0.25 becomes 250 ms in Clock units.
            auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            // On the first sighting the timer is only scheduled, not fired, so its first tick
            // comes one full interval later.
            if (!c.nextTick) {
                c.nextTick = now + step;
            } else if (now >= *c.nextTick) {
                // The schedule advances by one step from the old tick to keep the rhythm. If the
                // loop was late by more than a step, it restarts from now instead of firing the
                // missed ticks: interval 0.5 s, tick due at 10.0, now 11.2 gives one tick, then
                // 10.5 is still behind, so the next tick becomes 11.7.
                due.emplace_back(h, id);
                *c.nextTick += step;
                if (*c.nextTick <= now)
                    c.nextTick = now + step;
            }
            // Keeps the earliest upcoming tick among active timers; it stays empty when no timer
            // is active.
            if (!*next || *c.nextTick < **next)
                *next = c.nextTick;
        }
    return due;
}

// Written by DispatchPending and read by WaitForInput on the same thread, so the wait is cut short
// when a timer is due first.
static thread_local std::optional<Clock::time_point> s_nextTimer;   // of the thread running the loop

// The queue length is taken first, so work posted by running items waits for the next call rather
// than keeping this call going without end. The mutex is released while each item runs, which lets
// items Post. Returns true if any item or timer tick ran.
bool DispatchPending()
{
    bool ran = false;
    size_t pending;
    {
        std::lock_guard lock(M().mutex);
        pending = M().events.size();
    }
    for (size_t k = 0; k < pending; ++k) {
        std::function<void()> work;
        {
            std::lock_guard lock(M().mutex);
            if (M().events.empty())
                break;
            work = std::move(M().events.front());
            M().events.pop_front();
        }
        work();
        ran = true;
    }
    // Cleared before DueTimers rebuilds it, so a stale tick from an earlier pass never shortens
    // the next wait.
    s_nextTimer.reset();
    for (auto [panel, control] : DueTimers(&s_nextTimer)) {
        DeliverCtrlEvent(panel, control, EVENT_TIMER_TICK, 0, 0);
        ran = true;
    }
    return ran;
}

// A negative timeout waits without a limit. With a pending tick the wait ends 1 ms after it: a
// tick 37.4 ms away truncates to 37 and waits 38, so the loop wakes on or after the tick, not just
// before it. A tick already past gives 1.
void WaitForInput(int timeoutMs)
{
    if (s_nextTimer) {
        auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*s_nextTimer - Clock::now()).count();
        int t = static_cast<int>(std::max<long long>(0, until)) + 1;
        timeoutMs = timeoutMs < 0 ? t : std::min(timeoutMs, t);
    }
    std::function<void(int)> wait;
    {
        std::unique_lock lock(M().mutex);
        wait = M().hooks.wait;
        // Without a wait hook the loop blocks on the condition variable until an event, a quit
        // request or a wake arrives. With a hook, the wake flag is cleared and the hook is called
        // with the timeout after the lock is released.
        if (!wait) {
            auto ready = [] { return !M().events.empty() || M().quitRequested || M().wakeFlag; };
            if (timeoutMs < 0)
                M().cv.wait(lock, ready);
            else
                M().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
            M().wakeFlag = false;
            return;
        }
        M().wakeFlag = false;
    }
    wait(timeoutMs);
}

// Default handling of a key that no callback swallowed.
static void ApplyKey(int panel, int control, int key)
{
    // The menu key and Alt both count as a held modifier here. The changes are made under the Txn,
    // and the collected events are delivered only after it ends, in the listed order.
    int ch = GetKeyPressEventCharacter(key);
    int vkey = GetKeyPressEventVirtualKey(key);
    bool ctrlHeld = GetKeyPressEventModifiers(key) & (VAL_MENUKEY_MODIFIER | VAL_ALT_MODIFIER);
    std::vector<int> events;
    {
        Txn txn;
        Control *c = FindCtrl(panel, control);
        if (!c)
            return;
        int dimmed = 0, mode = VAL_HOT;
        if (auto it = c->attrs.find(ATTR_DIMMED); it != c->attrs.end())
            AsInt(it->second, &dimmed);
        if (auto it = c->attrs.find(ATTR_CTRL_MODE); it != c->attrs.end())
            AsInt(it->second, &mode);
        // Dimmed and indicator controls ignore default key handling, as they ignore user values.
        if (dimmed || mode == VAL_INDICATOR)
            return;
        switch (c->kind) {
        case CTRL_NUMERIC: {
            // a key after Ctrl+A acts on the whole field, not on its end
            const bool selected = std::exchange(c->typingSelected, false);
            // Ctrl+A, but not Alt+A, marks the whole field as selected and announces a redraw
            // without an event. Because the flag is consumed by the exchange above, any other key
            // clears it.
            if (ctrlHeld && (ch == 'a' || ch == 'A') && !(GetKeyPressEventModifiers(key) & VAL_ALT_MODIFIER)) {
                c->typingSelected = true;
                txn.Notify({ChangeKind::Ctrl, panel, control, -1, ATTR_CTRL_VAL});
                break;
            } else if (ch && !ctrlHeld && std::strchr("0123456789.-+eE", ch)) {
                if (selected)
                    c->editBuffer.clear();
                c->editBuffer += static_cast<char>(ch);
            } else if ((vkey == VAL_BACKSPACE_VKEY || vkey == VAL_FWD_DELETE_VKEY) && selected) {
                c->editBuffer.clear();
                txn.Notify({ChangeKind::Ctrl, panel, control, -1, ATTR_CTRL_VAL});
                break;
            } else if (vkey == VAL_BACKSPACE_VKEY && !c->editBuffer.empty()) {
                c->editBuffer.pop_back();
            } else if (vkey == VAL_ENTER_VKEY && !c->editBuffer.empty()) {
                c->editBuffer.clear();
                events = {EVENT_VAL_CHANGED, EVENT_COMMIT};
                break;
            } else if (vkey == VAL_UP_ARROW_VKEY || vkey == VAL_DOWN_ARROW_VKEY) {
                double v = 0, step = 1;
                AsDouble(c->value, &v);
                if (auto it = c->attrs.find(ATTR_INCR_VALUE); it != c->attrs.end())
                    AsDouble(it->second, &step);
                SetValueLocked(txn, panel, *c, vkey == VAL_UP_ARROW_VKEY ? v + step : v - step);
                events = {EVENT_VAL_CHANGED, EVENT_COMMIT};
                break;
            } else {
                break;
            }
            {
                // the field shows what is typed; its value follows while it parses
                std::string typed = c->editBuffer;
                // Only the append and backspace branches reach this point. strtod must consume the
                // whole buffer, so partial text such as "-" or "1e" leaves the value as it was. No
                // event is sent while typing.
                char *end = nullptr;
                double d = std::strtod(typed.c_str(), &end);
                if (!typed.empty() && end && *end == '\0') {
                    // The typed text is put back after SetValueLocked, so the field keeps showing
                    // exactly what was typed even if setting the value rewrites the buffer.
                    std::string keep = c->editBuffer;
                    SetValueLocked(txn, panel, *c, d);
                    c->editBuffer = keep;
                }
            }
            break;
        }
        case CTRL_STRING:
        case CTRL_TEXT_BOX:
        case CTRL_PASSWORD: {
            // Password edits go to the separate secret string; the other kinds edit the string
            // held in the value, and std::get throws bad_variant_access if that value holds no
            // string.
            std::string &text = c->kind == CTRL_PASSWORD ? c->secret : std::get<std::string>(c->value);
            // Printable characters (code 32 and up) are appended unless a modifier is held. Enter
            // adds a newline in a text box, but commits in single-line fields without a
            // VAL_CHANGED.
            if (ch >= 32 && !ctrlHeld) {
                text += static_cast<char>(ch);
            } else if (vkey == VAL_BACKSPACE_VKEY && !text.empty()) {
                text.pop_back();
            } else if (vkey == VAL_ENTER_VKEY && c->kind == CTRL_TEXT_BOX) {
                text += '\n';
            } else if (vkey == VAL_ENTER_VKEY) {
                events = {EVENT_COMMIT};
                break;
            } else {
                break;
            }
            txn.Notify({ChangeKind::Ctrl, panel, control, -1, ATTR_CTRL_VAL});
            events = {EVENT_VAL_CHANGED};
            break;
        }
        case CTRL_COMMAND_BUTTON:
        case CTRL_TOOLBAR_BUTTON:
            // Enter or Space presses a button.
            if (vkey == VAL_ENTER_VKEY || ch == ' ')
                events = {EVENT_COMMIT};
            break;
        case CTRL_TOGGLE_BUTTON:
        case CTRL_CHECK_BOX:
            // Space flips the value between 0 and 1; any non-zero value counts as set.
            if (ch == ' ') {
                int v = 0;
                AsInt(c->value, &v);
                SetValueLocked(txn, panel, *c, v ? 0 : 1);
                events = {EVENT_VAL_CHANGED, EVENT_COMMIT};
            }
            break;
        case CTRL_LIST:
        case CTRL_RING:
        case CTRL_TREE: {
            int n = static_cast<int>(c->items.size());
            // Arrows move the index by one, clamped to [0, n-1]: Up on the first item changes
            // nothing and sends no event. An empty control ignores arrows, and Enter commits.
            if ((vkey == VAL_UP_ARROW_VKEY || vkey == VAL_DOWN_ARROW_VKEY) && n > 0) {
                int i = std::clamp(c->index + (vkey == VAL_UP_ARROW_VKEY ? -1 : 1), 0, n - 1);
                if (i != c->index) {
                    SetCtrlIndexLocked(txn, panel, *c, i);
                    events = {EVENT_VAL_CHANGED};
                }
            } else if (vkey == VAL_ENTER_VKEY) {
                events = {EVENT_COMMIT};
            }
            break;
        }
        default:
            break;
        }
    }
    for (int e : events)
        DeliverCtrlEvent(panel, control, e, 0, 0);
}

// Does nothing when no text is pending; otherwise the pending text is dropped and VAL_CHANGED then
// COMMIT are reported, outside the Txn block.
void FlushEdit(int panel, int control)
{
    {
        Txn txn;
        Control *c = FindCtrl(panel, control);
        if (!c || c->editBuffer.empty())
            return;
        c->editBuffer.clear();
    }
    DeliverCtrlEvent(panel, control, EVENT_VAL_CHANGED, 0, 0);
    DeliverCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

// The panel that shows a tab page; 0 when the panel is none.
static int PageOwner(int page)
{
    // Returns the parent panel only when one of its tab controls lists this page; a plain child
    // panel or a top panel gives 0.
    Txn txn;
    Panel *p = FindPanel(page);
    Panel *owner = p ? FindPanel(p->parent) : nullptr;
    if (!owner)
        return 0;
    for (auto &[id, c] : owner->controls)
        if (c.kind == CTRL_TAB && std::find(c.pages.begin(), c.pages.end(), page) != c.pages.end())
            return p->parent;
    return 0;
}

// Keystrokes faked while a key is handled (on the loop thread) follow that
// key at once, ahead of keys typed after it.
static int s_keyDepth = 0;
// Touched only on the loop thread, because FakeKeystroke queues here only after IsLoopThread
// confirms it.
static std::deque<int> s_fakedKeys;

static void DeliverKey(int panel, int control, int key);

// Only the outermost call drains the queue, so keys faked while a key (or a faked key) is handled
// run right after it, in order. Faked keys go to the active panel and control.
static void HandleKey(int panel, int control, int key)
{
    ++s_keyDepth;
    DeliverKey(panel, control, key);
    if (--s_keyDepth > 0)
        return;
    while (!s_fakedKeys.empty()) {
        const int faked = s_fakedKeys.front();
        s_fakedKeys.pop_front();
        ++s_keyDepth;
        DeliverKey(0, 0, faked);
        --s_keyDepth;
    }
}

// Returns dflt when the attribute is absent.
static int CtrlIntAttr(const Control &c, int attribute, int dflt)
{
    int v = dflt;
    if (auto it = c.attrs.find(attribute); it != c.attrs.end())
        AsInt(it->second, &v);
    return v;
}

// A key no callback took, on a window's control: the window's command
// button with that shortcut key is pressed (Enter stays with a control that
// acts on it itself); Escape without one closes a dialog window (any but
// the one with the menu bar) as its close box does.
static bool WindowKey(int panel, int control, int key)
{
    // The window is found by climbing from tab page to owning panel until PageOwner gives 0: a
    // page on a tab of panel 3 maps to panel 3.
    const int vkey = GetKeyPressEventVirtualKey(key);
    int window = panel;
    for (int owner; (owner = PageOwner(window)) > 0;)
        window = owner;
    bool dialog = false;
    int button = 0, buttonPanel = 0;
    {
        Txn txn;
        // Enter stays with text boxes, command buttons, trees and lists, which act on it in
        // ApplyKey.
        if (Control *c = FindCtrl(panel, control); c && vkey == VAL_ENTER_VKEY &&
            (c->kind == CTRL_TEXT_BOX || c->kind == CTRL_COMMAND_BUTTON || c->kind == CTRL_TREE ||
             c->kind == CTRL_LIST))
            return false;
        Panel *w = FindPanel(window);
        if (!w)
            return false;
        dialog = w->menuBar == 0;
        // The shortcut is searched in the key's own panel first, then in the window. A matching
        // button must be visible (absent means visible) and not dimmed, and the first match found
        // ends the search.
        for (int p : {panel, window}) {
            Panel *in = FindPanel(p);
            if (!in || button)
                continue;
            for (auto &[id, c] : in->controls)
                if (c.kind == CTRL_COMMAND_BUTTON && CtrlIntAttr(c, ATTR_SHORTCUT_KEY, 0) == key &&
                    CtrlIntAttr(c, ATTR_VISIBLE, 1) && !CtrlIntAttr(c, ATTR_DIMMED, 0)) {
                    button = id;
                    buttonPanel = p;
                    break;
                }
        }
    }
    if (button) {
        // what is typed in the focused field counts
        if (control)
            FlushEdit(panel, control);
        DeliverCtrlEvent(buttonPanel, button, EVENT_COMMIT, 0, 0);
        return true;
    }
    // Escape closes only a window without a menu bar, and only when no button took the key.
    if (key == VAL_ESC_VKEY && dialog) {
        DeliverPanelEvent(window, EVENT_CLOSE, 0, 0);
        return true;
    }
    return false;
}

static void DeliverKey(int panel, int control, int key)
{
    // Routing order: control callback, panel callback, then every tab-page owner upward, control
    // menu shortcut, window keys, and finally the default handling. A non-zero return at any step
    // swallows the key. Panel 0 means the active panel, and with none the key is dropped.
    if (panel == 0)
        panel = GetActivePanel();
    if (panel <= 0)
        return;
    // A negative active control becomes 0, which skips every control-level step.
    if (control == 0)
        control = std::max(0, GetActiveCtrl(panel));
    int swallowed = control ? DeliverCtrlEvent(panel, control, EVENT_KEYPRESS, key, key) : 0;
    if (!swallowed)
        swallowed = DeliverPanelEvent(panel, EVENT_KEYPRESS, key, key);
    // a key on a tab page is one on the window that shows it
    for (int p = panel; !swallowed && (p = PageOwner(p)) > 0;)
        swallowed = DeliverPanelEvent(p, EVENT_KEYPRESS, key, key);
    if (!swallowed && control && CtrlMenuShortcut(panel, control, key))
        return;
    if (!swallowed && WindowKey(panel, control, key))
        return;
    if (!swallowed && control)
        ApplyKey(panel, control, key);
}

// A user's value change: taken over unless the control does not accept
// input, then announced (and committed unless it is typing in progress).
static void UserValue(int panel, int control, const Value &v, bool commit = true)
{
    // Dimmed and indicator controls reject user values. A non-zero return from SetValueLocked is a
    // failure and sends no event. Lists and trees get only VAL_CHANGED, and typing (commit false)
    // never commits.
    int kind;
    {
        Txn txn;
        Control *c = FindCtrl(panel, control);
        if (!c)
            return;
        int dimmed = 0, mode = VAL_HOT;
        if (auto it = c->attrs.find(ATTR_DIMMED); it != c->attrs.end())
            AsInt(it->second, &dimmed);
        if (auto it = c->attrs.find(ATTR_CTRL_MODE); it != c->attrs.end())
            AsInt(it->second, &mode);
        if (dimmed || mode == VAL_INDICATOR)
            return;
        if (SetValueLocked(txn, panel, *c, v))
            return;
        kind = c->kind;
    }
    DeliverCtrlEvent(panel, control, EVENT_VAL_CHANGED, 0, 0);
    if (commit && kind != CTRL_LIST && kind != CTRL_TREE)
        DeliverCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

}  // namespace ui::detail

using namespace ui::detail;

// ---- the loop ------------------------------------------------------------------

int RunUserInterface(void)
{
    // Binds unconditionally, so the thread that runs the loop becomes the loop thread even if
    // another thread claimed it first.
    ui::BindLoopThread();
    for (;;) {
        {
            std::lock_guard lock(M().mutex);
            // The flag is cleared before returning, so the loop can be run again later.
            if (M().quitRequested) {
                M().quitRequested = false;
                return M().quitCode;
            }
        }
        // Dispatches again at once while anything ran, waiting only when a pass did nothing.
        if (DispatchPending())
            continue;
        {
            std::lock_guard lock(M().mutex);
            // Checks again before waiting so that a Post or quit arriving since the dispatch is
            // not waited out. The 200 ms bound keeps the loop checking even without a wake.
            if (M().quitRequested || !M().events.empty())
                continue;
        }
        WaitForInput(200);
    }
}

// Only sets the request and wakes the loop; the loop returns the code on its next check. Always
// returns 0.
int QuitUserInterface(int returnCode)
{
    {
        std::lock_guard lock(M().mutex);
        M().quitRequested = true;
        M().quitCode = returnCode;
    }
    WakeLoop();
    return 0;
}

int ProcessSystemEvents(void)
{
    // Off the loop thread this is a no-op; on it, one dispatch pass runs. Always returns 0.
    if (!IsLoopThread())
        return 0;
    DispatchPending();
    return 0;
}

int ProcessDrawEvents(void)
{
    return 0;
}

int PostDeferredCall(DeferredCallbackPtr callback, void *callbackData)
{
    // A null callback is rejected; otherwise it runs later with its data on the thread that
    // dispatches.
    if (!callback)
        return UIE_BadValue;
    Post([callback, callbackData] { callback(callbackData); });
    return 0;
}

int FakeKeystroke(int keyCode)
{
    // During key handling on the loop thread the key joins the faked-key queue, so it follows the
    // current key. Otherwise it is posted like a new key to the active panel and control.
    if (IsLoopThread() && s_keyDepth > 0) {
        s_fakedKeys.push_back(keyCode);
        return 0;
    }
    Post([keyCode] { HandleKey(0, 0, keyCode); });
    return 0;
}

int GetUserEvent(int wait, int *panel, int *control)
{
    // Returns EVENT_COMMIT with the oldest queued pair. With wait 0, off the loop thread or once
    // waits have ended, it returns -1 and zeroes the outputs. While waiting it dispatches itself,
    // so callbacks keep running, and it sleeps up to 100 ms only when a pass did nothing.
    for (;;) {
        {
            std::lock_guard lock(M().mutex);
            if (!M().userEvents.empty()) {
                auto [p, c] = M().userEvents.front();
                M().userEvents.pop_front();
                if (panel)
                    *panel = p;
                if (control)
                    *control = c;
                return EVENT_COMMIT;
            }
        }
        if (!wait || !IsLoopThread() || ui::WaitsEnded()) {
            if (panel)
                *panel = 0;
            if (control)
                *control = 0;
            return -1;
        }
        if (!DispatchPending())
            WaitForInput(100);
    }
}

// ---- posting input ---------------------------------------------------------------

namespace ui {

void PostCtrlEvent(int panel, int control, int event, int eventData1, int eventData2)
{
    // Delivered later on the dispatching thread; the callback's return value is dropped.
    Post([=] { DeliverCtrlEvent(panel, control, event, eventData1, eventData2); });
}

void PostCommit(int panel, int control)
{
    // The dimmed check runs when the work runs, not when it is posted.
    Post([=] {
        {
            Txn txn;
            Control *c = FindCtrl(panel, control);
            if (!c)
                return;
            int dimmed = 0;
            if (auto it = c->attrs.find(ATTR_DIMMED); it != c->attrs.end())
                AsInt(it->second, &dimmed);
            if (dimmed)
                return;
        }
        FlushEdit(panel, control);
        DeliverCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
    });
}

void PostValue(int panel, int control, int value)
{
    // Each overload wraps its argument in a Value and defers UserValue to the dispatching thread.
    Post([=] { UserValue(panel, control, value); });
}

void PostValue(int panel, int control, double value)
{
    Post([=] { UserValue(panel, control, value); });
}

void PostValue(int panel, int control, const std::string &text)
{
    Post([=] { UserValue(panel, control, text); });
}

void PostTyping(int panel, int control, const std::string &text)
{
    // the text may be a password: its one copy here is wiped when dropped
    std::shared_ptr<Value> typed(new Value(text), [](Value *v) {
        WipeString(std::get<std::string>(*v));
        delete v;
    });
    Post([=] { UserValue(panel, control, *typed, false); });
}

void PostSelectIndex(int panel, int control, int index)
{
    Post([=] {
        int kind;
        {
            Txn txn;
            Control *c = FindCtrl(panel, control);
            // A non-zero return from SetCtrlIndexLocked ends the work without events. VAL_CHANGED
            // carries the index, and only a ring also commits.
            if (!c || SetCtrlIndexLocked(txn, panel, *c, index))
                return;
            kind = c->kind;
        }
        DeliverCtrlEvent(panel, control, EVENT_VAL_CHANGED, index, 0);
        if (kind == CTRL_RING)
            DeliverCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
    });
}

void PostCheckItem(int panel, int control, int index, bool checked)
{
    Post([=] {
        // A non-zero return from CheckListItem means nothing changed, so no event is sent.
        if (CheckListItem(panel, control, index, checked ? 1 : 0))
            return;
        int kind = 0;
        {
            Txn txn;
            if (Control *c = FindCtrl(panel, control))
                kind = c->kind;
        }
        DeliverCtrlEvent(panel, control, EVENT_VAL_CHANGED, index, 0);
        // a user's check mark commits a list box, as a choice commits a ring
        if (kind == CTRL_LIST)
            DeliverCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
    });
}

void PostKeystroke(int panel, int control, int keyCode)
{
    Post([=] { HandleKey(panel, control, keyCode); });
}

void PostClick(int panel, int control, int event, int item, int column)
{
    Post([=] {
        // A left click on an item selects it before the callback sees the click. A right click
        // that no callback swallows opens the control's menu for that item.
        if (event == EVENT_LEFT_CLICK && item >= 0)
            SetCtrlIndex(panel, control, item);
        int swallowed = DeliverCtrlEvent(panel, control, event, item, column);
        if (event == EVENT_RIGHT_CLICK && !swallowed)
            RunCtrlMenu(panel, control, item);
    });
}

void PostItemExpanded(int panel, int control, int item, bool expanded)
{
    // Expanded true stores ATTR_COLLAPSED 0.
    Post([=] { SetTreeItemAttribute(panel, control, item, ATTR_COLLAPSED, expanded ? 0 : 1); });
}

void PostFocus(int panel, int control)
{
    Post([=] {
        SetActivePanel(panel);
        if (control)
            SetActiveCtrl(panel, control);
    });
}

void PostShownFocus(int panel, int control, unsigned seen)
{
    Post([=] {
        // seen is a copy captured by the lambda, and its address is passed to both choosers in
        // turn.
        ChooseActivePanel(panel, &seen);
        if (control)
            ChooseActiveCtrl(panel, control, &seen);
    });
}

void PostMenuChoice(int menuBar, int itemId, int panel)
{
    Post([=] { DeliverMenuChoice(menuBar, itemId, panel); });
}

void PostPanelResize(int panel, int width, int height)
{
    // the size holds at once: a size callback may read the size of another
    // panel that the same layout pass resized after this one
    SetPanelAttribute(panel, ATTR_WIDTH, width);
    SetPanelAttribute(panel, ATTR_HEIGHT, height);
    Post([=] { DeliverPanelEvent(panel, EVENT_PANEL_SIZE, width, height); });
}

void PostPanelMove(int panel, int top, int left)
{
    // as a resize: the place holds at once
    SetPanelAttribute(panel, ATTR_TOP, top);
    SetPanelAttribute(panel, ATTR_LEFT, left);
    // The event carries top then left, in the order the attributes were set.
    Post([=] { DeliverPanelEvent(panel, EVENT_PANEL_MOVE, top, left); });
}

void PostPanelClose(int panel)
{
    Post([=] { DeliverPanelEvent(panel, EVENT_CLOSE, 0, 0); });
}

void PostTabChange(int panel, int tabControl, int pageIndex)
{
    // Ignores non-tab controls, out-of-range indexes, and page changes that SetActivePageLocked
    // refuses. The event carries the page index and the page's panel handle.
    Post([=] {
        int page = 0;
        {
            Txn txn;
            Control *c = FindCtrl(panel, tabControl);
            if (!c || c->kind != CTRL_TAB || pageIndex < 0 ||
                pageIndex >= static_cast<int>(c->pages.size()))
                return;
            if (!SetActivePageLocked(txn, panel, *c, pageIndex))
                return;
            page = c->pages[pageIndex];
        }
        DeliverCtrlEvent(panel, tabControl, EVENT_TAB_CHANGED, pageIndex, page);
    });
}

void SetLoopHooks(LoopHooks hooks)
{
    {
        std::lock_guard lock(M().mutex);
        M().hooks = std::move(hooks);
    }
    // The wake lets a waiting loop return and pick up the new hooks on its next wait.
    WakeLoop();
}

bool OnLoopThread()
{
    return IsLoopThread();
}

void BindLoopThread()
{
    std::lock_guard lock(M().mutex);
    // Overrides any earlier claim, unlike ClaimLoopThreadIfUnset.
    M().loopThread = std::this_thread::get_id();
}

}  // namespace ui
