#pragma once
// Readings the view needs that the model's public view side does not offer
// yet: the pages of a tab control, the toolbar behind a strip panel with its
// items in order, and the text typed into a numeric so far.

#include <string>
#include <vector>

namespace ui::qt {

std::vector<int> TabPages(int panel, int tabControl);
// The toolbar whose strip the panel is, 0 when it is none.
int StripToolbar(int panel);
// Control ids of a toolbar strip in toolbar order.
std::vector<int> ToolbarItems(int toolbar);
// Typing in progress in a numeric; empty when none.
std::string NumericTyping(int panel, int control);

}  // namespace ui::qt
