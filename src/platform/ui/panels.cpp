// Panels, controls, their attributes and values, and the notification queue.
#include "platform/ui/model_internal.h"
#include "platform/util/wipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ui::detail {

// The model is one function-local static, built on first use and shared by every thread. All
// access to it is meant to go through a Txn holding its mutex.
Model &M()
{
    static Model model;
    return model;
}

Txn::~Txn()
{
    Unlock();
}

// The lock is released before any wake runs. A wake that takes the model lock itself would
// otherwise deadlock on the non-recursive std::mutex.
void Txn::Unlock()
{
    if (lock_.owns_lock())
        lock_.unlock();
    // Moving the wakes out and clearing the member makes a second call run nothing. That second
    // call comes from the destructor after an explicit Unlock, where owns_lock is already false.
    auto wakes = std::move(wakes_);
    wakes_.clear();
    for (auto &w : wakes)
        if (w)
            w();
}

// Changes are coalesced per subscriber: a change already in its queued set and not yet drained is
// skipped. A wake is collected only when the queue turns from empty to non-empty. For example,
// three SetCtrlVal calls on one control before the view drains leave one ATTR_CTRL_VAL change and
// one wake.
void Txn::Notify(const Change &change)
{
    for (auto &[id, sub] : M().subscribers) {
        if (!sub.queued.insert(change).second)
            continue;
        bool wasEmpty = sub.queue.empty();
        sub.queue.push_back(change);
        if (wasEmpty)
            wakes_.push_back(sub.wake);
    }
}

// The pointer is into a std::map node, so it stays valid until that panel is erased. Call it only
// while a Txn holds the lock.
Panel *FindPanel(int panel)
{
    auto it = M().panels.find(panel);
    return it == M().panels.end() ? nullptr : &it->second;
}

Control *FindCtrl(int panel, int control)
{
    Panel *p = FindPanel(panel);
    if (!p)
        return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

MenuBar *FindMenuBar(int menuBar)
{
    auto it = M().menuBars.find(menuBar);
    return it == M().menuBars.end() ? nullptr : &it->second;
}

// Doubles are rounded to the nearest int, halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
// A string gives UIE_BadValue and leaves *out untouched, and callers rely on that to keep their
// default.
int AsInt(const Value &v, int *out)
{
    if (auto i = std::get_if<int>(&v)) {
        *out = *i;
        return 0;
    }
    if (auto d = std::get_if<double>(&v)) {
        *out = static_cast<int>(std::lround(*d));
        return 0;
    }
    return UIE_BadValue;
}

int AsDouble(const Value &v, double *out)
{
    if (auto i = std::get_if<int>(&v)) {
        *out = *i;
        return 0;
    }
    if (auto d = std::get_if<double>(&v)) {
        *out = *d;
        return 0;
    }
    return UIE_BadValue;
}

// At most size-1 bytes are copied, and the result is always terminated when size is positive. For
// example, "hello" with size 4 writes "hel" and returns UIE_BufferTooSmall; with size 6 it writes
// all five bytes and returns 0.
int CopyText(const std::string &text, char *out, int size)
{
    if (!out || size <= 0)
        return UIE_BufferTooSmall;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n < text.size() ? UIE_BufferTooSmall : 0;
}

bool IsListKind(int kind)
{
    return kind == CTRL_LIST || kind == CTRL_RING || kind == CTRL_TREE;
}

static bool IsTextKind(int kind)
{
    return kind == CTRL_STRING || kind == CTRL_TEXT_BOX || kind == CTRL_TEXT_MSG ||
           kind == CTRL_PASSWORD;
}

std::string ValueText(const Control &c)
{
    if (auto s = std::get_if<std::string>(&c.value))
        return *s;
    return {};
}

// An unset or string-valued attribute leaves d at the default, because AsDouble does not write on
// failure.
static double AttrDouble(const Control &c, int attr, double dflt)
{
    auto it = c.attrs.find(attr);
    double d = dflt;
    if (it != c.attrs.end())
        AsDouble(it->second, &d);
    return d;
}

static int AttrInt(const std::map<int, Value> &attrs, int attr, int dflt)
{
    auto it = attrs.find(attr);
    int v = dflt;
    if (it != attrs.end())
        AsInt(it->second, &v);
    return v;
}

// Keeps a numeric's value within its range and of its data type.
static Value NormaliseNumeric(const Control &c, double d)
{
    // The minimum is applied first, then the maximum, so if the minimum exceeds the maximum the
    // maximum wins. With min 0 and max 10 under the default integer type, 12.6 becomes 10 and 3.5
    // becomes int 4. The value stays a double only when ATTR_DATA_TYPE is VAL_DOUBLE.
    if (c.attrs.count(ATTR_MIN_VALUE))
        d = std::max(d, AttrDouble(c, ATTR_MIN_VALUE, d));
    if (c.attrs.count(ATTR_MAX_VALUE))
        d = std::min(d, AttrDouble(c, ATTR_MAX_VALUE, d));
    if (AttrInt(c.attrs, ATTR_DATA_TYPE, VAL_INTEGER) == VAL_DOUBLE)
        return d;
    return static_cast<int>(std::lround(d));
}

// An exact variant match is tried first, then a numeric comparison, so double 2.0 finds an item
// valued int 2. Strings match only exactly. With duplicate values the first item wins, and no
// match gives -1.
static int IndexOfValue(const Control &c, const Value &v)
{
    for (size_t i = 0; i < c.items.size(); ++i) {
        const Value &iv = c.items[i].value;
        if (iv == v)
            return static_cast<int>(i);
        double a, b;
        if (AsDouble(iv, &a) == 0 && AsDouble(v, &b) == 0 && a == b)
            return static_cast<int>(i);
    }
    return -1;
}

// A value whose type does not fit the kind returns UIE_BadValue with nothing changed. Otherwise a
// change is notified only when the stored state differs, except at the end of numeric typing.
int SetValueLocked(Txn &txn, int panel, Control &c, const Value &v)
{
    Value next;
    switch (c.kind) {
    case CTRL_NUMERIC: {
        double d;
        if (AsDouble(v, &d))
            return UIE_BadValue;
        next = NormaliseNumeric(c, d);
        // While typing is pending the view shows the edit buffer rather than the value. Ending it
        // must therefore notify even when the normalised value equals the old one.
        if (!c.editBuffer.empty() || c.typingSelected) {
            // typing ends: the field shows the value again, even an equal one
            c.editBuffer.clear();
            c.typingSelected = false;
            txn.Notify({ChangeKind::Ctrl, panel, c.id, -1, ATTR_CTRL_VAL});
        }
        break;
    }
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX: {
        int i;
        if (AsInt(v, &i))
            return UIE_BadValue;
        next = i ? 1 : 0;
        break;
    }
    case CTRL_STRING:
    case CTRL_TEXT_BOX:
    case CTRL_TEXT_MSG:
        if (!std::holds_alternative<std::string>(v))
            return UIE_BadValue;
        next = v;
        break;
    case CTRL_PASSWORD:
        if (!std::holds_alternative<std::string>(v))
            return UIE_BadValue;
        // Passwords never use c.value. Setting the same secret again skips both the wipe and the
        // notification, and the early return keeps the generic comparison below from running.
        if (c.secret != std::get<std::string>(v)) {
            // in place: the old secret leaves no copy behind
            WipeString(c.secret);
            c.secret.append(std::get<std::string>(v));
            txn.Notify({ChangeKind::Ctrl, panel, c.id, -1, ATTR_CTRL_VAL});
        }
        return 0;
    // For lists, rings and trees the value picks the first item holding it. The change is reported
    // as ATTR_CTRL_INDEX, and a value that no item holds leaves the selection as it was.
    case CTRL_RING:
    case CTRL_LIST:
    case CTRL_TREE: {
        int idx = IndexOfValue(c, v);
        if (idx < 0)
            return UIE_BadValue;
        if (idx != c.index) {
            c.index = idx;
            txn.Notify({ChangeKind::Ctrl, panel, c.id, -1, ATTR_CTRL_INDEX});
        }
        return 0;
    }
    // Kinds without a rule store the given variant as it is, whatever its type.
    default:
        next = v;
        break;
    }
    // The comparison is of variants, so int 1 and double 1.0 count as different and a change of
    // type alone is notified.
    if (next != c.value) {
        c.value = std::move(next);
        txn.Notify({ChangeKind::Ctrl, panel, c.id, -1, ATTR_CTRL_VAL});
    }
    return 0;
}

// List kinds report the selected item's value. No selection (-1) or an index past the items gives
// UIE_BadIndex. Passwords report one '*' per character of the secret.
static int GetValueLocked(const Control &c, Value *out)
{
    if (IsListKind(c.kind)) {
        if (c.index < 0 || c.index >= static_cast<int>(c.items.size()))
            return UIE_BadIndex;
        *out = c.items[c.index].value;
        return 0;
    }
    if (c.kind == CTRL_PASSWORD) {
        *out = std::string(c.secret.size(), '*');
        return 0;
    }
    *out = c.value;
    return 0;
}

// Attribute sets shared by panels and controls: generic store, notify on change.
static int StoreAttr(Txn &txn, std::map<int, Value> &attrs, int attr, Value v, const Change &change)
{
    auto it = attrs.find(attr);
    // An equal value is not rewritten and sends no change, so repeated sets of the same value stay
    // quiet for the view.
    if (it != attrs.end() && it->second == v)
        return 0;
    attrs[attr] = std::move(v);
    txn.Notify(change);
    return 0;
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::Change;
using ui::ChangeKind;

// ---- key codes --------------------------------------------------------------

int GetKeyPressEventCharacter(int eventData2)
{
    // When any virtual-key bit is set the press carries no character, and 0 is reported.
    return (eventData2 & VAL_VKEY_MASK) ? 0 : (eventData2 & VAL_ASCII_KEY_MASK);
}

int GetKeyPressEventVirtualKey(int eventData2)
{
    return eventData2 & VAL_VKEY_MASK;
}

int GetKeyPressEventModifiers(int eventData2)
{
    return eventData2 & VAL_MODIFIER_MASK;
}

// ---- panels -----------------------------------------------------------------

int NewPanel(int parentPanel, const char *title, int top, int left, int height, int width)
{
    // The loop thread is bound before the lock is taken, so the thread that makes the first panel
    // becomes it when none is bound yet.
    ClaimLoopThreadIfUnset();
    Txn txn;
    if (parentPanel != 0 && !FindPanel(parentPanel))
        return UIE_BadPanel;
    // Handles come from a counter that is never reused, so a discarded panel's handle stays
    // invalid. A new panel starts hidden until DisplayPanel or ATTR_VISIBLE shows it.
    int h = M().nextPanel++;
    Panel &p = M().panels[h];
    p.handle = h;
    p.parent = parentPanel;
    p.attrs[ATTR_TITLE] = std::string(title ? title : "");
    p.attrs[ATTR_TOP] = top;
    p.attrs[ATTR_LEFT] = left;
    p.attrs[ATTR_HEIGHT] = height;
    p.attrs[ATTR_WIDTH] = width;
    p.attrs[ATTR_VISIBLE] = 0;
    p.attrs[ATTR_DIMMED] = 0;
    M().panelOrder.push_back(h);
    txn.Notify({ChangeKind::PanelAdded, h});
    return h;
}

// Children are gathered into a vector before recursing, because each recursive call erases from
// the panels map. Iterating that map while erasing would invalidate the loop. Grandchildren go
// first, so removal changes reach the view child before parent.
static void DiscardPanelLocked(Txn &txn, int panel)
{
    std::vector<int> children;
    for (auto &[h, p] : M().panels)
        if (p.parent == panel)
            children.push_back(h);
    for (int c : children)
        DiscardPanelLocked(txn, c);
    Panel *p = FindPanel(panel);
    if (!p)
        return;
    // The menu bar and toolbars that belong to the panel are not deleted, only detached by setting
    // their panel to 0.
    if (p->menuBar)
        if (MenuBar *mb = FindMenuBar(p->menuBar))
            mb->panel = 0;
    for (auto &[h, tb] : M().toolbars)
        if (tb.panel == panel)
            tb.panel = 0;
    M().panels.erase(panel);
    std::erase(M().panelOrder, panel);
    if (M().activePanel == panel)
        M().activePanel = 0;
    // pages of tab controls elsewhere
    for (auto &[h, other] : M().panels)
        for (auto &[id, c] : other.controls)
            if (c.kind == CTRL_TAB)
                std::erase(c.pages, panel);
    txn.Notify({ChangeKind::PanelRemoved, panel});
}

int DiscardPanel(int panel)
{
    Txn txn;
    if (!FindPanel(panel))
        return UIE_BadPanel;
    DiscardPanelLocked(txn, panel);
    return 0;
}

int DisplayPanel(int panel)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    return StoreAttr(txn, p->attrs, ATTR_VISIBLE, 1, {ChangeKind::Panel, panel, 0, -1, ATTR_VISIBLE});
}

int HidePanel(int panel)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    return StoreAttr(txn, p->attrs, ATTR_VISIBLE, 0, {ChangeKind::Panel, panel, 0, -1, ATTR_VISIBLE});
}

// A choice by the program (seen null) takes a new focus version. A choice by the view gives way to
// any program choice made after the version it saw. For example, the view saw 5, then
// SetActivePanel sets activePanelChosen to 6; a view report with seen 5 is dropped because 6 > 5.
int ui::detail::ChooseActivePanel(int panel, const unsigned *seen)
{
    int old;
    {
        Txn txn;
        if (!FindPanel(panel))
            return UIE_BadPanel;
        old = M().activePanel;
        // Choosing the panel that is already active returns 0 with no change and no focus events.
        if (old == panel || (seen && M().activePanelChosen > *seen))
            return 0;
        M().activePanel = panel;
        if (!seen)
            M().activePanelChosen = ++M().focusVersion;
        txn.Notify({ChangeKind::Panel, panel, 0, -1, ATTR_ACTIVE});
        if (old)
            txn.Notify({ChangeKind::Panel, old, 0, -1, ATTR_ACTIVE});
    }
    // The events are posted only after the Txn scope has released the lock. LOST_FOCUS for the old
    // panel runs on the loop thread before GOT_FOCUS for the new one.
    Post([old, panel] {
        if (old)
            DeliverPanelEvent(old, EVENT_LOST_FOCUS, 0, 0);
        DeliverPanelEvent(panel, EVENT_GOT_FOCUS, 0, 0);
    });
    return 0;
}

int SetActivePanel(int panel)
{
    return ChooseActivePanel(panel, nullptr);
}

unsigned ui::FocusVersion()
{
    Txn txn;
    return M().focusVersion;
}

int GetActivePanel(void)
{
    Txn txn;
    return M().activePanel;
}

int InstallPanelCallback(int panel, PanelCallbackPtr callback, void *callbackData)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    p->callback = callback;
    p->callbackData = callbackData;
    return 0;
}

// The parent, active state and menu height are derived when read, so they cannot be set. Visible
// and dimmed are reduced to 0 or 1, so setting 5 after 1 stores nothing new and sends no change.
static int SetPanelAttr(int panel, int attribute, Value v)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    switch (attribute) {
    case ATTR_PANEL_PARENT:
    case ATTR_ACTIVE:
    case ATTR_MENU_HEIGHT:
        return UIE_BadAttribute;
    case ATTR_TITLE:
        if (!std::holds_alternative<std::string>(v))
            return UIE_BadValue;
        break;
    case ATTR_WINDOW_ZOOM: {
        int i;
        if (AsInt(v, &i) || (i != VAL_NO_ZOOM && i != VAL_MAXIMIZE))
            return UIE_BadValue;
        break;
    }
    case ATTR_VISIBLE:
    case ATTR_DIMMED: {
        int i;
        if (AsInt(v, &i))
            return UIE_BadValue;
        v = i ? 1 : 0;
        break;
    }
    default:
        break;
    }
    // Attributes without a case here are stored as given, of any value type.
    return StoreAttr(txn, p->attrs, attribute, std::move(v), {ChangeKind::Panel, panel, 0, -1, attribute});
}

int SetPanelAttributeInt(int panel, int attribute, int value)
{
    return SetPanelAttr(panel, attribute, value);
}

int SetPanelAttribute(int panel, int attribute, double value)
{
    return SetPanelAttr(panel, attribute, value);
}

int SetPanelAttribute(int panel, int attribute, const char *value)
{
    return SetPanelAttr(panel, attribute, std::string(value ? value : ""));
}

// Derived attributes are answered first. Zoom, dimmed and back colour have defaults when never
// set. Any other attribute that was never stored gives UIE_BadAttribute.
static int GetPanelAttr(int panel, int attribute, Value *out)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    switch (attribute) {
    case ATTR_PANEL_PARENT:
        *out = p->parent;
        return 0;
    case ATTR_ACTIVE:
        *out = M().activePanel == panel ? 1 : 0;
        return 0;
    case ATTR_MENU_HEIGHT:
        *out = p->menuBar ? 20 : 0;
        return 0;
    case ATTR_WINDOW_ZOOM:
        *out = AttrInt(p->attrs, ATTR_WINDOW_ZOOM, VAL_NO_ZOOM);
        return 0;
    case ATTR_DIMMED:
        *out = AttrInt(p->attrs, ATTR_DIMMED, 0);
        return 0;
    case ATTR_BACKCOLOR:
        *out = AttrInt(p->attrs, ATTR_BACKCOLOR, 0xC0C0C0);
        return 0;
    default:
        break;
    }
    auto it = p->attrs.find(attribute);
    if (it == p->attrs.end())
        return UIE_BadAttribute;
    *out = it->second;
    return 0;
}

int GetPanelAttribute(int panel, int attribute, int *value)
{
    Value v;
    int rc = GetPanelAttr(panel, attribute, &v);
    return rc ? rc : AsInt(v, value);
}

int GetPanelAttribute(int panel, int attribute, double *value)
{
    Value v;
    int rc = GetPanelAttr(panel, attribute, &v);
    return rc ? rc : AsDouble(v, value);
}

int GetPanelAttribute(int panel, int attribute, char *text, int size)
{
    Value v;
    int rc = GetPanelAttr(panel, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

int GetScreenSize(int *height, int *width)
{
    Txn txn;
    *height = M().screenHeight;
    *width = M().screenWidth;
    return 0;
}

// Any nonzero argument stores 1. The previous state is returned so a caller can restore it, and a
// change is notified only when the state flips.
int SetWaitCursor(int on)
{
    Txn txn;
    const int was = M().waitCursor;
    M().waitCursor = on != 0;
    if (was != M().waitCursor)
        txn.Notify({ui::ChangeKind::Cursor});
    return was;
}

int GetWaitCursor(void)
{
    Txn txn;
    return M().waitCursor;
}

// The arguments are checked before the lock is taken. A font of the same name is replaced without
// notice.
int CreateMetaFont(const char *fontName, const char *baseFont, int pointSize, int bold, int italic,
                   int underline, int strikeout)
{
    if (!fontName || !*fontName || pointSize <= 0)
        return UIE_BadValue;
    Txn txn;
    M().metaFonts[fontName] = ui::MetaFont{baseFont ? baseFont : "", pointSize, bold != 0, italic != 0,
                                           underline != 0, strikeout != 0};
    return 0;
}

// ---- controls ---------------------------------------------------------------

int NewCtrl(int panel, int kind, int controlId, const char *label, int top, int left)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    if (!p)
        return UIE_BadPanel;
    // Any kind value within the CTRL_NUMERIC..CTRL_TOOLBAR_MENU_BUTTON range is accepted.
    if (kind < CTRL_NUMERIC || kind > CTRL_TOOLBAR_MENU_BUTTON)
        return UIE_BadValue;
    if (controlId < 0)
        return UIE_BadValue;
    // Id 0 asks for one past the largest id in use, found from the ordered map. An empty panel
    // gets 1, and ids {3, 7} give 8; gaps are never filled.
    if (controlId == 0) {
        controlId = 1;
        if (!p->controls.empty())
            controlId = p->controls.rbegin()->first + 1;
    } else if (p->controls.count(controlId)) {
        return UIE_IdInUse;
    }
    Control &c = p->controls[controlId];
    c.id = controlId;
    c.kind = kind;
    c.attrs[ATTR_LABEL_TEXT] = std::string(label ? label : "");
    c.attrs[ATTR_TOP] = top;
    c.attrs[ATTR_LEFT] = left;
    // Text kinds start with an empty string, so string-only checks on their value succeed from the
    // start. Other kinds keep int 0. Timers start enabled with a 1.0 interval.
    switch (kind) {
    case CTRL_STRING:
    case CTRL_TEXT_BOX:
    case CTRL_TEXT_MSG:
    case CTRL_PASSWORD:
        c.value = std::string();
        break;
    case CTRL_TREE:
        c.columns.push_back(Column{});
        break;
    case CTRL_TIMER:
        c.attrs[ATTR_INTERVAL] = 1.0;
        c.attrs[ATTR_ENABLED] = 1;
        break;
    default:
        break;
    }
    // The order list keeps creation order, and PanelControls hands it to the view.
    p->order.push_back(controlId);
    txn.Notify({ChangeKind::CtrlAdded, panel, controlId});
    return controlId;
}

int InstallCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
    c->callback = callback;
    c->callbackData = callbackData;
    return 0;
}

// The same focus-version rule applies as for panels, but with the panel's activeCtrlChosen. In the
// posted work, numeric typing in the old control is flushed before its LOST_FOCUS, so that
// callback already sees the typed value committed.
int ui::detail::ChooseActiveCtrl(int panel, int control, const unsigned *seen)
{
    int old;
    {
        Txn txn;
        Panel *p = FindPanel(panel);
        if (!p)
            return UIE_BadPanel;
        if (!p->controls.count(control))
            return UIE_BadControl;
        old = p->activeCtrl;
        if (old == control || (seen && p->activeCtrlChosen > *seen))
            return 0;
        p->activeCtrl = control;
        if (!seen)
            p->activeCtrlChosen = ++M().focusVersion;
        txn.Notify({ChangeKind::Panel, panel, control, -1, ATTR_CTRL_TAB_POSITION});
    }
    Post([panel, old, control] {
        if (old)
            FlushEdit(panel, old);
        if (old)
            DeliverCtrlEvent(panel, old, EVENT_LOST_FOCUS, 0, 0);
        DeliverCtrlEvent(panel, control, EVENT_GOT_FOCUS, 0, 0);
    });
    return 0;
}

int SetActiveCtrl(int panel, int control)
{
    return ChooseActiveCtrl(panel, control, nullptr);
}

int GetActiveCtrl(int panel)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    return p ? p->activeCtrl : UIE_BadPanel;
}

static int CtrlError(int panel)
{
    return FindPanel(panel) ? UIE_BadControl : UIE_BadPanel;
}

// Value of a control attribute never set.
static bool CtrlDefault(const Control &cref, int attribute, Value *out)
{
    const Control *c = &cref;
    switch (attribute) {
    case ATTR_VISIBLE:
    case ATTR_TOOLTIP_ENABLED:
    case ATTR_TAKE_FOCUS_ON_CLICK:
        *out = 1;
        return true;
    case ATTR_DIMMED:
    case ATTR_LABEL_BOLD:
    case ATTR_CHECK_MODE:
    case ATTR_PRECISION:
    case ATTR_CTRL_TAB_POSITION:
        *out = 0;
        return true;
    case ATTR_WIDTH:
        *out = 100;
        return true;
    case ATTR_HEIGHT:
        *out = 20;
        return true;
    case ATTR_TEXT_COLOR:
    case ATTR_LABEL_COLOR:
        *out = 0x000000;
        return true;
    case ATTR_TEXT_BGCOLOR:
    case ATTR_BACKCOLOR:
        *out = 0xFFFFFF;
        return true;
    case ATTR_CTRL_MODE:
        *out = (c->kind == CTRL_TEXT_MSG || c->kind == CTRL_PICTURE || c->kind == CTRL_DECORATION)
                   ? VAL_INDICATOR
                   : VAL_HOT;
        return true;
    case ATTR_DATA_TYPE:
        *out = VAL_INTEGER;
        return true;
    case ATTR_INCR_VALUE:
        *out = 1.0;
        return true;
    case ATTR_TOOLTIP_TEXT:
    case ATTR_IMAGE_FILE:
    case ATTR_LABEL_FONT:
        *out = std::string();
        return true;
    case ATTR_MAX_ENTRY_LENGTH:
        *out = -1;
        return true;
    default:
        return false;
    }
}

static int SetCtrlAttr(int panel, int control, int attribute, Value v)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    Change change{ChangeKind::Ctrl, panel, control, -1, attribute};
    switch (attribute) {
    case ATTR_CTRL_VAL:
        return SetValueLocked(txn, panel, *c, v);
    case ATTR_CTRL_INDEX: {
        int i;
        if (AsInt(v, &i))
            return UIE_BadValue;
        return SetCtrlIndexLocked(txn, panel, *c, i);
    }
    // These attributes are derived when read, so setting them is refused.
    case ATTR_CTRL_STYLE:
    case ATTR_LABEL_TEXT_LENGTH:
    case ATTR_STRING_TEXT_LENGTH:
    case ATTR_NUM_COLUMNS:
    case ATTR_SCROLL_BAR_SIZE:
        return UIE_BadAttribute;
    case ATTR_LABEL_TEXT:
    case ATTR_TOOLTIP_TEXT:
    case ATTR_IMAGE_FILE:
    case ATTR_LABEL_FONT:
        if (!std::holds_alternative<std::string>(v))
            return UIE_BadValue;
        break;
    case ATTR_VISIBLE:
    case ATTR_DIMMED:
    case ATTR_ENABLED:
    case ATTR_CHECK_MODE:
    case ATTR_LABEL_BOLD:
    case ATTR_TAKE_FOCUS_ON_CLICK:
    case ATTR_TOOLTIP_ENABLED: {
        int i;
        if (AsInt(v, &i))
            return UIE_BadValue;
        v = i ? 1 : 0;
        // Changing enabled or the interval drops the scheduled tick, so the timer is rescheduled
        // from the new settings. An interval of 0 is accepted and a negative one is refused.
        if (attribute == ATTR_ENABLED)
            c->nextTick.reset();
        break;
    }
    case ATTR_INTERVAL: {
        double d;
        if (AsDouble(v, &d) || d < 0)
            return UIE_BadValue;
        v = d;
        c->nextTick.reset();
        break;
    }
    case ATTR_MIN_VALUE:
    case ATTR_MAX_VALUE:
    case ATTR_INCR_VALUE: {
        double d;
        if (AsDouble(v, &d))
            return UIE_BadValue;
        v = d;
        break;
    }
    case ATTR_DATA_TYPE:
    case ATTR_PRECISION:
    case ATTR_CTRL_MODE: {
        int i;
        if (AsInt(v, &i))
            return UIE_BadValue;
        v = i;
        break;
    }
    default:
        break;
    }
    Value dflt;
    // A first set equal to the default changes nothing on screen, so it is stored without
    // notifying. For example, setting ATTR_VISIBLE to 1 on a new control.
    if (!c->attrs.count(attribute) && CtrlDefault(*c, attribute, &dflt) && dflt == v) {
        c->attrs[attribute] = std::move(v);   // same as shown already
        return 0;
    }
    int rc = StoreAttr(txn, c->attrs, attribute, std::move(v), change);
    // After a numeric's range or data type changes, its value is normalised again. A value of 12
    // with a new maximum of 10 becomes 10 and is notified, and switching to VAL_DOUBLE turns int 3
    // into 3.0. The result of that re-set is not returned.
    if (c->kind == CTRL_NUMERIC &&
        (attribute == ATTR_MIN_VALUE || attribute == ATTR_MAX_VALUE || attribute == ATTR_DATA_TYPE)) {
        double d;
        if (AsDouble(c->value, &d) == 0)
            SetValueLocked(txn, panel, *c, d);
    }
    return rc;
}

int SetCtrlAttributeInt(int panel, int control, int attribute, int value)
{
    return SetCtrlAttr(panel, control, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, double value)
{
    return SetCtrlAttr(panel, control, attribute, value);
}

int SetCtrlAttribute(int panel, int control, int attribute, const char *value)
{
    return SetCtrlAttr(panel, control, attribute, std::string(value ? value : ""));
}

static int GetCtrlAttr(int panel, int control, int attribute, Value *out)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    // The selected index is offered only for list kinds. The style reports the control's kind, and
    // the scroll bar size is a fixed 17.
    switch (attribute) {
    case ATTR_CTRL_VAL:
        return GetValueLocked(*c, out);
    case ATTR_CTRL_INDEX:
        if (!IsListKind(c->kind))
            return UIE_BadAttribute;
        *out = c->index;
        return 0;
    case ATTR_CTRL_STYLE:
        *out = c->kind;
        return 0;
    case ATTR_LABEL_TEXT_LENGTH: {
        auto it = c->attrs.find(ATTR_LABEL_TEXT);
        auto s = it == c->attrs.end() ? nullptr : std::get_if<std::string>(&it->second);
        *out = s ? static_cast<int>(s->size()) : 0;
        return 0;
    }
    case ATTR_STRING_TEXT_LENGTH: {
        Value v;
        // When GetValueLocked fails, for example a list with no selection, v stays the variant's
        // default int 0. The string check below then gives UIE_BadAttribute.
        GetValueLocked(*c, &v);
        auto s = std::get_if<std::string>(&v);
        if (!s)
            return UIE_BadAttribute;
        *out = static_cast<int>(s->size());
        return 0;
    }
    case ATTR_NUM_COLUMNS:
        if (c->kind != CTRL_TREE)
            return UIE_BadAttribute;
        *out = static_cast<int>(c->columns.size());
        return 0;
    case ATTR_SCROLL_BAR_SIZE:
        *out = 17;
        return 0;
    default:
        break;
    }
    auto it = c->attrs.find(attribute);
    if (it != c->attrs.end()) {
        *out = it->second;
        return 0;
    }
    return CtrlDefault(*c, attribute, out) ? 0 : UIE_BadAttribute;
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value)
{
    Value v;
    int rc = GetCtrlAttr(panel, control, attribute, &v);
    return rc ? rc : AsInt(v, value);
}

int GetCtrlAttribute(int panel, int control, int attribute, double *value)
{
    Value v;
    int rc = GetCtrlAttr(panel, control, attribute, &v);
    return rc ? rc : AsDouble(v, value);
}

int GetCtrlAttribute(int panel, int control, int attribute, char *text, int size)
{
    Value v;
    int rc = GetCtrlAttr(panel, control, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

// ---- values -------------------------------------------------------------------

static int SetVal(int panel, int control, Value v)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    return SetValueLocked(txn, panel, *c, v);
}

int SetCtrlValInt(int panel, int control, int value)
{
    return SetVal(panel, control, value);
}

int SetCtrlVal(int panel, int control, double value)
{
    return SetVal(panel, control, value);
}

int SetCtrlVal(int panel, int control, const char *value)
{
    return SetVal(panel, control, std::string(value ? value : ""));
}

static int GetVal(int panel, int control, Value *out)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    return GetValueLocked(*c, out);
}

int GetCtrlVal(int panel, int control, int *value)
{
    Value v;
    int rc = GetVal(panel, control, &v);
    return rc ? rc : AsInt(v, value);
}

// Negative values are truncated toward zero as int and then wrap modulo 2^N into unsigned.
// Non-negative values are rounded, so 2.5 gives 3.
int GetCtrlVal(int panel, int control, unsigned *value)
{
    Value v;
    int rc = GetVal(panel, control, &v);
    if (rc)
        return rc;
    double d;
    rc = AsDouble(v, &d);
    if (rc == 0)
        *value = d < 0 ? static_cast<unsigned>(static_cast<int>(d)) : static_cast<unsigned>(std::llround(d));
    return rc;
}

int GetCtrlVal(int panel, int control, double *value)
{
    Value v;
    int rc = GetVal(panel, control, &v);
    return rc ? rc : AsDouble(v, value);
}

int GetCtrlVal(int panel, int control, char *text, int size)
{
    Value v;
    int rc = GetVal(panel, control, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

// ---- text boxes ---------------------------------------------------------------

static std::vector<std::string> SplitLines(const std::string &text)
{
    // Empty text has zero lines. A final '\n' adds no empty last line, and a '\r' before a '\n' is
    // dropped. For example, "a\r\nb\n" gives "a","b" and "a\n\nb" gives "a","","b".
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    size_t start = 0;
    // When the text ends in '\n', start reaches text.size(), find returns npos and the loop ends
    // without pushing an empty line.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

int ResetTextBox(int panel, int control, const char *text)
{
    // The whole text is replaced through the ordinary value path, so the change is notified like
    // any SetCtrlVal.
    return SetCtrlVal(panel, control, text);
}

static int TextBoxLines(int panel, int control, std::vector<std::string> *lines)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    // A control that exists but is not a text kind is refused with UIE_BadControl.
    if (!IsTextKind(c->kind))
        return UIE_BadControl;
    *lines = SplitLines(ValueText(*c));
    return 0;
}

int GetNumTextBoxLines(int panel, int control, int *count)
{
    std::vector<std::string> lines;
    int rc = TextBoxLines(panel, control, &lines);
    if (rc == 0)
        *count = static_cast<int>(lines.size());
    return rc;
}

int GetTextBoxLineLength(int panel, int control, int line, int *length)
{
    std::vector<std::string> lines;
    int rc = TextBoxLines(panel, control, &lines);
    if (rc)
        return rc;
    if (line < 0 || line >= static_cast<int>(lines.size()))
        return UIE_BadIndex;
    *length = static_cast<int>(lines[line].size());
    return 0;
}

int GetTextBoxLine(int panel, int control, int line, char *text, int size)
{
    std::vector<std::string> lines;
    int rc = TextBoxLines(panel, control, &lines);
    if (rc)
        return rc;
    if (line < 0 || line >= static_cast<int>(lines.size()))
        return UIE_BadIndex;
    return CopyText(lines[line], text, size);
}

// ---- pictures ------------------------------------------------------------------

int DisplayImageFile(int panel, int control, const char *imageName)
{
    return SetCtrlAttribute(panel, control, ATTR_IMAGE_FILE, imageName);
}

int GetCtrlBitmap(int panel, int control, int /*imageId*/, int *bitmap)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return CtrlError(panel);
    auto it = c->attrs.find(ATTR_IMAGE_FILE);
    std::string name;
    if (it != c->attrs.end())
        if (auto s = std::get_if<std::string>(&it->second))
            name = *s;
    // Each call makes a new bitmap handle that records the image file name at that moment, or an
    // empty name when none is set. The image id is ignored.
    int h = M().nextBitmap++;
    M().bitmaps[h] = name;
    *bitmap = h;
    return 0;
}

int DiscardBitmap(int bitmap)
{
    Txn txn;
    // An unknown or already discarded handle gives UIE_BadValue.
    return M().bitmaps.erase(bitmap) ? 0 : UIE_BadValue;
}

// ---- the view's side -------------------------------------------------------------

namespace ui {

void SetScreenSize(int height, int width)
{
    Txn txn;
    // Sizes that are not positive are ignored, so the model keeps 1080 by 1920 or the last real
    // report.
    if (height > 0 && width > 0) {
        M().screenHeight = height;
        M().screenWidth = width;
    }
}

bool FindMetaFont(const std::string &name, MetaFont *font)
{
    Txn txn;
    auto it = M().metaFonts.find(name);
    if (it == M().metaFonts.end())
        return false;
    *font = it->second;
    return true;
}

int Subscribe(std::function<void()> wake)
{
    Txn txn;
    // The wake runs on whichever thread made the change, after Txn::Unlock has released the lock.
    int id = M().nextSubscriber++;
    M().subscribers[id].wake = std::move(wake);
    return id;
}

void Unsubscribe(int subscription)
{
    Txn txn;
    M().subscribers.erase(subscription);
}

std::vector<Change> DrainChanges(int subscription)
{
    Txn txn;
    auto it = M().subscribers.find(subscription);
    if (it == M().subscribers.end())
        return {};
    // The coalescing set is cleared together with the queue. The next change with the same key
    // queues again and, as the queue is now empty, wakes again.
    it->second.queued.clear();
    return std::exchange(it->second.queue, {});
}

std::vector<int> Panels()
{
    Txn txn;
    // The order is returned by value, so the view can walk it without holding the lock.
    return M().panelOrder;
}

std::vector<int> PanelControls(int panel)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    return p ? p->order : std::vector<int>{};
}

int CtrlKind(int panel, int control)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    // A missing control gives CtrlError's code, which tells a bad panel apart from a bad control.
    return c ? c->kind : CtrlError(panel);
}

std::vector<int> TabPages(int panel, int tabControl)
{
    Txn txn;
    Control *c = FindCtrl(panel, tabControl);
    return c && c->kind == CTRL_TAB ? c->pages : std::vector<int>{};
}

int StripToolbar(int panel)
{
    Txn txn;
    Panel *p = FindPanel(panel);
    return p ? p->toolbar : 0;
}

std::vector<int> ToolbarItems(int toolbar)
{
    Txn txn;
    auto it = M().toolbars.find(toolbar);
    return it == M().toolbars.end() ? std::vector<int>{} : it->second.items;
}

std::string NumericTyping(int panel, int control)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    // Only a numeric control has typing in progress; any other kind reports an empty buffer.
    return c && c->kind == CTRL_NUMERIC ? c->editBuffer : std::string();
}

bool NumericTypingSelected(int panel, int control)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    return c && c->kind == CTRL_NUMERIC && c->typingSelected;
}

std::string CtrlText(int panel, int control)
{
    Txn txn;
    Control *c = FindCtrl(panel, control);
    if (!c)
        return {};
    Value v;
    if (GetValueLocked(*c, &v))
        return {};
    if (auto s = std::get_if<std::string>(&v))
        return *s;
    if (auto i = std::get_if<int>(&v))
        return std::to_string(*i);
    char buf[64];
    // Doubles are printed with ATTR_PRECISION decimals, or 2 when the attribute was never stored;
    // for example, 3.14159 gives "3.14".
    std::snprintf(buf, sizeof buf, "%.*f", AttrInt(c->attrs, ATTR_PRECISION, 2), std::get<double>(v));
    return buf;
}

LabelParts SplitColourEscape(const std::string &label)
{
    LabelParts parts{label, -1};
    const std::string esc = VAL_COLOR_ESCAPE;
    // The label must start with the escape and have six more characters after it, or it is
    // returned whole with colour -1.
    if (label.compare(0, esc.size(), esc) != 0 || label.size() < esc.size() + 6)
        return parts;
    int colour = 0;
    for (size_t i = esc.size(); i < esc.size() + 6; ++i) {
        char ch = label[i];
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return parts;
        // Digits are read case-insensitively as hex. For example, the escape then "FF0000Hi" gives
        // colour 16711680 and text "Hi". Any non-hex character among the six returns the label
        // unchanged.
        colour = colour * 16 + d;
    }
    parts.text = label.substr(esc.size() + 6);
    parts.colour = colour;
    return parts;
}

}  // namespace ui
