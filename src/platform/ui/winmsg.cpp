// Window-message hooks and their queued delivery.
#include "platform/ui/winmsg.h"

#include <mutex>
#include <vector>

#include "platform/ui/model_internal.h"

namespace {

// One registration per panel and message pair; handle is what the caller receives through
// postingHandle.
struct Hook {
    int panel;
    int message;
    WinMsgCallbackPtr callback;
    void *data;
    int handle;
};

std::mutex s_mutex;
std::vector<Hook> s_hooks;
int s_nextHandle = 1;

}  // namespace

int InstallWinMsgCallback(int panel, int message, WinMsgCallbackPtr callback, int callingMode,
                          void *callbackData, int *postingHandle)
{
    // Only queued delivery is accepted, so every callback runs from the posted task and never
    // inside the poster's call.
    if (!callback || callingMode != VAL_MODE_IN_QUEUE)
        return UIE_BadValue;
    {
        // The transaction's scope ends before s_mutex is locked, so the two are never held at
        // once.
        ui::detail::Txn txn;
        if (!ui::detail::FindPanel(panel))
            return UIE_BadPanel;
    }
    std::lock_guard lock(s_mutex);
    // Registering the same panel and message again replaces the callback and data but keeps the
    // first handle.
    for (Hook &hook : s_hooks)
        if (hook.panel == panel && hook.message == message) {
            hook.callback = callback;
            hook.data = callbackData;
            if (postingHandle)
                *postingHandle = hook.handle;
            return 0;
        }
    // Handles start at 1 and grow by one per new registration; a removed handle is not reused.
    s_hooks.push_back({panel, message, callback, callbackData, s_nextHandle++});
    if (postingHandle)
        *postingHandle = s_hooks.back().handle;
    return 0;
}

int RemoveWinMsgCallback(int panel, int message)
{
    std::lock_guard lock(s_mutex);
    // Only the first match is erased, and the loop returns at once, so the invalidated iterator is
    // never advanced.
    for (auto it = s_hooks.begin(); it != s_hooks.end(); ++it)
        if (it->panel == panel && it->message == message) {
            s_hooks.erase(it);
            return 0;
        }
    return UIE_BadValue;
}

namespace ui {

void PostWindowMessage(int panel, int message, std::intptr_t wParam)
{
    // Everything is captured by value, because the task runs after this call has returned.
    detail::Post([=] {
        std::vector<Hook> due;
        {
            std::lock_guard lock(s_mutex);
            // A panel of 0 matches hooks on every panel.
            for (const Hook &hook : s_hooks)
                if ((panel == 0 || hook.panel == panel) && hook.message == message)
                    due.push_back(hook);
        }
        // no lock held: a hook may show a message box
        for (const Hook &hook : due)
            hook.callback(hook.panel, message, reinterpret_cast<void *>(wParam), nullptr, hook.data);
    });
}

void PostEndTask()
{
    // a box open now, in any thread, must not hold the end task up
    EndAllWaits();
    detail::Post([] {
        std::vector<int> topLevel;
        // A panel counts as top level only when its parent attribute reads successfully as 0.
        for (int panel : Panels()) {
            int parent = -1;
            if (GetPanelAttribute(panel, ATTR_PANEL_PARENT, &parent) >= 0 && parent == 0)
                topLevel.push_back(panel);
        }
        // Targets are gathered first, so delivery does not walk Panels() while the handlers run.
        for (int panel : topLevel)
            detail::DeliverPanelEvent(panel, EVENT_END_TASK, 0, 0);
    });
}

}  // namespace ui
