#pragma once
// The view's side of the user-interface model: change notifications, reading
// whole trees and menus at once, posting user input, hooking the loop's wait
// into another toolkit, and the popup responder.

#include "platform/ui/userint.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// ---- change notifications --------------------------------------------------
enum class ChangeKind {
    PanelAdded,     // panel
    PanelRemoved,   // panel
    Panel,          // panel, attribute (title, visible, geometry, menu bar, active ...)
    CtrlAdded,      // panel, control
    CtrlRemoved,    // panel, control
    Ctrl,           // panel, control, attribute (ATTR_CTRL_VAL for value changes)
    Items,          // panel, control: items or columns added, removed, moved or sorted
    Item,           // panel, control, item: an item's attribute or cell
    MenuBar,        // menuBar (panel 0): menus, items, texts, checks, dims
    Progress,       // item = progress dialog handle (created, updated, discarded)
    Cursor,         // the busy cursor went on or off (GetWaitCursor)
    Clipboard,      // ClipboardPutText was called (ClipboardText)
};

struct Change {
    ChangeKind kind;
    int panel = 0;
    int control = 0;
    int item = -1;
    int attribute = 0;
    int menuBar = 0;
    bool operator==(const Change &) const = default;
};

// wake is called (from whatever thread changed the model, never under the
// model's lock) when the subscriber's queue goes from empty to non-empty; the
// view then drains on its own thread. Equal changes are coalesced.
int Subscribe(std::function<void()> wake);
void Unsubscribe(int subscription);
std::vector<Change> DrainChanges(int subscription);

// ---- reading the model -------------------------------------------------------
std::vector<int> Panels();                     // every panel handle, in creation order
std::vector<int> PanelControls(int panel);     // control ids, in creation order
int CtrlKind(int panel, int control);          // CTRL_*, or <0
std::string CtrlText(int panel, int control);  // text value (password: the mask only)

// The pages of a tab control, in order; empty when it is none.
std::vector<int> TabPages(int panel, int tabControl);
// The toolbar whose strip the panel is, 0 when it is none.
int StripToolbar(int panel);
// Control ids of a toolbar's strip in toolbar order.
std::vector<int> ToolbarItems(int toolbar);
// A numeric's typing in progress; empty when none.
std::string NumericTyping(int panel, int control);
// Whether Ctrl+A has selected the whole field, so that the next key replaces it.
bool NumericTypingSelected(int panel, int control);

// Splits a label's leading colour escape: text without it, colour or -1.
struct LabelParts {
    std::string text;
    int colour = -1;
};
LabelParts SplitColourEscape(const std::string &label);

struct CellSnapshot {
    std::string text;
    int textColour = -1;   // -1: the column's / default
    int backColour = -1;
};
struct ItemSnapshot {
    std::string label;     // as stored (with any colour escape)
    int level = 0;
    int parent = -1;
    bool hasIntValue = true;
    int value = 0;
    std::string textValue;
    std::string tag;
    bool bold = false;
    bool collapsed = false;
    bool checked = false;
    int collapsedImage = -1;
    int expandedImage = -1;
    std::string toolTip;
    std::vector<CellSnapshot> cells;   // index = column - 1 (column 0 is the label)
};
struct ColumnSnapshot {
    std::string header;
    int width = 0;
    bool visible = true;
    int textColour = -1;
};
struct ItemsSnapshot {
    std::vector<ItemSnapshot> items;
    std::vector<ColumnSnapshot> columns;   // trees: column 0 first; lists: empty
    int active = -1;
};
// Items of a tree, list or ring in display order. Empty on a bad address.
ItemsSnapshot Items(int panel, int control);

struct MenuEntry {
    int id = 0;
    std::string name;      // with "__"
    bool separator = false;
    bool dimmed = false;
    bool checked = false;
    int shortcutKey = 0;
    std::vector<MenuEntry> entries;   // a menu's or submenu's entries
    int submenuId = 0;
};
std::vector<MenuEntry> MenuBarMenus(int menuBar);   // the bar's menus with their entries
// The shown items of a tree's built-in context menu; empty when it is off.
std::vector<MenuEntry> CtrlMenu(int panel, int control);
std::string ClipboardText();

struct ProgressSnapshot {
    int handle = 0;
    std::string title, label, cancelText;
    int percent = 0;
    bool modal = false;
};
std::vector<ProgressSnapshot> ProgressDialogs();

// ---- the screen and fonts -----------------------------------------------------
// The view tells the model the screen's size (GetScreenSize reads it back).
void SetScreenSize(int height, int width);

struct MetaFont {
    std::string baseFont;
    int pointSize = 0;
    bool bold = false, italic = false, underline = false, strikeout = false;
};
// The font made by CreateMetaFont under that name; false when none.
bool FindMetaFont(const std::string &name, MetaFont *font);

// ---- posting user input --------------------------------------------------------
// Each is queued and acted on by the loop thread in order: the model first
// takes the input over (value, selection, focus), then calls the callbacks.
void PostCtrlEvent(int panel, int control, int event, int eventData1, int eventData2);
void PostCommit(int panel, int control);             // button press, Enter in a field
void PostValue(int panel, int control, int value);   // value change by the user, then commit
void PostValue(int panel, int control, double value);
void PostValue(int panel, int control, const std::string &text);
// Text typed into a string, text box or password field so far: taken over
// and announced as a value change, without a commit (Enter commits).
void PostTyping(int panel, int control, const std::string &text);
void PostSelectIndex(int panel, int control, int index);        // list/ring/tree selection
void PostCheckItem(int panel, int control, int index, bool checked);  // a list also gets a commit
void PostKeystroke(int panel, int control, int keyCode);        // control 0: the panel's active one
void PostClick(int panel, int control, int event, int item, int column);   // tree/list clicks
void PostItemExpanded(int panel, int control, int item, bool expanded);
void PostFocus(int panel, int control);   // the user's choice
// A focus the view chose itself from what the model held at focus version
// seen (FocusVersion): a choice the model took since keeps its place.
void PostShownFocus(int panel, int control, unsigned seen);
unsigned FocusVersion();
void PostMenuChoice(int menuBar, int itemId, int panel);
void PostPanelResize(int panel, int width, int height);
void PostPanelMove(int panel, int top, int left);    // the client area's new place
void PostPanelClose(int panel);
void PostTabChange(int panel, int tabControl, int pageIndex);
void PostProgressCancel(int dialog);

// ---- hooking the loop ----------------------------------------------------------
// The loop waits for input between passes. A toolkit installs its own wait
// (running its own events for at most timeoutMs, -1 = until woken) and wake
// (thread-safe: makes a running wait return soon). Null restores the default.
struct LoopHooks {
    std::function<void(int timeoutMs)> wait;
    std::function<void()> wake;
};
void SetLoopHooks(LoopHooks hooks);
bool OnLoopThread();
// Makes the calling thread the user-interface thread.
void BindLoopThread();

// ---- popups ----------------------------------------------------------------------
enum class PopupKind { Message, Confirm, Prompt, FileSelect, DirSelect, Menu, Print };

struct PopupRequest {
    int id = 0;
    PopupKind kind = PopupKind::Message;
    std::string title;
    std::string message;
    // Message: a failure the user must act on (the warning icon)
    bool warning = false;
    // Confirm: No is the default answer
    bool defaultNo = false;
    // Prompt
    int maxLength = 0;
    // FileSelect / DirSelect
    std::string startDirectory;
    std::string defaultName;
    std::string pattern;          // "*.ozr"; several separated by ';'
    int buttonType = VAL_OK_BUTTON;
    bool restrictDirectory = false;
    bool restrictExtension = false;
    bool allowCancel = true;
    bool allowMakeDirectory = false;
    // Menu: the menu bar's menu or submenu, or (menuBar 0) the entries given
    int menuBar = 0;
    int menuId = 0;
    int panel = 0;
    std::vector<MenuEntry> entries;
    // Print: opens the toolkit's print dialog for the job's printer over
    // parentWindow (a QWidget * in the Qt view, may be null) and calls done
    // once with the user's choice. The printing layer supplies it.
    std::function<void(void *parentWindow, std::function<void(bool accepted)> done)> openPrintDialog;
};

struct PopupAnswer {
    bool accepted = false;   // OK / Yes / a choice made
    std::string text;        // prompt text, chosen path
    int choice = 0;          // menu item id
};

// Shows popups. OnPopup is called on the thread that opened it, without the
// model lock; the responder answers then or later, from any thread, with
// AnswerPopup. Progress dialogs are model state (see ProgressDialogs);
// OnProgress is only told that one changed.
class PopupResponder {
public:
    virtual ~PopupResponder() = default;
    virtual void OnPopup(const PopupRequest &request) = 0;
    virtual void OnProgress(int /*dialog*/) {}
    // The popup was answered as cancelled by the program's end: close it.
    virtual void OnPopupWithdrawn(int /*id*/) {}
};
void SetPopupResponder(std::shared_ptr<PopupResponder> responder);   // null: none

// The print dialog of a print job (see PopupRequest::openPrintDialog). 1 when
// the user chose to print: outputFile then holds the file a responder named
// to print into (a scripted one answers with a PDF path), or is empty when
// the dialog set the printer up. 0 when cancelled or no responder is installed.
int PrintSetupPopup(const std::string &title,
                    std::function<void(void *, std::function<void(bool)>)> openPrintDialog,
                    std::string *outputFile);
void AnswerPopup(int id, const PopupAnswer &answer);
std::vector<PopupRequest> OpenPopups();
// The program ends: every open popup is answered as cancelled (the answer
// that changes nothing), every later one at once, and WaitsEnded() holds
// from now on, so that every other wait ends too. Any thread.
void EndAllWaits();
bool WaitsEnded();

// Answers from a queue and records every request. Without a queued answer a
// popup stays open until Answer is called.
class ScriptedResponder : public PopupResponder {
public:
    void Queue(const PopupAnswer &answer);
    void QueueYes() { Queue(PopupAnswer{true, {}, 0}); }
    void QueueNo() { Queue(PopupAnswer{false, {}, 0}); }
    void QueueText(const std::string &text) { Queue(PopupAnswer{true, text, 0}); }
    void QueueChoice(int itemId) { Queue(PopupAnswer{true, {}, itemId}); }
    void QueueCancel() { Queue(PopupAnswer{}); }

    std::vector<PopupRequest> Shown() const;     // every request so far, in order
    // Waits up to timeoutMs for a popup without an answer; its id or 0.
    int WaitForOpen(int timeoutMs);
    void Answer(int id, const PopupAnswer &answer) { AnswerPopup(id, answer); }

    void OnPopup(const PopupRequest &request) override;

private:
    struct State;
    std::shared_ptr<State> state_ = MakeState();
    static std::shared_ptr<State> MakeState();
};

// Drops every panel, menu bar, toolbar, popup, queued event, subscription and
// responder; the calling thread becomes the user-interface thread. For tests.
void ResetModel();

}  // namespace ui
