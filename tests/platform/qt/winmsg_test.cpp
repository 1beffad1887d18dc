// The real main window offscreen: its state changes reach the size hook as
// size messages, and the end task reaches the top-level panels.
#include "support/qt_fixture.h"

#include <cstdint>
#include <vector>

#include "platform/ui/winmsg.h"

namespace {

// Collects the wParam of each size message the hook receives, in arrival order; the test clears it
// just before acting so only later messages count.
std::vector<int> g_sizes;

// Keeps only WM_SIZE messages and stores their wParam, the size kind, as an int; every message
// returns 0.
int SizeHook(int, int message, void *wParam, void *, void *)
{
    if (message == WM_SIZE)
        g_sizes.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(wParam)));
    return 0;
}

// Panel handles that received the end-task event, in arrival order.
std::vector<int> g_panelEvents;

int PanelCb(int panel, int event, void *, int, int)
{
    if (event == EVENT_END_TASK)
        g_panelEvents.push_back(panel);
    return 0;
}

using WindowMessages = QtViewTest;

TEST_F(WindowMessages, WindowStateChangesAreSizeMessages)
{
    const int panel = NewPanel(0, "Main", 40, 40, 300, 400);
    DisplayPanel(panel);
    int handle = 0;
    // Installing in queue mode returns 0 and gives back a positive handle.
    ASSERT_EQ(InstallWinMsgCallback(panel, WM_SIZE, SizeHook, VAL_MODE_IN_QUEUE, nullptr, &handle), 0);
    EXPECT_GT(handle, 0);
    // The state changes act on the top-level window of the panel's widget, so the widget must
    // exist and be visible first.
    ASSERT_TRUE(Until([&] { return view->PanelWidget(panel) && view->PanelWidget(panel)->isVisible(); }));
    QWidget *window = view->PanelWidget(panel)->window();

    g_sizes.clear();
    window->showMinimized();
    // Each state change must yield exactly one size message before the next step, which fixes the
    // order minimized, maximized, restored.
    ASSERT_TRUE(Until([] { return g_sizes.size() == 1; }));
    window->showMaximized();
    ASSERT_TRUE(Until([] { return g_sizes.size() == 2; }));
    window->showNormal();
    ASSERT_TRUE(Until([] { return g_sizes.size() == 3; }));
    EXPECT_EQ(g_sizes, (std::vector<int>{SIZE_MINIMIZED, SIZE_MAXIMIZED, SIZE_RESTORED}));

    // a removed hook hears nothing more
    ASSERT_EQ(RemoveWinMsgCallback(panel, WM_SIZE), 0);
    // A second removal fails because no hook is left.
    EXPECT_NE(RemoveWinMsgCallback(panel, WM_SIZE), 0);
    window->showMinimized();
    // Neither a real state change nor a directly posted size message may reach the removed hook;
    // Settle lets both be handled before the count is checked.
    ui::PostWindowMessage(panel, WM_SIZE, SIZE_RESTORED);
    Settle();
    EXPECT_EQ(g_sizes.size(), 3u);
}

TEST_F(WindowMessages, EndTaskReachesTheTopLevelPanels)
{
    const int main = NewPanel(0, "Main", 40, 40, 300, 400);
    // The child has main as its parent, so it is not a top-level panel.
    const int child = NewPanel(main, "Child", 10, 10, 100, 100);
    InstallPanelCallback(main, PanelCb, nullptr);
    InstallPanelCallback(child, PanelCb, nullptr);
    g_panelEvents.clear();
    ui::PostEndTask();
    ASSERT_TRUE(Until([] { return !g_panelEvents.empty(); }));
    // After the first event arrives, Settle gives any other panel time to get one too, so a child
    // wrongly notified would show up in the list.
    Settle();
    EXPECT_EQ(g_panelEvents, std::vector<int>{main});
    DiscardPanel(main);
    Settle();
}

}  // namespace
