#pragma once
// Inside of the user-interface model: the records behind the handles, the
// one lock, and the notification plumbing. Only src/platform/ui uses this.

#include "platform/ui/uimodel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

namespace ui::detail {

using Value = std::variant<int, double, std::string>;
using Clock = std::chrono::steady_clock;

struct Cell {
    std::string text;
    int textColour = -1;
    int backColour = -1;
};

// Tree and list items are kept flat in display order; a tree's structure is
// the level of each item (a parent is the nearest earlier item one level up).
struct Item {
    std::string label;
    int level = 0;
    Value value = 0;
    std::string tag;
    bool bold = false;
    bool collapsed = false;
    bool checked = false;
    int collapsedImage = -1;
    int expandedImage = -1;
    std::string toolTip;
    std::vector<Cell> cells;   // column 1.. (index column - 1)
    std::map<int, Value> extra;
};

struct Column {
    std::string header;
    int width = 80;
    bool visible = true;
    int textColour = -1;
    std::map<int, Value> extra;
};

struct Control {
    int id = 0;
    int kind = 0;
    std::map<int, Value> attrs;
    Value value = 0;
    std::vector<Item> items;
    std::vector<Column> columns;   // trees: column 0 always present
    int index = -1;                // selected (list, ring) / active (tree) item
    unsigned structure = 0;        // bumped whenever items are added, removed or moved
    CtrlCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    // numeric typing in progress; after Ctrl+A the whole field is selected
    // and the next key typed replaces it
    std::string editBuffer;
    bool typingSelected = false;
    // timer control
    std::optional<Clock::time_point> nextTick;
    // tab control
    std::vector<int> pages;
    int activePage = -1;
    // password control: kept in one buffer of room enough for the longest
    // secret, wiped before it takes another (see WipeString)
    std::string secret;
    // built-in context menu: (item, attribute) -> value
    std::map<std::pair<int, int>, int> menuAttrs;
    // toolbar item
    int toolbar = 0;
    int callbackType = 0;
    int menuItem = 0;
};

struct Panel {
    int handle = 0;
    int parent = 0;
    std::map<int, Value> attrs;
    std::map<int, Control> controls;
    std::vector<int> order;
    PanelCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    int menuBar = 0;
    int activeCtrl = 0;
    unsigned activeCtrlChosen = 0;   // focus version of the last choice of activeCtrl
    int toolbar = 0;   // the toolbar this panel is the strip of
};

enum class MenuNodeKind { Menu, Submenu, Item, Separator };

struct MenuNode {
    int id = 0;
    MenuNodeKind kind = MenuNodeKind::Item;
    int parent = 0;              // menu or submenu holding it (0 for a bar's menus)
    std::string name;
    bool dimmed = false;
    bool checked = false;
    int shortcutKey = 0;
    MenuCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    int submenu = 0;             // item: its submenu's id
    std::vector<int> entries;    // menu / submenu
};

struct MenuBar {
    int handle = 0;
    int panel = 0;
    std::map<int, MenuNode> nodes;
    std::vector<int> menus;
    int nextId = 1;
};

struct Toolbar {
    int handle = 0;
    int panel = 0;        // owner panel
    int strip = 0;        // child panel holding the items
    int menuBar = 0;
    std::vector<int> items;   // control ids on the strip, in order
    int itemSize = 24;
    int backColour = 0xC0C0C0;
};

struct Progress {
    int handle = 0;
    std::string title, label, cancelText;
    int percent = 0;
    bool modal = false;
    bool cancelled = false;
};

struct PendingPopup {
    PopupRequest request;
    bool answered = false;
    PopupAnswer answer;
};

struct ChangeHash {
    std::size_t operator()(const Change &c) const
    {
        std::size_t h = static_cast<std::size_t>(c.kind);
        for (int v : {c.panel, c.control, c.item, c.attribute, c.menuBar})
            h = h * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v));
        return h;
    }
};

struct Subscriber {
    std::function<void()> wake;
    std::vector<Change> queue;
    // The changes in queue, so that coalescing does not search it: a fill
    // that runs while the view is busy queues a change per row.
    std::unordered_set<Change, ChangeHash> queued;
};

// The screen assumed until a view reports the real one.
constexpr int kDefaultScreenHeight = 1080;
constexpr int kDefaultScreenWidth = 1920;

struct Model {
    std::mutex mutex;
    std::condition_variable cv;   // input queued, quit asked, popup answered

    std::map<int, Panel> panels;
    std::vector<int> panelOrder;
    std::string clipboard;
    int nextPanel = 1;
    int activePanel = 0;
    // Each choice of the active panel or a panel's active control by the
    // program or the user counts up; a focus the view derived from what it
    // saw at an earlier count gives way to a choice made since.
    unsigned focusVersion = 0;
    unsigned activePanelChosen = 0;

    std::map<int, MenuBar> menuBars;
    int nextMenuBar = 1;

    std::map<int, Toolbar> toolbars;
    int nextToolbar = 1;

    std::map<int, std::string> bitmaps;
    int nextBitmap = 1;

    std::map<int, Progress> progress;
    int nextProgress = 1;

    std::map<int, std::shared_ptr<PendingPopup>> popups;
    int nextPopup = 1;
    std::shared_ptr<PopupResponder> responder;

    std::vector<std::string> dirHistory;

    int screenHeight = kDefaultScreenHeight;
    int screenWidth = kDefaultScreenWidth;
    int waitCursor = 0;
    std::map<std::string, MetaFont> metaFonts;

    std::deque<std::function<void()>> events;
    std::deque<std::pair<int, int>> userEvents;   // commits without a callback

    std::map<int, Subscriber> subscribers;
    int nextSubscriber = 1;

    LoopHooks hooks;
    std::optional<std::thread::id> loopThread;
    bool quitRequested = false;
    int quitCode = 0;
    bool ending = false;   // the program's end was asked: no popup waits any more
    bool wakeFlag = false;
};

Model &M();

// One hold of the model lock. Wakes of subscribers collected while it is
// held run after the lock is released.
class Txn {
public:
    Txn() : lock_(M().mutex) {}
    ~Txn();
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;
    void Notify(const Change &change);
    void Unlock();
    std::unique_lock<std::mutex> &Lock() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
    std::vector<std::function<void()>> wakes_;
};

// Look-ups under the lock; null when absent.
Panel *FindPanel(int panel);
Control *FindCtrl(int panel, int control);
MenuBar *FindMenuBar(int menuBar);

// Binds the loop thread when none is bound yet.
void ClaimLoopThreadIfUnset();
bool IsLoopThread();

// Queues work for the loop thread and wakes it.
void Post(std::function<void()> work);
void WakeLoop();

// Event delivery on the loop thread, without the lock held.
int DeliverCtrlEvent(int panel, int control, int event, int eventData1, int eventData2);
int DeliverPanelEvent(int panel, int event, int eventData1, int eventData2);
void DeliverMenuChoice(int menuBar, int itemId, int panel);
// Runs what is pending (events, due timers) once; true when something ran.
bool DispatchPending();
// Waits until input is queued or timeoutMs passes (-1: until woken).
void WaitForInput(int timeoutMs);

// Ends numeric typing in progress: the typed value counts as a user change.
void FlushEdit(int panel, int control);
// Makes a tab page the visible one; false when nothing changed.
bool SetActivePageLocked(Txn &txn, int panel, Control &tab, int pageIndex);

// Values and attributes.
int AsInt(const Value &v, int *out);
int AsDouble(const Value &v, double *out);
int CopyText(const std::string &text, char *out, int size);
bool IsListKind(int kind);
// Sets a control's value as the user or a program does (with notification).
int SetValueLocked(Txn &txn, int panel, Control &c, const Value &v);
std::string ValueText(const Control &c);
int SetCtrlIndexLocked(Txn &txn, int panel, Control &c, int index);

// Items
int SubtreeEnd(const std::vector<Item> &items, int index);   // one past the subtree
int ParentOf(const std::vector<Item> &items, int index);

// Popups
int OpenPopup(PopupRequest request, PopupAnswer *answer);   // false when no responder
// A tree's built-in context menu after a right click nobody swallowed; its
// shortcuts (true when the key was one).
void RunCtrlMenu(int panel, int control, int item);
bool CtrlMenuShortcut(int panel, int control, int key);
void ResetPopups(Txn &txn);

// Focus choices: seen is null for the program's or the user's own, else
// the focus version the view's choice was derived from.
int ChooseActivePanel(int panel, const unsigned *seen);
int ChooseActiveCtrl(int panel, int control, const unsigned *seen);

}  // namespace ui::detail
