/*
 * Runs each timer on a thread of its own that sleeps until the next due time and calls the
 * callback without holding the timer's lock. A table maps ids to shared timers. The API calls
 * change a timer's fields under its lock and wake its thread, which compares generation to decide
 * whether the period restarts. Discarding takes timers out of the table, then stops and joins
 * their threads.
 */
#include "platform/util/asynctimer.h"
#include "platform/util/asynctimer_testing.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ui/userint.h" // event numbers only

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the table and Run, so it lives until Run returns, even after it has left the table.
struct AsyncTimer {
    int id = 0;
    AsyncTimerCallbackPtr callback = nullptr;
    void *callbackData = nullptr;

    // Guards the fields from enabled to ticks.
    std::mutex lock;
    std::condition_variable changed;
    bool enabled = false;
    double interval = 0;
    int count = -1;         // ticks left, -1 without end
    bool stop = false;
    unsigned generation = 0; // bumped when switched on or the interval changes
    long ticks = 0;          // ticks that have run to their end
    std::thread thread;
};

struct TimerTable {
    std::mutex lock;
    std::map<int, std::shared_ptr<AsyncTimer>> timers;
    // Only grows, so no id is handed out twice.
    int nextId = 1;
};

TimerTable &Table()
{
    static TimerTable table;
    return table;
}

std::shared_ptr<AsyncTimer> Find(int id)
{
    TimerTable &t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.timers.find(id);
    return it == t.timers.end() ? nullptr : it->second;
}

Clock::duration Seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

void Run(std::shared_ptr<AsyncTimer> t)
{
    std::unique_lock<std::mutex> lk(t->lock);
    // seen is the generation the current period was measured from.
    unsigned seen = t->generation;
    Clock::time_point next = Clock::now() + Seconds(t->interval);
    while (!t->stop) {
        // count is only ever lowered, so a spent timer waits here until it is discarded.
        if (!t->enabled || t->count == 0) {
            t->changed.wait(lk, [&] { return t->stop || (t->enabled && t->count != 0); });
            seen = t->generation;
            next = Clock::now() + Seconds(t->interval);
            continue;
        }
        // A timeout returns false and the tick is due. Switching off does not bump the generation,
        // so the wait runs on to next and the check below skips the tick.
        if (t->changed.wait_until(lk, next, [&] { return t->stop || t->generation != seen; })) {
            // switched off and on, or a new interval: the period starts anew
            seen = t->generation;
            next = Clock::now() + Seconds(t->interval);
            continue;
        }
        if (!t->enabled)
            continue;
        // Unlocked so that the callback may set its own timer's attributes without deadlock.
        lk.unlock();
        t->callback(0, t->id, EVENT_TIMER_TICK, t->callbackData, 0, 0);
        lk.lock();
        ++t->ticks;
        seen = t->generation; // a tick may switch its own timer off and on
        if (t->count > 0)
            --t->count;
        // ticks missed while this one ran are dropped
        Clock::time_point now = Clock::now();
        // Example: with an interval of 1 s, the tick due at 2 s runs until 4.5 s. next, now 3, is
        // past, so it becomes 5.5 and the ticks due at 3, 4 and 5 are dropped.
        next += Seconds(t->interval);
        if (next <= now)
            next = now + Seconds(t->interval);
    }
    lk.unlock();
    // The timer's last callback, sent after the loop has ended.
    t->callback(0, t->id, EVENT_DISCARD, t->callbackData, 0, 0);
}

void Stop(const std::shared_ptr<AsyncTimer> &t)
{
    {
        std::lock_guard<std::mutex> g(t->lock);
        t->stop = true;
    }
    t->changed.notify_all();
    // A thread cannot join itself (join would throw), so from inside a tick it is detached
    // instead.
    if (t->thread.get_id() == std::this_thread::get_id())
        t->thread.detach(); // discarded from its own tick: it ends after the tick
    else if (t->thread.joinable())
        t->thread.join();
}

} // namespace

int NewAsyncTimer(double interval, int count, int initialState, AsyncTimerCallbackPtr callback,
                  void *callbackData)
{
    // count must be -1 or at least 1; a NaN interval fails too.
    if (!callback || !(interval > 0) || count == 0 || count < -1)
        return ASYNC_TIMER_ERR_INVALID_VALUE;
    auto t = std::make_shared<AsyncTimer>();
    t->callback = callback;
    t->callbackData = callbackData;
    t->enabled = initialState != 0;
    t->interval = interval;
    t->count = count;

    TimerTable &table = Table();
    std::lock_guard<std::mutex> g(table.lock);
    t->id = table.nextId++;
    {
        // The new thread waits for this lock, so it sees the id set.
        std::lock_guard<std::mutex> tg(t->lock);
        try {
            t->thread = std::thread(Run, t);
        } catch (const std::system_error &) {
            return ASYNC_TIMER_ERR_CANNOT_START;
        }
    }
    // Entered only once the thread runs, so a failed start leaves no entry.
    table.timers[t->id] = t;
    return t->id;
}

int SetAsyncTimerAttribute(int timerId, int attribute, double value)
{
    auto t = Find(timerId);
    if (!t)
        return ASYNC_TIMER_ERR_INVALID_ID;
    std::lock_guard<std::mutex> g(t->lock);
    switch (attribute) {
    case ASYNC_ATTR_ENABLED: {
        bool on = value != 0;
        // Only switching on bumps the generation, so the first tick comes a full interval later.
        if (on && !t->enabled)
            ++t->generation;
        t->enabled = on;
        break;
    }
    case ASYNC_ATTR_INTERVAL:
        if (!(value > 0))
            return ASYNC_TIMER_ERR_INVALID_VALUE;
        // A new interval restarts the period from now.
        if (value != t->interval)
            ++t->generation;
        t->interval = value;
        break;
    default:
        return ASYNC_TIMER_ERR_INVALID_ATTRIBUTE;
    }
    t->changed.notify_all();
    return 0;
}

int SetAsyncTimerAttribute(int timerId, int attribute, int value)
{
    return SetAsyncTimerAttribute(timerId, attribute, static_cast<double>(value));
}

int GetAsyncTimerAttribute(int timerId, int attribute, double *value)
{
    auto t = Find(timerId);
    if (!t)
        return ASYNC_TIMER_ERR_INVALID_ID;
    if (!value)
        return ASYNC_TIMER_ERR_INVALID_VALUE;
    std::lock_guard<std::mutex> g(t->lock);
    switch (attribute) {
    case ASYNC_ATTR_ENABLED:
        *value = t->enabled ? 1 : 0;
        return 0;
    case ASYNC_ATTR_INTERVAL:
        *value = t->interval;
        return 0;
    default:
        return ASYNC_TIMER_ERR_INVALID_ATTRIBUTE;
    }
}

int GetAsyncTimerAttribute(int timerId, int attribute, int *value)
{
    if (!value)
        return ASYNC_TIMER_ERR_INVALID_VALUE;
    double v = 0;
    int result = GetAsyncTimerAttribute(timerId, attribute, &v);
    // Truncates: an interval of 0.5 reads as 0.
    if (result == 0)
        *value = static_cast<int>(v);
    return result;
}

int DiscardAsyncTimer(int timerId)
{
    // Timers leave the table under its lock but are stopped after it is released. A tick that
    // calls Find while Stop joins its thread therefore cannot block on the table lock.
    std::vector<std::shared_ptr<AsyncTimer>> doomed;
    {
        TimerTable &table = Table();
        std::lock_guard<std::mutex> g(table.lock);
        if (timerId == -1) {
            for (auto &[id, t] : table.timers)
                doomed.push_back(t);
            table.timers.clear();
        } else {
            auto it = table.timers.find(timerId);
            if (it == table.timers.end())
                return ASYNC_TIMER_ERR_INVALID_ID;
            doomed.push_back(it->second);
            table.timers.erase(it);
        }
    }
    for (auto &t : doomed)
        Stop(t);
    return 0;
}

long AsyncTimerTicks(int timerId)
{
    auto t = Find(timerId);
    if (!t)
        return -1;
    std::lock_guard<std::mutex> g(t->lock);
    // Counted after each callback returns.
    return t->ticks;
}
