/*
 * Gives monotonic timing, sleeping, and a table of worker threads addressed by integer handles.
 * StartThread stores each started std::thread with a shared flag, which the thread's wrapper sets
 * once its function returns. JoinThread takes the entry out under the table's mutex and joins it
 * after the lock is released. ThreadEnded reads the flag under the same mutex. Handles count up
 * from 1 and wrap back to 1 after the largest int.
 */
#include "platform/util/utility.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The flag is shared with the running lambda, so it stays valid after the entry is erased.
struct ThreadEntry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct ThreadTable {
    std::mutex lock;
    std::map<int, ThreadEntry> threads;
    int nextHandle = 1;
};

// A function-local static is built on first use, and that construction is thread-safe.
ThreadTable &threadTable()
{
    static ThreadTable table;
    return table;
}

}

double Timer()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Turns the absolute seconds back into a steady_clock time point; a deadline already past returns
// at once.
void SyncWait(double beginTime, double interval)
{
    // Sleep to the deadline on the same clock Timer() reads.
    auto deadline = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(beginTime + interval)));
    std::this_thread::sleep_until(deadline);
}

int StartThread(std::function<void()> fn)
{
    if (!fn)
        return 0;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    ThreadTable &table = threadTable();
    // The lock is held through creation, so two callers can never take the same handle.
    std::lock_guard<std::mutex> guard(table.lock);
    int handle = table.nextHandle;
    try {
        // std::thread throws system_error when no thread can start; nextHandle then stays
        // unchanged.
        std::thread thread([fn = std::move(fn), ended] {
            fn();
            ended->store(true);
        });
        table.threads.emplace(handle, ThreadEntry{std::move(thread), ended});
    } catch (const std::system_error &) {
        return 0;
    }
    // Handle 0 is never given out, because 0 reports failure.
    table.nextHandle = handle == 0x7FFFFFFF ? 1 : handle + 1;
    return handle;
}

int JoinThread(int handle)
{
    ThreadTable &table = threadTable();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.threads.find(handle);
        // A thread joining itself could never finish, so it is refused.
        if (it == table.threads.end() || it->second.thread.get_id() == std::this_thread::get_id())
            return -1;
        // The thread is moved out so the wait happens without the lock, and other calls can use
        // the table meanwhile.
        thread = std::move(it->second.thread);
        table.threads.erase(it);
    }
    thread.join();
    return 0;
}

bool ThreadEnded(int handle)
{
    ThreadTable &table = threadTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.threads.find(handle);
    // A joined or never-issued handle reads as ended.
    return it == table.threads.end() || it->second.ended->load();
}

int CurrentThreadId()
{
    return static_cast<int>(gettid());
}
