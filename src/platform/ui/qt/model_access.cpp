// Kept in one place so that it shrinks to nothing once the model offers
// these readings itself; every read holds the model's lock.
#include "platform/ui/qt/model_access.h"

#include "platform/ui/model_internal.h"

namespace ui::qt {

using namespace ui::detail;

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
    return c && c->kind == CTRL_NUMERIC ? c->editBuffer : std::string();
}

}  // namespace ui::qt
