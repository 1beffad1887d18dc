#pragma once
// Drives the user-interface model as a user would, for tests: post input,
// run the loop until nothing is pending, read back what is shown.

#include "platform/ui/uimodel.h"

#include <string>
#include <vector>

namespace ui {

class UiDriver {
public:
    // Installs a ScriptedResponder (see responder()) unless told not to.
    explicit UiDriver(bool installResponder = true);
    ~UiDriver();

    ScriptedResponder &responder() { return *responder_; }

    // Input, each followed by RunUntilIdle.
    void Click(int panel, int control);                        // button press / commit
    void SetValue(int panel, int control, int value);          // typed/chosen by the user
    void SetValue(int panel, int control, double value);
    void SetValue(int panel, int control, const std::string &text);
    void Select(int panel, int control, int index);
    void Check(int panel, int control, int index, bool checked);
    void Type(int panel, int control, const std::string &characters);
    void Key(int panel, int control, int keyCode);
    void ClickItem(int panel, int control, int item, int column = 0);    // left click
    void RightClickItem(int panel, int control, int item, int column = 0);
    void DoubleClickItem(int panel, int control, int item, int column = 0);
    void ChooseMenu(int menuBar, int itemId, int panel);
    void ClickToolbar(int toolbar, const std::string &description);
    void ChangeTab(int panel, int tabControl, int pageIndex);
    void Resize(int panel, int width, int height);
    void Close(int panel);
    void Focus(int panel, int control);

    // Delivers everything pending (events, deferred calls, due timer ticks)
    // on the calling thread, which becomes the loop thread, until nothing is
    // left. Returns the number of passes that delivered something.
    int RunUntilIdle();
    // Runs the loop for the given time (timer ticks included).
    void RunFor(int milliseconds);

    // Reading back.
    std::string Text(int panel, int control);
    int IntValue(int panel, int control);
    double DoubleValue(int panel, int control);
    bool Visible(int panel, int control = 0);
    bool Dimmed(int panel, int control = 0);
    std::string ItemLabel(int panel, int control, int item);      // as stored
    std::string ItemText(int panel, int control, int item);       // as shown (no colour escape)
    std::string Cell(int panel, int control, int item, int column);
    int CellColour(int panel, int control, int item, int column);
    int ItemImage(int panel, int control, int item);
    bool ItemChecked(int panel, int control, int item);
    std::vector<std::string> ItemLabels(int panel, int control);
    std::string MenuItemName(int menuBar, int itemId);
    bool MenuItemChecked(int menuBar, int itemId);
    bool MenuItemDimmed(int menuBar, int itemId);
    std::vector<std::string> MenuEntryNames(int menuBar, int menuId);

private:
    std::shared_ptr<ScriptedResponder> responder_;
    bool installed_;
};

}  // namespace ui
