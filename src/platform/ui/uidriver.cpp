// Test driver: user input posted to the model, the loop run until idle.
#include "platform/ui/uidriver.h"

#include "platform/ui/model_internal.h"

#include <chrono>
#include <thread>

namespace ui {

// The responder is created even when it is not installed, so responder() always refers to a live
// object. installed_ tells the destructor whether to remove it.
UiDriver::UiDriver(bool installResponder)
    : responder_(std::make_shared<ScriptedResponder>()), installed_(installResponder)
{
    BindLoopThread();
    if (installed_)
        SetPopupResponder(responder_);
}

UiDriver::~UiDriver()
{
    // Clears the global responder only if this driver installed one, whichever responder is
    // installed by then.
    if (installed_)
        SetPopupResponder(nullptr);
}

int UiDriver::RunUntilIdle()
{
    // Binding on every run makes whichever thread drives the test the loop thread.
    BindLoopThread();
    int passes = 0;
    // The cap of 10000 stops a callback that keeps posting work from looping forever; the count
    // returned is then 10000.
    while (passes < 10000 && detail::DispatchPending())
        ++passes;
    return passes;
}

void UiDriver::RunFor(int milliseconds)
{
    BindLoopThread();
    // The deadline is fixed once, so time spent in callbacks counts against it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!detail::DispatchPending()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // An idle loop waits for what is left, clamped to 1..20 ms. With 45 ms left it waits
            // 20; with 0 or less left it waits 1 before the loop test ends it.
            detail::WaitForInput(static_cast<int>(std::max<long long>(1, std::min<long long>(left.count(), 20))));
        }
    }
}

void UiDriver::Click(int panel, int control)
{
    PostCommit(panel, control);
    RunUntilIdle();
}

void UiDriver::SetValue(int panel, int control, int value)
{
    // PostValue applies the value and then commits, so callbacks see both before this returns.
    PostValue(panel, control, value);
    RunUntilIdle();
}

void UiDriver::SetValue(int panel, int control, double value)
{
    PostValue(panel, control, value);
    RunUntilIdle();
}

void UiDriver::SetValue(int panel, int control, const std::string &text)
{
    PostValue(panel, control, text);
    RunUntilIdle();
}

void UiDriver::Select(int panel, int control, int index)
{
    PostSelectIndex(panel, control, index);
    RunUntilIdle();
}

void UiDriver::Check(int panel, int control, int index, bool checked)
{
    PostCheckItem(panel, control, index, checked);
    RunUntilIdle();
}

void UiDriver::Type(int panel, int control, const std::string &characters)
{
    // Each byte is posted and drained on its own, so callbacks see one key at a time. Going
    // through unsigned char keeps bytes above 127 as codes 128..255 rather than negative ones.
    for (unsigned char ch : characters) {
        PostKeystroke(panel, control, ch);
        RunUntilIdle();
    }
}

void UiDriver::Key(int panel, int control, int keyCode)
{
    // keyCode may carry a virtual key and modifier bits, for example VAL_MENUKEY_MODIFIER | 'C'.
    PostKeystroke(panel, control, keyCode);
    RunUntilIdle();
}

void UiDriver::ClickItem(int panel, int control, int item, int column)
{
    PostClick(panel, control, EVENT_LEFT_CLICK, item, column);
    RunUntilIdle();
}

void UiDriver::RightClickItem(int panel, int control, int item, int column)
{
    // A right click that the tree's callback does not swallow can open the built-in menu
    // (RunCtrlMenu), which the responder must answer.
    PostClick(panel, control, EVENT_RIGHT_CLICK, item, column);
    RunUntilIdle();
}

void UiDriver::DoubleClickItem(int panel, int control, int item, int column)
{
    // A real double click is preceded by a single click, so both are posted and drained in one
    // run, in that order.
    PostClick(panel, control, EVENT_LEFT_CLICK, item, column);
    PostClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, item, column);
    RunUntilIdle();
}

void UiDriver::ChooseMenu(int menuBar, int itemId, int panel)
{
    PostMenuChoice(menuBar, itemId, panel);
    RunUntilIdle();
}

void UiDriver::ClickToolbar(int toolbar, const std::string &description)
{
    int control = 0;
    // An unknown description does nothing and reports nothing; otherwise it clicks the item's
    // control on the toolbar's own panel.
    if (Toolbar_GetCtrlFromDescription(toolbar, description.c_str(), &control) == 0)
        Click(Toolbar_GetPanel(toolbar), control);
}

void UiDriver::ChangeTab(int panel, int tabControl, int pageIndex)
{
    PostTabChange(panel, tabControl, pageIndex);
    RunUntilIdle();
}

void UiDriver::Resize(int panel, int width, int height)
{
    PostPanelResize(panel, width, height);
    RunUntilIdle();
}

void UiDriver::Close(int panel)
{
    PostPanelClose(panel);
    RunUntilIdle();
}

void UiDriver::Focus(int panel, int control)
{
    PostFocus(panel, control);
    RunUntilIdle();
}

std::string UiDriver::Text(int panel, int control)
{
    // Read-backs run no loop; they show the model as it stands.
    return CtrlText(panel, control);
}

int UiDriver::IntValue(int panel, int control)
{
    int v = 0;
    // v stays 0 when the read fails, so 0 is also the result for a bad address or a text-valued
    // control.
    GetCtrlVal(panel, control, &v);
    return v;
}

double UiDriver::DoubleValue(int panel, int control)
{
    double v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
}

bool UiDriver::Visible(int panel, int control)
{
    int v = 0;
    // control 0 reads the panel's own attribute.
    if (control)
        GetCtrlAttribute(panel, control, ATTR_VISIBLE, &v);
    else
        GetPanelAttribute(panel, ATTR_VISIBLE, &v);
    return v != 0;
}

bool UiDriver::Dimmed(int panel, int control)
{
    int v = 0;
    if (control)
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
    else
        GetPanelAttribute(panel, ATTR_DIMMED, &v);
    return v != 0;
}

std::string UiDriver::ItemLabel(int panel, int control, int item)
{
    auto snap = Items(panel, control);
    // An out-of-range item gives an empty string, as does a bad address, because Items is then
    // empty.
    return item >= 0 && item < static_cast<int>(snap.items.size()) ? snap.items[item].label : std::string();
}

std::string UiDriver::ItemText(int panel, int control, int item)
{
    return SplitColourEscape(ItemLabel(panel, control, item)).text;
}

std::string UiDriver::Cell(int panel, int control, int item, int column)
{
    char buf[1024] = "";
    // Text beyond 1023 characters is cut; buf stays empty when the read fails.
    GetTreeCellAttribute(panel, control, item, column, ATTR_LABEL_TEXT, buf, sizeof buf);
    return buf;
}

int UiDriver::CellColour(int panel, int control, int item, int column)
{
    int c = -1;
    // Stays -1 when the cell's colour cannot be read.
    GetTreeCellAttribute(panel, control, item, column, ATTR_TEXT_COLOR, &c);
    return c;
}

int UiDriver::ItemImage(int panel, int control, int item)
{
    int v = -1;
    // Reads the collapsed image only; the expanded one may differ.
    GetTreeItemAttribute(panel, control, item, ATTR_COLLAPSED_IMAGE_INDEX, &v);
    return v;
}

bool UiDriver::ItemChecked(int panel, int control, int item)
{
    int v = 0;
    IsListItemChecked(panel, control, item, &v);
    return v != 0;
}

std::vector<std::string> UiDriver::ItemLabels(int panel, int control)
{
    std::vector<std::string> out;
    // Labels as stored, colour escapes included, in display order.
    for (auto &item : Items(panel, control).items)
        out.push_back(item.label);
    return out;
}

std::string UiDriver::MenuItemName(int menuBar, int itemId)
{
    char buf[256] = "";
    GetMenuBarAttribute(menuBar, itemId, ATTR_ITEM_NAME, buf, sizeof buf);
    return buf;
}

bool UiDriver::MenuItemChecked(int menuBar, int itemId)
{
    int v = 0;
    GetMenuBarAttribute(menuBar, itemId, ATTR_CHECKED, &v);
    return v != 0;
}

bool UiDriver::MenuItemDimmed(int menuBar, int itemId)
{
    int v = 0;
    GetMenuBarAttribute(menuBar, itemId, ATTR_DIMMED, &v);
    return v != 0;
}

std::vector<std::string> UiDriver::MenuEntryNames(int menuBar, int menuId)
{
    std::vector<std::string> out;
    int id = 0;
    // Follows the entry chain from the first id to 0. A failed read leaves the id at 0, so a bad
    // bar or menu gives an empty vector; separators give an entry too.
    GetMenuBarAttribute(menuBar, menuId, ATTR_FIRST_ITEM_ID, &id);
    while (id > 0) {
        out.push_back(MenuItemName(menuBar, id));
        int next = 0;
        GetMenuBarAttribute(menuBar, id, ATTR_NEXT_ITEM_ID, &next);
        id = next;
    }
    return out;
}

}  // namespace ui
