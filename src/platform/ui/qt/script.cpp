/*
 * Runs a text script of commands against the live Qt view from a thread of its own, so a test can
 * drive the program and read what it shows. Script::Impl keeps the non-empty lines of the file and
 * starts a thread that waits until a visible top-level panel with a menu bar exists, then takes
 * the lines in order. Commands that wait ("wait-for", "pause", "in") block on the script thread.
 * Every other command runs on the loop thread through OnLoop, which posts a deferred call and
 * blocks until it has finished. Those commands post model events or send synthetic Qt key and
 * mouse events, and "dump" writes a text picture of panels, controls, items, menus, popups and
 * progress dialogs. Destroying the script sets stopped_, wakes the waits and joins the thread; a
 * call the loop has not started yet is parked in a process-wide set so the loop only frees it.
 */
#include "platform/ui/qt/script.h"

#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/qtview.h"
#include "platform/ui/uimodel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace ui::qt {

namespace {

// Drops each "__" pair, the marker MenuFrom turns into a mnemonic, so the script names items as
// they read: "Save __As" gives "Save As". The search restarts at the front after each erase, so
// "a____b" gives "ab".
std::string Plain(std::string name)
{
    for (size_t at; (at = name.find("__")) != std::string::npos;)
        name.erase(at, 2);
    return name;
}

// Backslashes the quote and the backslash and writes newline as \n and ESC as \e, so each dumped
// record stays on one line: he"y gives "he\"y".
std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\033')
            out += "\\e";
        else
            out += c;
    }
    return out + "\"";
}

// The three kinds treated as toolbar items, both by the dump and by the "toolbar" command.
bool IsToolbarKind(int kind)
{
    return kind == CTRL_TOOLBAR_BUTTON || kind == CTRL_TOOLBAR_SEPARATOR ||
           kind == CTRL_TOOLBAR_MENU_BUTTON;
}

// Strips leading "ctrl+" and "shift+" in any order and repeat, ORs in their flags, then adds only
// the first remaining byte. Example: "ctrl+shift+s" gives VAL_MENUKEY_MODIFIER |
// VAL_SHIFT_MODIFIER | 's', and "ctrl+" alone gives just the flag. The cast keeps bytes above 127
// from turning negative.
int KeyCode(std::string text)
{
    int code = 0;
    for (;;) {
        if (text.rfind("ctrl+", 0) == 0) {
            code |= VAL_MENUKEY_MODIFIER;
            text.erase(0, 5);
        } else if (text.rfind("shift+", 0) == 0) {
            code |= VAL_SHIFT_MODIFIER;
            text.erase(0, 6);
        } else {
            break;
        }
    }
    return text.empty() ? code : code | static_cast<unsigned char>(text[0]);
}

// Entry of entries named by path ("Item" or "Item/Sub/..."); a name may
// itself hold slashes.
const MenuEntry *FindEntry(const std::vector<MenuEntry> &entries, const std::string &path)
{
    // The whole remaining path is tried as a name before any split, which is how a name with
    // slashes matches. If a submenu does not hold the rest, the loop goes on, so two menus with
    // the same name are both searched. Example: "File/Save As" recurses into "File" with "Save
    // As".
    for (const MenuEntry &entry : entries) {
        if (entry.separator)
            continue;
        const std::string name = Plain(entry.name);
        if (name == path)
            return &entry;
        if (!entry.entries.empty() && path.rfind(name + "/", 0) == 0)
            if (const MenuEntry *sub = FindEntry(entry.entries, path.substr(name.size() + 1)))
                return sub;
    }
    return nullptr;
}

// Two spaces per level; DumpText starts top-level menus at depth 1. The flags print as 0 or 1.
void DumpMenu(std::ostream &out, const MenuEntry &entry, int depth)
{
    out << std::string(depth * 2, ' ')
        << (entry.separator ? "separator"
                            : "menu-item " + std::to_string(entry.id) + " " + Quoted(entry.name))
        << " dimmed=" << entry.dimmed << " checked=" << entry.checked << "\n";
    for (const MenuEntry &sub : entry.entries)
        DumpMenu(out, sub, depth + 1);
}

// Press and release are delivered synchronously and straight to w, not through the focus widget.
// The text is empty for keys such as Ctrl+A that type nothing.
void SendKey(QWidget *w, int key, Qt::KeyboardModifiers mods, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// A click at that point of the widget goes to what Qt's own hit test finds
// there in its window, as the X server's click does: a widget covered by
// another one does not get it (a decoration lets it through).
void SendClick(QWidget *w, QPoint at, bool twice = false)
{
    // childAt returns the deepest visible child under the point, so a covering widget takes the
    // click.
    QWidget *top = w->window();
    const QPoint inTop = w->mapTo(top, at);
    QWidget *target = top->childAt(inTop);
    // The point hits no child, for example the window's own background, so the window itself gets
    // it.
    if (!target)
        target = top;
    const QPointF local(target->mapFrom(top, inTop)), global(top->mapToGlobal(inTop));
    // Qt expects a press before a double-click event, so DoubleClickRow sends a plain click first.
    QMouseEvent press(twice ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, global,
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// " screen=WxH+X+Y": where a rectangle of a shown widget lies on the screen, for
// tests that click there through the X server; nothing when not shown.
std::string ScreenPlace(QWidget *w, const QRect &r)
{
    // Empty for a hidden widget, an empty rectangle, or one wholly outside the widget, such as a
    // tree row scrolled out of view.
    if (!w || !w->isVisible() || r.isEmpty() || !w->rect().intersects(r))
        return {};
    // Example: a 80x24 rectangle at (10,5) in a widget whose origin is at (100,200) on the screen
    // gives " screen=80x24+110+205".
    const QPoint at = w->mapToGlobal(r.topLeft());
    return " screen=" + std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(at.x()) +
           "+" + std::to_string(at.y());
}

// The row of a tree that shows the model's item index.
QTreeWidgetItem *TreeRow(QTreeWidget *tree, int index)
{
    // A linear walk over every item, collapsed children included, matching the index stored in
    // column 0 under kIndexRole.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, kIndexRole).toInt() == index)
            return *it;
    return nullptr;
}

// Where a widget takes keys: a scroll area's viewport holds no focus, the
// area does; a spin box passes them to its line edit itself.
QWidget *KeyTarget(QWidget *w)
{
    return w->focusProxy() ? w->focusProxy() : w;
}

}  // namespace

// Owns the script's lines, its thread and the mutex and condition variable both threads wait on.
class Script::Impl {
public:
    Impl(const std::string &path, QtView *view, std::function<std::string()> state)
        : view_(view), state_(std::move(state))
    {
        // An unopenable file leaves no lines; the stream then never reaches eof, which is what the
        // message below tests.
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines_.push_back(line);
        if (!in.eof())
            std::fprintf(stderr, "veltrano: cannot read the script %s\n", path.c_str());
        // Started last, so Run sees every line already read.
        thread_ = std::thread([this] { Run(); });
    }

    // stopped_ is set under the mutex so a waiter testing its predicate cannot miss it; notify_all
    // wakes Pause, PollFor and OnLoop, and join waits for Run to return.
    ~Impl()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    // One posted function, shared by the script thread (OnLoop) and the loop thread (RunCall).
    struct Call {
        Impl *script;
        std::function<void()> fn;
        bool running = false; // under AbandonedLock()
        bool done = false;    // under the script's mutex_
    };

    // Calls the script stopped waiting for before the loop took them: the
    // loop may still hand them over after the script and the frames their
    // functions point into are gone, so they are kept here, reachable, and
    // the loop then only frees them.
    static std::mutex &AbandonedLock()
    {
        static std::mutex m;
        return m;
    }
    static std::set<Call *> &Abandoned()
    {
        static auto *calls = new std::set<Call *>; // outlives every static destructor
        return *calls;
    }

    // The callback the loop runs. Under AbandonedLock either OnLoop has already parked the call,
    // and it is freed without running fn because fn may capture a frame that is gone, or running
    // is set and OnLoop will wait for it. Only one side can win.
    static void RunCall(void *data)
    {
        auto *call = static_cast<Call *>(data);
        {
            std::lock_guard abandoned(AbandonedLock());
            if (Abandoned().erase(call) != 0) {
                delete call;
                return;
            }
            call->running = true;
        }
        call->fn();
        // script is still alive here: OnLoop, having seen running, waits for done before it
        // returns, and the destructor joins that thread.
        std::lock_guard lock(call->script->mutex_);
        call->done = true;
        call->script->cv_.notify_all();
    }

    // Runs fn on the loop thread after everything queued before it.
    // False when the program ended first.
    bool OnLoop(std::function<void()> fn)
    {
        // Freed by OnLoop once done, or by RunCall when abandoned.
        auto *call = new Call{this, std::move(fn)};
        PostDeferredCall(RunCall, call);
        std::unique_lock lock(mutex_);
        // Ends when the loop has run the call or the script is being destroyed.
        cv_.wait(lock, [&] { return call->done || stopped_; });
        if (!call->done) {
            // mutex_ is held and AbandonedLock taken inside it; RunCall never holds both at once,
            // so the two cannot deadlock.
            std::lock_guard abandoned(AbandonedLock());
            if (!call->running) {
                Abandoned().insert(call);
                return false;
            }
        }
        // Its function is under way and may use this frame's caller: let it end.
        cv_.wait(lock, [&] { return call->done; });
        lock.unlock();
        delete call;
        return true;
    }

    // Waits on the script thread; false when the program ended first.
    bool Pause(int ms)
    {
        // wait_for returns the predicate, true only on stop, so true from Pause means the full
        // time passed.
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_; });
    }

    // The first panel, in Panels() order, that has no parent, has a menu bar and is visible; 0
    // when none is yet.
    static int MainPanel()
    {
        int visible = 0;
        for (int p : Panels()) {
            int parent = -1, menuBar = GetPanelMenuBar(p);
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            if (parent == 0 && menuBar > 0 && GetPanelAttribute(p, ATTR_VISIBLE, &visible) >= 0 &&
                visible)
                return p;
        }
        return 0;
    }

    // The shown window of that title, the latest made first; else the shown
    // tab page of that title.
    int ShownPanel(const std::string &title) const
    {
        // First pass looks at windows only, second at embedded pages, each from the back of
        // Panels().
        const std::vector<int> all = Panels();
        for (bool windows : {true, false}) {
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                char text[256] = "";
                GetPanelAttribute(*it, ATTR_TITLE, text, sizeof text);
                const QWidget *w = view_->PanelWidget(*it);
                if (title == text && w && w->isWindow() == windows && w->isVisible())
                    return *it;
            }
        }
        return 0;
    }

    void Run()
    {
        // 3000 tries 10 ms apart: about 30 s for the main window to appear.
        for (int i = 0; i < 3000 && !(main_ = MainPanel()); ++i)
            if (!Pause(10))
                return;
        if (!main_) {
            std::fprintf(stderr, "veltrano: script: no main window\n");
            return;
        }
        current_ = main_;
        // Each line first makes an empty round trip through the loop, so events the previous
        // command posted are handled before the next one.
        for (const std::string &line : lines_) {
            // twice: what the previous command posted is handled in between
            if (!OnLoop([] {}))
                return;
            bool going = true;
            // The waiting commands stay on this thread so the loop keeps running meanwhile.
            // Capturing line by reference is fine since OnLoop blocks until Execute returns. "in "
            // with nothing after it returns to the main panel, as "in" does.
            if (line.rfind("wait-for ", 0) == 0)
                going = WaitFor(line.substr(9));
            else if (line.rfind("pause ", 0) == 0)
                going = Pause(std::atoi(line.c_str() + 6));
            else if (line == "in" || line.rfind("in ", 0) == 0)
                going = EnterPanel(line.size() > 3 ? line.substr(3) : std::string());
            else
                going = OnLoop([&] { Execute(line); });
            if (!going)
                return;
        }
    }

    // Polls on the loop until found() holds, up to 60 s (times the tests'
    // VELTRANO_TEST_TIME_SCALE, set where a sanitizer slows the program and
    // the steps a test takes before it types what is waited for). False when
    // the program ended first; a time-out is reported and the script goes on.
    bool PollFor(const std::function<bool()> &found, const std::string &what)
    {
        const char *scaleText = std::getenv("VELTRANO_TEST_TIME_SCALE");
        // A non-number makes atoi give 0, and max raises it to 1; a scale of 3 allows 180 s.
        const int scale = std::max(1, scaleText ? std::atoi(scaleText) : 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60 * scale);
        for (;;) {
            bool yes = false;
            if (!OnLoop([&] { yes = found(); }))
                return false;
            if (yes)
                return true;
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "veltrano: script: timed out: %s\n", what.c_str());
                // True, so a time-out only logs and the script carries on with the next line.
                return true;
            }
            if (!Pause(50))
                return false;
        }
    }

    bool WaitFor(const std::string &text)
    {
        // Builds the whole dump each poll and looks for the text anywhere in it.
        return PollFor([&] { return DumpText().find(text) != std::string::npos; }, "wait-for " + text);
    }

    bool EnterPanel(const std::string &title)
    {
        if (title.empty()) {
            current_ = main_;
            return true;
        }
        return PollFor(
            [&] {
                // Applied first so a panel the model has just shown already has its widget.
                // current_ is written here, on the loop thread.
                view_->ApplyChanges();
                const int p = ShownPanel(title);
                if (p)
                    current_ = p;
                return p != 0;
            },
            "in " + title);
    }

    void Execute(const std::string &line)
    {
        // The first word is the command and the rest, spaces included, is the argument: "type 4
        // hello world" gives "type" and "4 hello world".
        std::istringstream in(line);
        std::string command, argument;
        in >> command;
        std::getline(in >> std::ws, argument);
        if (command == "dump") {
            Dump(argument);
        } else if (command == "menu") {
            ChooseMenu(argument);
        } else if (command == "key") {
            // Posted to the current panel with control 0, as a panel-level keystroke.
            PostKeystroke(current_, 0, KeyCode(argument));
        } else if (command == "type") {
            Type(argument);
        } else if (command == "click") {
            Click(std::atoi(argument.c_str()));
        } else if (command == "dblclick") {
            DoubleClickRow(argument);
        } else if (command == "tab") {
            ChooseTab(argument);
        } else if (command == "close") {
            // Closes the main panel whatever panel is current.
            PostPanelClose(main_);
        } else if (command == "answer") {
            // Answers the first open popup as accepted, with the argument as its text.
            const std::vector<PopupRequest> open = OpenPopups();
            if (open.empty())
                std::fprintf(stderr, "veltrano: script: no popup to answer\n");
            else
                AnswerPopup(open.front().id, PopupAnswer{true, argument, 0});
        } else if (command == "button") {
            PressButton(argument);
        } else if (command == "toolbar") {
            ClickToolbar(argument);
        } else if (command == "screenshot") {
            // Applied first so the image shows the latest model state.
            view_->ApplyChanges();
            if (!view_->SavePanelImage(current_, argument))
                std::fprintf(stderr, "veltrano: script: no screenshot %s\n", argument.c_str());
        } else {
            std::fprintf(stderr, "veltrano: script: unknown command %s\n", line.c_str());
        }
    }

    // Applies pending changes first so a control made since the last apply has its widget; null is
    // logged and callers then do nothing.
    QWidget *Widget(int control)
    {
        view_->ApplyChanges();
        QWidget *w = view_->CtrlWidget(current_, control);
        if (!w)
            std::fprintf(stderr, "veltrano: script: no widget for control %d\n", control);
        return w;
    }

    // The argument is a control number, then the text. Two-character escapes: "\n" sends Return
    // and "\a" sends Ctrl+A. Any other character goes as the key of its upper case with itself as
    // text: "3 ab\n" sends A, B, then Return. A backslash before any other character is typed as
    // itself.
    void Type(const std::string &argument)
    {
        std::istringstream in(argument);
        int control = 0;
        in >> control;
        std::string text;
        std::getline(in >> std::ws, text);
        QWidget *w = Widget(control);
        if (!w)
            return;
        // Focus is set on the widget that really takes keys, since some handlers check it.
        w = KeyTarget(w);
        w->setFocus();
        const QString typed = QString::fromUtf8(text);
        for (qsizetype i = 0; i < typed.size(); ++i) {
            const QChar ch = typed[i];
            if (ch == '\\' && i + 1 < typed.size() && typed[i + 1] == 'n') {
                SendKey(w, Qt::Key_Return, Qt::NoModifier, "\r");
                ++i;
            } else if (ch == '\\' && i + 1 < typed.size() && typed[i + 1] == 'a') {
                SendKey(w, Qt::Key_A, Qt::ControlModifier);
                ++i;
            } else {
                SendKey(w, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
            }
        }
    }

    // At the centre, through SendClick's hit test, so a covered control is not reached.
    void Click(int control)
    {
        if (QWidget *w = Widget(control))
            SendClick(w, w->rect().center());
    }

    // A tree row named by the start of its label.
    void DoubleClickRow(const std::string &argument)
    {
        // The first row whose first column starts with the label; an empty label matches the first
        // row.
        std::istringstream in(argument);
        int control = 0;
        in >> control;
        std::string label;
        std::getline(in >> std::ws, label);
        auto *tree = qobject_cast<QTreeWidget *>(Widget(control));
        if (!tree)
            return;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if (!(*it)->text(0).startsWith(QString::fromUtf8(label)))
                continue;
            // Scrolled into view first, so visualItemRect lies inside the viewport.
            tree->scrollToItem(*it);
            const QPoint at = tree->visualItemRect(*it).center();
            SendClick(tree->viewport(), at);
            SendClick(tree->viewport(), at, true);
            return;
        }
        std::fprintf(stderr, "veltrano: script: no row %s\n", label.c_str());
    }

    // Only the first tab widget of the current panel with an exactly matching tab text is clicked.
    void ChooseTab(const std::string &label)
    {
        view_->ApplyChanges();
        for (int c : PanelControls(current_)) {
            auto *tab = qobject_cast<QTabWidget *>(view_->CtrlWidget(current_, c));
            if (!tab)
                continue;
            QTabBar *bar = tab->tabBar();
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabText(i) == QString::fromStdString(label)) {
                    SendClick(bar, bar->tabRect(i).center());
                    return;
                }
            }
        }
        std::fprintf(stderr, "veltrano: script: no tab %s\n", label.c_str());
    }

    // Always the main panel's menu bar, whatever panel is current.
    void ChooseMenu(const std::string &path)
    {
        const int bar = GetPanelMenuBar(main_);
        const std::vector<MenuEntry> menus = MenuBarMenus(bar);   // outlives the look-up
        const MenuEntry *entry = FindEntry(menus, path);
        // Only leaf items, with no children and no submenu id, can be chosen.
        if (entry && entry->entries.empty() && entry->submenuId == 0)
            PostMenuChoice(bar, entry->id, main_);
        else
            std::fprintf(stderr, "veltrano: script: no menu item %s\n", path.c_str());
    }

    void PressButton(const std::string &label)
    {
        // Exact match on the stored label text, without Plain applied; the commit is posted to the
        // model rather than clicked on the widget.
        for (int c : PanelControls(current_)) {
            char text[256] = "";
            if (CtrlKind(current_, c) == CTRL_COMMAND_BUTTON &&
                GetCtrlAttribute(current_, c, ATTR_LABEL_TEXT, text, sizeof text) >= 0 && label == text) {
                PostCommit(current_, c);
                return;
            }
        }
        std::fprintf(stderr, "veltrano: script: no button %s\n", label.c_str());
    }

    // The item's commit, as a click on it.
    void ClickToolbar(const std::string &description)
    {
        // Toolbar items live on panels whose parent is the main panel; the first exact description
        // match wins.
        for (int p : Panels()) {
            int parent = 0;
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            if (parent != main_)
                continue;
            for (int c : PanelControls(p)) {
                char text[256] = "";
                if (IsToolbarKind(CtrlKind(p, c)) &&
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_DESCRIPTION, text, sizeof text) >= 0 &&
                    description == text) {
                    PostCommit(p, c);
                    return;
                }
            }
        }
        std::fprintf(stderr, "veltrano: script: no toolbar item %s\n", description.c_str());
    }

    void Dump(const std::string &path)
    {
        const std::string text = DumpText();
        // Written beside the target, then renamed onto it, so a reader polling the path never sees
        // a half-written file. Write and rename failures are not reported.
        const std::string temporary = path + ".part";
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << text;
        }
        std::rename(temporary.c_str(), path.c_str());
    }

    // One line per panel, per control, per tab, per item and per menu entry, then the state hook's
    // text, open popups and progress dialogs. Attributes whose read fails print as zero or empty.
    std::string DumpText()
    {
        std::ostringstream out;
        for (int p : Panels()) {
            int parent = 0, visible = 0, top = 0, left = 0, width = 0, height = 0;
            char title[256] = "";
            GetPanelAttribute(p, ATTR_PANEL_PARENT, &parent);
            GetPanelAttribute(p, ATTR_VISIBLE, &visible);
            GetPanelAttribute(p, ATTR_TOP, &top);
            GetPanelAttribute(p, ATTR_LEFT, &left);
            GetPanelAttribute(p, ATTR_WIDTH, &width);
            GetPanelAttribute(p, ATTR_HEIGHT, &height);
            GetPanelAttribute(p, ATTR_TITLE, title, sizeof title);
            const int bar = GetPanelMenuBar(p);
            out << "panel " << p << " " << Quoted(title) << " parent=" << parent
                << " visible=" << visible << " top=" << top << " left=" << left << " width=" << width
                << " height=" << height << " menubar=" << bar << "\n";
            for (int c : PanelControls(p)) {
                const int kind = CtrlKind(p, c);
                char label[256] = "";
                GetCtrlAttribute(p, c, ATTR_LABEL_TEXT, label, sizeof label);
                int at[4] = {};
                GetCtrlAttribute(p, c, ATTR_TOP, &at[0]);
                GetCtrlAttribute(p, c, ATTR_LEFT, &at[1]);
                GetCtrlAttribute(p, c, ATTR_WIDTH, &at[2]);
                GetCtrlAttribute(p, c, ATTR_HEIGHT, &at[3]);
                out << "  control " << c << " kind=" << kind << " label=" << Quoted(label);
                if (kind == CTRL_NUMERIC || kind == CTRL_CHECK_BOX || kind == CTRL_TOGGLE_BUTTON) {
                    double value = 0;
                    GetCtrlVal(p, c, &value);
                    out << " value=" << value;
                } else if (kind == CTRL_STRING || kind == CTRL_TEXT_BOX || kind == CTRL_TEXT_MSG) {
                    out << " value=" << Quoted(CtrlText(p, c));
                } else if (kind == CTRL_TAB) {
                    int count = 0, active = 0;
                    EasyTab_GetAttribute(p, c, ATTR_EASY_TAB_NUM_PANELS, &count);
                    EasyTab_GetAttribute(p, c, ATTR_EASY_TAB_ACTIVE_PANEL, &active);
                    out << " pages=" << count << " active=" << active;
                } else if (IsToolbarKind(kind)) {
                    char description[256] = "", text[256] = "", image[256] = "";
                    int shown = 0, dimmed = 0;
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_DESCRIPTION, description, sizeof description);
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_TEXT, text, sizeof text);
                    GetCtrlAttribute(p, c, TOOLBAR_ATTR_IMAGE_NAME, image, sizeof image);
                    GetCtrlAttribute(p, c, ATTR_VISIBLE, &shown);
                    GetCtrlAttribute(p, c, ATTR_DIMMED, &dimmed);
                    out << " toolbar description=" << Quoted(description) << " text=" << Quoted(text)
                        << " image=" << Quoted(image) << " shown=" << shown << " dimmed=" << dimmed;
                }
                // Order is top, left, width, height, as read above.
                out << " at=" << at[0] << "," << at[1] << "," << at[2] << "," << at[3];
                QWidget *widget = view_->CtrlWidget(p, c);
                out << ScreenPlace(widget, widget ? widget->rect() : QRect()) << "\n";
                if (auto *tab = qobject_cast<QTabWidget *>(widget))
                    for (int i = 0; i < tab->count(); ++i)
                        out << "    tab " << Quoted(tab->tabText(i).toStdString())
                            << ScreenPlace(tab->tabBar(), tab->tabBar()->tabRect(i)) << "\n";
                auto *tree = qobject_cast<QTreeWidget *>(widget);
                // Read for every control; kinds without items print none.
                const ItemsSnapshot items = Items(p, c);
                for (size_t i = 0; i < items.items.size(); ++i) {
                    const ItemSnapshot &item = items.items[i];
                    out << "    item level=" << item.level << " image=" << item.collapsedImage
                        << " checked=" << item.checked << " " << Quoted(item.label);
                    for (const CellSnapshot &cell : item.cells)
                        out << " | " << Quoted(cell.text);
                    // Item index i is the row's kIndexRole value, so model items and tree rows
                    // line up even when rows are nested.
                    if (QTreeWidgetItem *row = tree ? TreeRow(tree, static_cast<int>(i)) : nullptr)
                        out << ScreenPlace(tree->viewport(), tree->visualItemRect(row));
                    out << "\n";
                }
            }
            if (bar > 0)
                for (const MenuEntry &menu : MenuBarMenus(bar))
                    DumpMenu(out, menu, 1);
        }
        // The program's own state line, when a hook was given.
        if (state_)
            out << state_() << "\n";
        for (const PopupRequest &popup : OpenPopups())
            out << "popup " << Quoted(popup.title) << " " << Quoted(popup.message) << "\n";
        for (const ProgressSnapshot &dialog : ProgressDialogs())
            out << "progress " << Quoted(dialog.title) << " label=" << Quoted(dialog.label)
                << " percent=" << dialog.percent << "\n";
        return out.str();
    }

    QtView *view_;
    std::function<std::string()> state_;
    std::vector<std::string> lines_;
    int main_ = 0;      // script thread: set once before the first command
    int current_ = 0;   // loop thread after that
    std::mutex mutex_;
    std::condition_variable cv_;
    // Read and written only under mutex_.
    bool stopped_ = false;
    std::thread thread_;
};

// The script thread starts inside Impl's constructor; the default destructor destroys impl_, which
// stops and joins it.
Script::Script(const std::string &path, QtView *view, std::function<std::string()> state)
    : impl_(std::make_unique<Impl>(path, view, std::move(state)))
{
}

Script::~Script() = default;

}  // namespace ui::qt
