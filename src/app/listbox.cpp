/*
 * Keeps the language menu of the main menu bar in step with the loaded languages and carries out a
 * change of language. ChangeLanguage looks only at the fifth menu. When that menu is still the
 * help menu and there are two or more languages, it inserts a language menu in front of it; when
 * it is already the language menu, it empties it and then refills or removes it. LanguageOne moves
 * the check mark and sets lVar from the chosen item's name. It then stops the sequencer timer,
 * waits out a running tick with WaitUntilNoTick, rebuilds the trees and enables the timer again.
 */
#include "app/listbox.h"

#include <algorithm>
#include <cstring>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

namespace {

constexpr int kRootItem = 0;

// The menus of the bar in order, from the panel file's first one.
int NthMenu(int menuBar, int n)
{
    // The walk starts at MENU_FILE, and 0 comes back when the bar can't report its item count for
    // it. Each further step follows the next-item id, so n 1 gives MENU_FILE itself and a chain
    // that ends early gives 0.
    int id = MENU_FILE;
    int entries = 0;
    if (GetMenuBarAttribute(menuBar, id, ATTR_NUM_MENU_ITEMS, &entries) != 0)
        return 0;
    for (int i = 1; i < n && id > 0; ++i) {
        int next = 0;
        if (GetMenuBarAttribute(menuBar, id, ATTR_NEXT_ITEM_ID, &next) != 0)
            return 0;
        id = next;
    }
    return id;
}

bool MenuNamed(int menuBar, int id, const char *name)
{
    char text[64] = {};
    return id > 0 && GetMenuBarAttribute(menuBar, id, ATTR_MENU_NAME, text, sizeof text) == 0 &&
           std::strcmp(text, name) == 0;
}

// A negative index or one past the list would index beyond the language
// tables, so it falls back to the first language.
void KeepIndexInRange(int count)
{
    // With fewer than two languages there is nothing to choose from, so lVar is 0 then as well.
    if (count < 2 || lVar < 0 || lVar >= count)
        lVar = 0;
}

void AppendLanguageItems(int menuBar, int menu, const LanguageName *names, int count)
{
    for (int i = 0; i < count; ++i) {
        char name[LANGUAGE_NAME_WIDTH] = {};
        // One byte less than the width is copied, so the zero-filled last byte ends a name that
        // fills its whole slot.
        std::memcpy(name, names[i].data(), LANGUAGE_NAME_WIDTH - 1);
        const int item = NewMenuItem(menuBar, menu, 0, name, 0, 0, LanguageOne, nullptr);
        if (item > 0)
            SetMenuBarAttribute(menuBar, item, ATTR_CHECKED, i == lVar ? 1 : 0);
    }
}

} // namespace

int FindMenuByName(int menuBar, const char *name)
{
    for (int id = NthMenu(menuBar, 1); id > 0;) {
        if (MenuNamed(menuBar, id, name))
            return id;
        int next = 0;
        if (GetMenuBarAttribute(menuBar, id, ATTR_NEXT_ITEM_ID, &next) != 0)
            break;
        id = next;
    }
    return 0;
}

void WaitUntilNoTick(void)
{
    for (;;) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        // The flag is read while the connection record is held, and the record is released before
        // any wait, so it is never held across the 10 ms pause.
        const int busy = ci ? ci->timerBusy : 0;
        ReleasePointerTostrToConnectInfo();
        if (!busy)
            return;
        SyncWait(Timer(), 0.01);
        ProcessSystemEvents();
    }
}

int ChangeLanguage(const LanguageName *names, int count, int, ConnectInfo *)
{
    if (names == nullptr)
        count = 0;
    KeepIndexInRange(count);

    const int bar = panel1 > 0 ? GetPanelMenuBar(panel1) : 0;
    if (bar <= 0)
        return 0;
    // Help in fifth place means no language menu yet, and the language menu there means one
    // exists; any other name leaves the bar unchanged.
    const int fifth = NthMenu(bar, 5);
    if (MenuNamed(bar, fifth, kHelpMenuName)) {
        if (count < 2)
            return 0;
        const int menu = NewMenu(bar, 0, kLanguageMenuName, fifth);
        if (menu > 0)
            AppendLanguageItems(bar, menu, names, count);
    } else if (MenuNamed(bar, fifth, kLanguageMenuName)) {
        EmptyMenu(bar, fifth);
        if (count < 2) {
            DiscardMenu(bar, fifth);
            return 0;
        }
        AppendLanguageItems(bar, fifth, names, count);
    }
    return 0;
}

void LanguageOne(int menuBar, int menuItem, void *, int)
{
    // Check marks move on panel1's bar when there is one, while the chosen name is read from the
    // bar the callback received.
    const int bar = panel1 > 0 ? GetPanelMenuBar(panel1) : menuBar;
    const int menu = FindMenuByName(bar, kLanguageMenuName);
    if (menu > 0) {
        int item = 0;
        GetMenuBarAttribute(bar, menu, ATTR_FIRST_ITEM_ID, &item);
        while (item > 0) {
            int checked = 0;
            if (GetMenuBarAttribute(bar, item, ATTR_CHECKED, &checked) == 0 && checked) {
                SetMenuBarAttribute(bar, item, ATTR_CHECKED, 0);
                break;
            }
            int next = 0;
            GetMenuBarAttribute(bar, item, ATTR_NEXT_ITEM_ID, &next);
            item = next;
        }
        SetMenuBarAttribute(bar, menuItem, ATTR_CHECKED, 1);
    }

    char chosen[LANGUAGE_NAME_WIDTH + 8] = {};
    if (GetMenuBarAttribute(menuBar, menuItem, ATTR_ITEM_NAME, chosen, sizeof chosen) == 0) {
        // Only names within both amountLanguages and the table are compared; when none matches,
        // lVar keeps its previous value.
        const int count = std::min<int>(amountLanguages, static_cast<int>(pLanguage.size()));
        for (int i = 0; i < count; ++i)
            if (std::strncmp(pLanguage[static_cast<std::size_t>(i)].data(), chosen, LANGUAGE_NAME_WIDTH - 1) == 0) {
                lVar = i;
                break;
            }
    }

    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    WaitUntilNoTick();

    // Counted before the identity rows are rebuilt: three children mean a File row was present,
    // and FillSoftHardIdTree leaves only the two id rows, so the File row is appended again.
    int rootChildren = 0;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, kRootItem, &rootChildren);
    FillSoftHardIdTree(lVar, nullptr, 0);
    if (rootChildren == 3)
        AppendFileRow();

    FillListTree(panel10, admin, lVar, 0);

    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0);
    FillOnlineList(pOnlineValues.data(), amtOnlPar, panel8, PANEL8_TREE);
    CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0);
    FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);

    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
}
