// The parameter edit box: opening from the tree, preparing the input for
// one parameter, arrow steps, the decimal comma, accepting the value and
// queueing a single write.
#include "app/input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "model/calculate.h"
#include "model/fenmorabox.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

StoredInput storeInput = {0.0, 0, 0.0, 0.0};

namespace {

// Index into pConfigPara of the parameter in the box.
int s_editIndex = 0;
// 1 while the numeric field's text was typed rather than stepped.
int s_valueTyped = 0;

const int kAddressFields[] = {EDIT_IP_1, EDIT_IP_2, EDIT_IP_3, EDIT_IP_4};
const int kSeparators[] = {EDIT_SEP_1, EDIT_SEP_2, EDIT_SEP_3};

// ---- small helpers -------------------------------------------------------------------

ConnectInfo Record()
{
    return GetstrToConnectInfo();
}

bool Visible(int panel, int control)
{
    int visible = 0;
    return GetCtrlAttribute(panel, control, ATTR_VISIBLE, &visible) >= 0 && visible != 0;
}

bool PanelVisible(int panel)
{
    int visible = 0;
    return panel > 0 && GetPanelAttribute(panel, ATTR_VISIBLE, &visible) >= 0 && visible != 0;
}

void Show(int panel, int control, int on)
{
    SetCtrlAttribute(panel, control, ATTR_VISIBLE, on);
}

void ShowAddress(int panel, int on)
{
    for (int c : kAddressFields)
        Show(panel, c, on);
    for (int c : kSeparators)
        Show(panel, c, on);
}

// Numeric field visible; ring, address fields and separators hidden.
void RestingState(int panel)
{
    Show(panel, EDIT_NUMERIC, 1);
    Show(panel, EDIT_RING, 0);
    ShowAddress(panel, 0);
}

// The input that counts: the last visible of numeric field, ring, first
// address field.
int VisibleInput(int panel)
{
    int input = EDIT_NUMERIC;
    for (int c : {EDIT_NUMERIC, EDIT_RING, EDIT_IP_1})
        if (Visible(panel, c))
            input = c;
    return input;
}

std::uint32_t AddressValue(int panel)
{
    std::uint32_t value = 0;
    for (int c : kAddressFields) {
        int byte = 0;
        GetCtrlVal(panel, c, &byte);
        value = (value << 8) | (static_cast<std::uint32_t>(byte) & 0xFFu);
    }
    return value;
}

// The value the visible input holds; fallback when it holds none.
double InputValue(int panel, int input, double fallback)
{
    if (input == EDIT_RING) {
        int value = static_cast<int>(fallback);
        GetCtrlVal(panel, EDIT_RING, &value);
        return value;
    }
    if (input == EDIT_IP_1)
        return AddressValue(panel);
    double value = fallback;
    GetCtrlVal(panel, EDIT_NUMERIC, &value);
    return value;
}

bool AutoWriteChecked()
{
    int checked = 0;
    return GetMenuBarAttribute(mBarHandle, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, &checked) >= 0 &&
           checked != 0;
}

// The stored index when it names a parameter of the model, else -1.
int EditedIndex()
{
    const int index = SetGetGlobalStaticIndex(1, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return -1;
    return index;
}

// Position of the parameter's entry in the read/write list, -1 when none.
int ListEntryIndex(std::uint32_t number)
{
    const unsigned count = static_cast<unsigned>(
        std::min<std::size_t>(pParalist.size(), amountReadWriteables > 0 ? amountReadWriteables : 0));
    unsigned at = 0;
    if (count == 0 ||
        FindNumberInStrucParList(pParalist.data(), count, static_cast<int>(number), &at) != 0)
        return -1;
    return static_cast<int>(at);
}

ParaListEntry *ReadWriteList()
{
    return pParalist.empty() ? nullptr : pParalist.data();
}

// Decimals that display rounding gives v with s significant digits; the
// test v < 1.0 is signed on purpose, as in the tree's display.
int DisplayDecimals(double v, int s)
{
    if (v == 0)
        return 0;
    const double l = std::log10(FM_BuildAbsVal(v));
    return v < 1.0 ? s - static_cast<int>(FM_RoundDoubleValDown(l, 0))
                   : s - static_cast<int>(FM_RoundDoubleValDown(l + 1, 0));
}

void FocusTree()
{
    SetActiveCtrl(panel10, PANEL10_TREE);
}

// ---- taking a value over ---------------------------------------------------------------

// Whether the visible input holds another value than the parameter: the
// ring compares whole values, the address fields the raw address (physValue
// may be display-rounded), the numeric field the shown physical value.
bool ValueChanged(int input, double entered, const ConfigParameter &r)
{
    if (input == EDIT_RING)
        return static_cast<int>(entered) != static_cast<int>(r.physValue);
    if (input == EDIT_IP_1)
        return static_cast<std::uint32_t>(entered) != static_cast<std::uint32_t>(r.digitValue);
    return entered != r.physValue;
}

double LimitToPhys(const ConfigParameter &r, std::int32_t raw);

// physValue and the entry's digits from the value the input holds. A value
// the user did not change keeps the digits the entry holds, which the shown
// value may stand for only rounded. A number beyond the limits becomes the
// limit, and the field shows the limit, the value that will be written
// (*clamped then true). The entry's position in the read/write list, -1 when
// it has none.
int TakeOver(int panel, int index, int input, double value, bool *clamped = nullptr, bool touchField = true)
{
    ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    const int at = ListEntryIndex(r.paraNumber);
    const bool changed = ValueChanged(input, value, r);
    r.physValue = value;
    // the typing ends with the take-over: the field shows the value taken
    if (input == EDIT_NUMERIC && touchField)
        SetCtrlVal(panel, EDIT_NUMERIC, value);
    if (!changed)
        return at;
    PhysToDigits(ReadWriteList(), index);
    if (at < 0 || input != EDIT_NUMERIC || (r.paraFlags & (PF_TEXT | PF_IP_ADDRESS | PF_NO_CONVERSION)))
        return at;
    const std::int32_t digits = pParalist[static_cast<std::size_t>(at)].digitValue;
    if (digits != r.maxDigits && digits != r.minDigits)
        return at;
    const double limit = LimitToPhys(r, digits);
    if (limit != value) {
        r.physValue = limit;
        if (touchField) {
            SetCtrlVal(panel, EDIT_NUMERIC, limit);
            storeInput.shownValue = limit;
        }
        if (clamped)
            *clamped = true;
    }
    return at;
}

// The row of the parameter below the "Parameter:" item, -1 when none.
int ParameterRow(std::uint32_t listPosition)
{
    int head = -1, count = 0;
    GetTreeItemFromLabel(panel10, PANEL10_TREE, VAL_ALL, 0, kParameterHeadLabel, &head);
    GetNumListItems(panel10, PANEL10_TREE, &count);
    for (int i = head + 1; head >= 0 && i < count; ++i) {
        int value = 0;
        if (GetValueFromIndex(panel10, PANEL10_TREE, i, &value) == 0 &&
            value == static_cast<int>(listPosition))
            return i;
    }
    return -1;
}

// ---- the user's edits, in the order given ------------------------------------------

// An Enter (or OK) or a Write, carried out once no tick and no list job can
// touch the read/write list. While the sequencer is on a road (a write with
// its read-back, the read after a connection) that is once the road has
// ended; edits given meanwhile wait their turn behind it, so that a later
// value is never overwritten by an earlier one.
struct Edit {
    bool write = false;
    int panel = 0;
    std::uint32_t number = 0; // the parameter: the model may be rebuilt meanwhile
    int input = EDIT_NUMERIC;
    double value = 0;
};

std::deque<Edit> s_edits;
bool s_carryingOut = false;

bool Ending()
{
    return EndOfProgramPending() != 0;
}

// The pConfigPara index of that parameter number, -1 when none.
int IndexOfNumber(std::uint32_t number)
{
    std::uint32_t index = UINT32_MAX;
    FindNumberInStructure(number, &index);
    return index < pConfigPara.size() && pConfigPara[index].paraNumber == number ? static_cast<int>(index) : -1;
}

// Whether the box still shows what the edit took from it, so that the value
// taken over (or its limit) may be shown there: not once the user has typed
// on or opened another row.
bool BoxShows(const Edit &e, int index)
{
    if (!PanelVisible(e.panel) || EditedIndex() != index || VisibleInput(e.panel) != e.input)
        return false;
    return InputValue(e.panel, e.input, e.value) == e.value;
}

// Enter or OK: the marks, the value, the entry's digits and the tree. False
// when the program ends first.
bool CarryOutAccept(const Edit &e)
{
    int held = HoldSequencerAndWorker(HoldAfterRoad);
    // inside another command's hold, or with the sequencer stopped for good,
    // no road ends meanwhile; the list is held at once then
    if (held == HoldRoadRunning && !Ending())
        held = HoldSequencerAndWorker(HoldAnyStep);
    if (held == HoldRoadRunning)
        return false;
    const int index = IndexOfNumber(e.number);
    if (index < 0) {
        ReleaseSequencerAndWorker(ReleaseAsBefore);
        return true;
    }
    ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    if (ValueChanged(e.input, e.value, r)) {
        const int row = ParameterRow(r.listPosition);
        if (row >= 0)
            SetTreeItemAttribute(panel10, PANEL10_TREE, row, ATTR_IMAGE_INDEX,
                                 (r.paraFlags & PF_SERVICE) ? ImageChangedServiceParameter
                                                            : ImageChangedParameter);
        const int at = ListEntryIndex(r.paraNumber);
        if (at >= 0) {
            GetPointerTostrToConnectInfo();
            pParalist[static_cast<std::size_t>(at)].listFlags |= LF_MODIFIED;
            ReleasePointerTostrToConnectInfo();
        }
    }
    // the tree then shows what the list holds, a limit in place of a value
    // beyond it; a box opened again meanwhile keeps what it shows
    TakeOver(e.panel, index, e.input, e.value, nullptr, !PanelVisible(e.panel));
    FillListTree(panel10, admin, lVar, 1);
    ReleaseSequencerAndWorker(ReleaseAsBefore);
    return true;
}

// Write: the value taken over and the single write queued for the
// sequencer. False when the program ends first.
bool CarryOutWrite(const Edit &e)
{
    int index = IndexOfNumber(e.number);
    if (index < 0)
        return true;
    const int linkUp = Record().linkUp;
    const bool listExists = !pParalist.empty() && amountReadWriteables > 0;
    if (linkUp != 1 || !listExists) {
        TakeOver(e.panel, index, e.input, e.value, nullptr, BoxShows(e, index));
        if (linkUp == 0)
            MessagePopup("Error! (fenmora 2796)", "           Unit not connected!");
        return true;
    }

    // The value goes into the list only once no tick and no list job can
    // touch it; a road (the first full read, the write before) ends first.
    const int held = HoldSequencerAndWorker(HoldAfterRoad);
    if (held == HoldRoadRunning) {
        if (Ending())
            return false;
        MessagePopup(kSequencerBusyTitle, kSequencerBusyText);
        return true;
    }
    const int stillUp = held == HoldLinkUp;
    index = IndexOfNumber(e.number);
    bool clamped = false;
    const int at = index < 0 ? -1 : TakeOver(e.panel, index, e.input, e.value, &clamped, BoxShows(e, index));
    // the row shows the limit that is written in place of the value typed
    if (clamped)
        FillListTree(panel10, admin, lVar, 1);
    if (stillUp == 1 && at >= 0) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->singleWritePending = 1;
        ci->singleIndex = at;
        ci->timerStep = StepWriteIdentity;
        ReleasePointerTostrToConnectInfo();
        SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 1);
    }
    ReleaseSequencerAndWorker(ReleaseRunning);
    // the link dropped while the worker was brought to rest
    if (stillUp == 0 && at >= 0)
        MessagePopup(kWriteFailedTitle, kWriteFailedText);
    return true;
}

// Queues the edit; the first of them carries out each in turn (its waits
// serve events, in which the user may give the next). Once the program
// ends, what still waits is dropped.
void CarryOut(const Edit &e)
{
    s_edits.push_back(e);
    if (s_carryingOut)
        return;
    s_carryingOut = true;
    while (!s_edits.empty()) {
        const Edit next = s_edits.front();
        s_edits.pop_front();
        if (!(next.write ? CarryOutWrite(next) : CarryOutAccept(next)))
            s_edits.clear();
    }
    s_carryingOut = false;
}

// Enter in the box (fromKey) or the accept button: the box closes at once,
// the value is taken over once the list is free.
void Accept(int panel, int fromKey)
{
    const int index = EditedIndex();
    if (index < 0)
        return;
    Edit e;
    e.panel = panel;
    e.number = pConfigPara[static_cast<std::size_t>(index)].paraNumber;
    e.input = VisibleInput(panel);
    e.value = InputValue(panel, e.input, pConfigPara[static_cast<std::size_t>(index)].physValue);
    HidePanel(panel);
    if (fromKey) {
        SetActivePanel(panel10);
        FocusTree();
    }
    RestingState(panel);
    CarryOut(e);
}

void FocusInput(int panel, int index)
{
    if (Visible(panel, EDIT_NUMERIC)) {
        SetActiveCtrl(panel, EDIT_NUMERIC);
    } else if (index >= 0 && (pConfigPara[static_cast<std::size_t>(index)].paraFlags & PF_IP_ADDRESS)) {
        for (int i = 0; i < 4; ++i)
            SetCtrlAttribute(panel, kAddressFields[i], ATTR_CTRL_TAB_POSITION, i);
        SetActiveCtrl(panel, EDIT_IP_1);
    } else {
        SetActiveCtrl(panel, EDIT_RING);
    }
}

// Opens the box for the tree's active row when it is a parameter row.
void OpenForActiveRow(int panel, int control)
{
    int head = -1, active = -1;
    GetTreeItemFromLabel(panel, control, VAL_ALL, 0, kParameterHeadLabel, &head);
    GetActiveTreeItem(panel, control, &active);
    int parent = -1;
    if (active >= 0 && GetTreeItemParent(panel, control, active, &parent) == 0 && parent < 0)
        active = 0;
    if (head < 0 || active <= head)
        return;
    int value = 0;
    if (GetValueFromIndex(panel, control, active, &value) != 0)
        return;
    const int index = Input(panel1, panel2, lVar, value);
    if (index < 0)
        return;
    SetGetGlobalStaticIndex(0, index);
    SetPanelAttribute(panel2, ATTR_WIDTH, EditBoxWidth);
    SetPanelAttribute(panel2, ATTR_HEIGHT, EditBoxHeight);
    DisplayPanel(panel2);
    SetActivePanel(panel2);
    // Already the active panel: no focus event follows, so focus here too.
    FocusInput(panel2, index);
}

// Raw limit to its physical value, rounded as the display rounds it.
double LimitToPhys(const ConfigParameter &r, std::int32_t raw)
{
    double x = raw;
    if (r.paraFlags & PF_RECIPROCAL)
        x = x == 0 ? 0 : 1.0 / x;
    if (r.paraFlags & PF_SQUARE)
        x = x * x;
    x = x * r.physFactor + r.physOffset;
    int exponent = 0, decimals = 0;
    RoundUp(&exponent, static_cast<float>(x));
    BuildValue(&decimals, exponent, static_cast<int>(r.sigDigits), &x);
    char text[128];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 60),
                  static_cast<double>(static_cast<float>(x)));
    TreatZero(text);
    return std::strtod(text, nullptr);
}

} // namespace

// ---- the panel -------------------------------------------------------------------------

int NewEditPanel(int parentPanel)
{
    const int panel = NewPanel(parentPanel, "Parameter", 200, 200, EditBoxHeight, EditBoxWidth);
    if (panel < 0)
        return panel;
    auto place = [panel](int kind, int id, const char *label, int top, int left, int width) {
        NewCtrl(panel, kind, id, label, top, left);
        SetCtrlAttribute(panel, id, ATTR_WIDTH, width);
    };
    place(CTRL_NUMERIC, EDIT_NUMERIC, "", 16, 8, 136);
    SetCtrlAttribute(panel, EDIT_NUMERIC, ATTR_DATA_TYPE, VAL_DOUBLE);
    InstallCtrlCallback(panel, EDIT_NUMERIC, numeric, nullptr);
    place(CTRL_RING, EDIT_RING, "", 16, 8, 136);
    InstallCtrlCallback(panel, EDIT_RING, EditRing, nullptr);
    for (int i = 0; i < 4; ++i) {
        place(CTRL_NUMERIC, kAddressFields[i], "", 16, 8 + i * 36, 30);
        SetCtrlAttribute(panel, kAddressFields[i], ATTR_MIN_VALUE, 0.0);
        SetCtrlAttribute(panel, kAddressFields[i], ATTR_MAX_VALUE, 255.0);
    }
    for (int i = 0; i < 3; ++i) {
        place(CTRL_TEXT_MSG, kSeparators[i], "", 18, 39 + i * 36, 5);
        SetCtrlVal(panel, kSeparators[i], ".");
    }
    // room for the buttons' labels in the panel's fixed width
    place(CTRL_TEXT_MSG, EDIT_UNIT, "", 18, 150, 42);
    place(CTRL_COMMAND_BUTTON, EDIT_ACCEPT, "OK", 14, 194, 34);
    InstallCtrlCallback(panel, EDIT_ACCEPT, QuitCallback, nullptr);
    place(CTRL_DECORATION, EDIT_WRITE_FRAME, "", 11, 231, 50);
    SetCtrlAttribute(panel, EDIT_WRITE_FRAME, ATTR_HEIGHT, 30);
    place(CTRL_COMMAND_BUTTON, EDIT_WRITE, "Write", 14, 234, 44);
    SetCtrlAttribute(panel, EDIT_WRITE, ATTR_TOOLTIP_TEXT, "Write this parameter to the device");
    // the field keeps the focus: what is typed next is the next value
    SetCtrlAttribute(panel, EDIT_WRITE, ATTR_TAKE_FOCUS_ON_CLICK, 0);
    InstallCtrlCallback(panel, EDIT_WRITE, SingleWrite, nullptr);
    place(CTRL_COMMAND_BUTTON, EDIT_CANCEL, "Cancel", 14, 284, 52);
    InstallCtrlCallback(panel, EDIT_CANCEL, CancelPanel, nullptr);
    RestingState(panel);
    InstallPanelCallback(panel, panel_2, nullptr);
    return panel;
}

int SetGetGlobalStaticIndex(int mode, int index)
{
    if (mode == 0) {
        s_editIndex = index;
        return index;
    }
    return mode == 1 ? s_editIndex : -1;
}

// ---- preparing the box -----------------------------------------------------------------

int Input(int /*mainPanel*/, int editPanel, int language, int treeValue)
{
    std::uint32_t found = 0;
    if (treeValue < 0 || FindPositionInStructure(static_cast<std::uint32_t>(treeValue), &found) != 0)
        return -1;
    const int index = static_cast<int>(found);
    const ConfigParameter &r = pConfigPara[found];

    // Every opening decides the input kind afresh.
    RestingState(editPanel);
    char unit[sizeof r.paraUnit + 1] = {};
    FindUnitForNumber(r.paraNumber, unit);
    SetCtrlVal(editPanel, EDIT_UNIT, unit);
    SetPanelAttribute(editPanel, ATTR_TITLE, FindStringInputNumber(language, r.paraNumber, NameLineCount()));

    CheckStringParameter(language, index, editPanel);
    CheckIP_Parameter(index, editPanel);

    double upper = 0, lower = 0;
    if (DigitToPhysRange(index, &upper, &lower) == 0) {
        storeInput.physMin = std::min(upper, lower);
        storeInput.physMax = std::max(upper, lower);
    }

    const double v = r.physValue;
    const int s = static_cast<int>(r.sigDigits);
    const int precision = FM_SnapPostDecPnt(v, DisplayDecimals(v, s));
    const double increment = v == 0 ? static_cast<double>(s) : std::pow(10.0, -precision);
    SetCtrlAttribute(editPanel, EDIT_NUMERIC, ATTR_PRECISION, precision);
    SetCtrlAttribute(editPanel, EDIT_NUMERIC, ATTR_INCR_VALUE, increment);
    SetCtrlVal(editPanel, EDIT_NUMERIC, v);
    s_valueTyped = 0;

    storeInput.shownValue = v;
    storeInput.paraIndex = index;
    return index;
}

int SearchStringParameter(int number, int language, int lines, int *count)
{
    int matches = 0, last = -1;
    if (language >= 0 && static_cast<std::size_t>(language) < pt3dPnames.size()) {
        const auto &table = pt3dPnames[static_cast<std::size_t>(language)];
        const int n = std::min(lines, static_cast<int>(table.size()));
        for (int i = 0; i < n; ++i) {
            // "12" (name line) and "12.3" (value text) both give 12
            const float leading = std::strtof(table[static_cast<std::size_t>(i)].data(), nullptr);
            if (static_cast<int>(leading) == number) {
                ++matches;
                last = i;
            }
        }
    }
    if (matches == 0) {
        if (count)
            *count = -1;
        return -1;
    }
    if (count)
        *count = matches - 1;
    return last - matches + 2;
}

int CheckStringParameter(int language, int index, int editPanel)
{
    if (index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return 0;
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    if (!(r.paraFlags & PF_TEXT))
        return 0;

    int count = 0;
    const int first = SearchStringParameter(static_cast<int>(r.paraNumber), language, NameLineCount(), &count);
    ClearListCtrl(editPanel, EDIT_RING);
    for (int i = 0; first >= 0 && i < count; ++i) {
        const auto &table = pt3dPnames[static_cast<std::size_t>(language)];
        if (static_cast<std::size_t>(first + i) >= table.size())
            break;
        const auto &field = table[static_cast<std::size_t>(first + i)];
        const std::string line(field.data(), strnlen(field.data(), field.size()));
        // "number.value<TAB>text"; the point is looked for in the number
        // itself, so that numbers of four digits and more work too
        const std::size_t end = line.find_first_of("\t ");
        const std::size_t point = line.find('.');
        const int value = point != std::string::npos && point < end ? std::atoi(line.c_str() + point + 1) : 0;
        const std::size_t tab = line.find('\t');
        std::string label = tab == std::string::npos ? line : line.substr(tab + 1);
        while (!label.empty() && (label.back() == '\r' || label.back() == '\n'))
            label.pop_back();
        InsertListItem(editPanel, EDIT_RING, -1, label.c_str(), value);
    }
    SetCtrlVal(editPanel, EDIT_RING, static_cast<int>(r.physValue));

    Show(editPanel, EDIT_NUMERIC, 0);
    ShowAddress(editPanel, 0);
    Show(editPanel, EDIT_RING, 1);
    return 1;
}

int CheckIP_Parameter(int index, int editPanel)
{
    if (index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return 0;
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    if (!(r.paraFlags & PF_IP_ADDRESS))
        return 0;
    Show(editPanel, EDIT_NUMERIC, 0);
    Show(editPanel, EDIT_RING, 0);
    ShowAddress(editPanel, 1);
    const std::uint32_t address = static_cast<std::uint32_t>(r.digitValue);
    for (int i = 0; i < 4; ++i)
        SetCtrlVal(editPanel, kAddressFields[i], static_cast<int>((address >> (24 - 8 * i)) & 0xFFu));
    return 0;
}

int DigitToPhysRange(int index, double *upper, double *lower)
{
    if (index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return -1;
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    if (r.paraFlags & PF_NO_CONVERSION)
        return -1;
    if (r.paraFlags & PF_TEXT) {
        if (upper)
            *upper = r.maxDigits;
        if (lower)
            *lower = r.minDigits;
        return 0;
    }
    if (upper)
        *upper = LimitToPhys(r, r.maxDigits);
    if (lower)
        *lower = LimitToPhys(r, r.minDigits);
    return 0;
}

int CheckPrecAndStep(double x, int index, int *precision, double *step, int direction)
{
    int p = 0;
    double dx = 0;
    if (index >= 0 && static_cast<std::size_t>(index) < pConfigPara.size()) {
        const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
        const int is16Bit = WordSize() == WORD_SIZE_16_BIT;
        const int s = static_cast<int>(r.sigDigits);
        const bool isSigned = (r.paraFlags & PF_SIGNED) != 0;
        std::int32_t raw = FM_ValToDigi(x, r.paraFlags, r.physFactor, r.physOffset);
        // A larger raw value is a smaller physical one.
        const bool up = (r.paraFlags & PF_RECIPROCAL) ? direction == 0 : direction != 0;
        auto less = [isSigned](std::int32_t a, std::int32_t b) {
            return isSigned ? a < b : static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
        };

        char t0[512], t[512];
        std::snprintf(t0, sizeof t0, "%f", x);
        std::strcpy(t, t0);
        double y = x;
        int d = 0;
        // an unconvertible value (message shown already) has no next step
        while (raw != DIGITS_NOT_READ && std::strcmp(t, t0) == 0) {
            if (up && less(raw, r.maxDigits))
                raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) + 1u);
            else if (!up && less(r.minDigits, raw))
                raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) - 1u);
            else
                break;
            y = FM_DigiToVal(raw, r.paraFlags, r.physFactor, r.physOffset, is16Bit);
            if (y != 0) {
                d = DisplayDecimals(y, s);
                y = FM_RoundDoubleVal(y, d);
            } else {
                d = 0;
            }
            std::snprintf(t, sizeof t, "%f", y);
        }
        if (d < 0)
            d = 0;
        dx = std::fabs(y - x);
        p = FM_SnapPostDecPnt(y, d);
    }
    if (precision)
        *precision = p;
    if (step)
        *step = dx;
    return 0;
}

// ---- callbacks -------------------------------------------------------------------------

int ParaTree(int panel, int control, int event, void * /*callbackData*/, int /*eventData1*/, int eventData2)
{
    switch (event) {
    case EVENT_LEFT_CLICK:
        if (PanelVisible(panel2))
            HidePanel(panel2);
        break;
    case EVENT_LEFT_DOUBLE_CLICK:
        OpenForActiveRow(panel, control);
        break;
    case EVENT_KEYPRESS:
        if (GetKeyPressEventVirtualKey(eventData2) == VAL_ENTER_VKEY)
            OpenForActiveRow(panel, control);
        break;
    default:
        break;
    }
    return 0;
}

int panel_2(int panel, int event, void * /*callbackData*/, int /*eventData1*/, int eventData2)
{
    const int index = EditedIndex();
    if (index < 0)
        return 0;
    switch (event) {
    case EVENT_GOT_FOCUS:
        FocusInput(panel, index);
        break;
    case EVENT_LOST_FOCUS:
        HidePanel(panel);
        RestingState(panel);
        FocusTree();
        break;
    case EVENT_KEYPRESS: {
        const int key = GetKeyPressEventVirtualKey(eventData2);
        if (key == VAL_ENTER_VKEY) {
            Accept(panel, 1);
        } else if (key == VAL_ESC_VKEY) {
            HidePanel(panel);
            SetActivePanel(panel10);
            FocusTree();
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

int numeric(int panel, int control, int event, void * /*callbackData*/, int /*eventData1*/, int eventData2)
{
    const int index = EditedIndex();
    if (index < 0)
        return 0;
    if (event == EVENT_KEYPRESS) {
        const int character = eventData2 & VAL_ASCII_KEY_MASK;
        if (character != 0 && !(eventData2 & VAL_MENUKEY_MODIFIER)) {
            if (character == '.') {
                s_valueTyped = 1;
            } else if (character == ',') {
                // the comma works as the decimal point
                FakeKeystroke('.');
                s_valueTyped = 1;
            }
        }
        if (eventData2 >= '0' && eventData2 <= '9')
            s_valueTyped = 1;
        else if (GetKeyPressEventVirtualKey(eventData2) == VAL_FWD_DELETE_VKEY)
            s_valueTyped = 1;
        return 0;
    }
    // a hidden box has closed: what reaches it now is no edit
    if (event != EVENT_VAL_CHANGED || !PanelVisible(panel))
        return 0;

    double u = storeInput.shownValue;
    GetCtrlVal(panel, control, &u);
    if (s_valueTyped == 0) {
        int p = 0;
        double step = 0;
        if (u > storeInput.shownValue && index == storeInput.paraIndex) {
            CheckPrecAndStep(storeInput.shownValue, index, &p, &step, 1);
            u = storeInput.shownValue + step;
        } else if (u < storeInput.shownValue && index == storeInput.paraIndex) {
            CheckPrecAndStep(storeInput.shownValue, index, &p, &step, 0);
            u = storeInput.shownValue - step;
        } else {
            GetCtrlAttribute(panel, control, ATTR_PRECISION, &p);
        }
        SetCtrlAttribute(panel, control, ATTR_PRECISION, p);
        SetCtrlAttribute(panel, control, ATTR_INCR_VALUE, std::pow(10.0, -p));
    }
    SetCtrlVal(panel, control, u);
    s_valueTyped = 0;
    storeInput.shownValue = u;
    if (AutoWriteChecked())
        SingleWrite(panel, EDIT_WRITE, EVENT_COMMIT, nullptr, 0, 0);
    return 0;
}

int EditRing(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/)
{
    if (EditedIndex() < 0 || event != EVENT_VAL_CHANGED || !PanelVisible(panel))
        return 0;
    // the write takes the ring's value over itself
    if (AutoWriteChecked())
        SingleWrite(panel, EDIT_WRITE, EVENT_COMMIT, nullptr, 0, 0);
    return 0;
}

int QuitCallback(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                 int /*eventData2*/)
{
    if (event == EVENT_COMMIT)
        Accept(panel, 0);
    return 0;
}

int SingleWrite(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                int /*eventData2*/)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int index = EditedIndex();
    if (index < 0)
        return 0;
    Edit e;
    e.write = true;
    e.panel = panel;
    e.number = pConfigPara[static_cast<std::size_t>(index)].paraNumber;
    e.input = VisibleInput(panel);
    e.value = InputValue(panel, e.input, pConfigPara[static_cast<std::size_t>(index)].physValue);
    // the field (or the ring) keeps the focus, not the button pressed
    if (e.input == EDIT_NUMERIC || e.input == EDIT_RING)
        SetActiveCtrl(panel, e.input);
    CarryOut(e);
    return 0;
}

int CancelPanel(int panel, int /*control*/, int event, void * /*callbackData*/, int /*eventData1*/,
                int /*eventData2*/)
{
    if (event == EVENT_COMMIT)
        HidePanel(panel);
    return 0;
}

void AutoWrite(int menuBar, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
    int checked = 0;
    GetMenuBarAttribute(menuBar, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, &checked);
    checked = !checked;
    SetMenuBarAttribute(menuBar, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, checked);
    Show(panel2, EDIT_WRITE, !checked);
    Show(panel2, EDIT_WRITE_FRAME, !checked);
}
