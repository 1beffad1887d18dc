/*
 * Keeps a table of pools and scheduled functions, each function mapped to the thread handle
 * StartThread returned for it. Scheduling starts the thread at once. Waiting polls ThreadEnded
 * every millisecond and may serve events meanwhile. Releasing removes the entry and then joins the
 * thread. Discarding a pool releases its functions one by one before forgetting the pool.
 */
#include "platform/util/threadpool.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/util/utility.h"

// The event loop lives in the user-interface library, which is built on this
// one; where it is linked in, waits that ask for it serve its events.
int ProcessSystemEvents(void) __attribute__((weak));

namespace {

struct Function {
    CmtThreadPoolHandle pool;
    int thread; // StartThread handle
};

struct PoolTable {
    std::mutex lock;
    // The default pool is present from the start and is never erased.
    std::set<CmtThreadPoolHandle> pools{DEFAULT_THREAD_POOL_HANDLE};
    std::map<CmtThreadFunctionID, Function> functions;
    CmtThreadPoolHandle nextPool = DEFAULT_THREAD_POOL_HANDLE + 1;
    CmtThreadFunctionID nextId = 1;
};

PoolTable &Table()
{
    static PoolTable table;
    return table;
}

// The thread of a scheduled function, or 0 when the id is not one of the pool's.
int FindThread(CmtThreadPoolHandle pool, CmtThreadFunctionID id)
{
    PoolTable &t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.functions.find(id);
    // A function scheduled in another pool counts as unknown.
    return it == t.functions.end() || it->second.pool != pool ? 0 : it->second.thread;
}

} // namespace

int CmtNewThreadPool(int /*maxThreads*/, CmtThreadPoolHandle *poolHandle)
{
    PoolTable &t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // Handles only grow, so a discarded pool's handle is not reused; maxThreads is ignored.
    CmtThreadPoolHandle handle = t.nextPool++;
    t.pools.insert(handle);
    if (poolHandle)
        *poolHandle = handle;
    return 0;
}

int CmtDiscardThreadPool(CmtThreadPoolHandle poolHandle)
{
    std::vector<CmtThreadFunctionID> ids;
    {
        PoolTable &t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        if (poolHandle == DEFAULT_THREAD_POOL_HANDLE || !t.pools.count(poolHandle))
            return CMT_ERR_INVALID_POOL;
        for (const auto &[id, f] : t.functions)
            if (f.pool == poolHandle)
                ids.push_back(id);
    }
    // Released outside the table lock, since each release joins a thread that may itself need the
    // table, for instance to schedule.
    for (CmtThreadFunctionID id : ids)
        CmtReleaseThreadPoolFunctionID(poolHandle, id);
    PoolTable &t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.pools.erase(poolHandle);
    return 0;
}

int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle poolHandle, ThreadFunctionPtr fn,
                                  void *data, CmtThreadFunctionID *functionId)
{
    if (!fn)
        return CMT_ERR_NULL_FUNCTION;
    PoolTable &t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.pools.count(poolHandle))
        return CMT_ERR_INVALID_POOL;
    int thread = StartThread([fn, data] { fn(data); });
    // A return of 0 from StartThread means no thread was started.
    if (thread == 0)
        return CMT_ERR_CANNOT_START_THREAD;
    CmtThreadFunctionID id = t.nextId++;
    t.functions[id] = Function{poolHandle, thread};
    if (functionId)
        *functionId = id;
    return 0;
}

int CmtWaitForThreadPoolFunctionCompletion(CmtThreadPoolHandle poolHandle,
                                           CmtThreadFunctionID functionId, int options)
{
    int thread = FindThread(poolHandle, functionId);
    if (thread == 0)
        return CMT_ERR_INVALID_FUNCTION_ID;
    // ProcessSystemEvents is a weak symbol, null when the user-interface library is not linked, so
    // it is tested before use.
    bool serveEvents = (options & OPT_TP_PROCESS_EVENTS_WHILE_WAITING) && ProcessSystemEvents;
    // Waiting does not release the id; ThreadEnded is polled every millisecond.
    while (!ThreadEnded(thread)) {
        if (serveEvents)
            ProcessSystemEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int CmtReleaseThreadPoolFunctionID(CmtThreadPoolHandle poolHandle, CmtThreadFunctionID functionId)
{
    int thread = 0;
    {
        PoolTable &t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.functions.find(functionId);
        if (it == t.functions.end() || it->second.pool != poolHandle)
            return CMT_ERR_INVALID_FUNCTION_ID;
        thread = it->second.thread;
        // Erased before the join so that a second release of the same id fails at once, and joined
        // outside the lock so that other calls go on meanwhile.
        t.functions.erase(it);
    }
    JoinThread(thread);
    return 0;
}
