#pragma once
// Thread pools of the multithreading library: functions scheduled in a pool
// run on threads of their own, are waited for by id and their ids released.
//
// Every scheduled function gets a thread at once, so functions of one pool
// never wait for each other (a scan relies on all its port threads running
// together).

// A function run in a pool; its result is kept until the id is released.
typedef int (*ThreadFunctionPtr)(void *functionData);

typedef int CmtThreadPoolHandle;
typedef int CmtThreadFunctionID;

// The pool that always exists.
constexpr CmtThreadPoolHandle DEFAULT_THREAD_POOL_HANDLE = 1;

// Options of CmtWaitForThreadPoolFunctionCompletion.
constexpr int OPT_TP_PROCESS_EVENTS_WHILE_WAITING = 1;

// Status codes (0 = success).
constexpr int CMT_ERR_INVALID_POOL = -1;
constexpr int CMT_ERR_INVALID_FUNCTION_ID = -2;
constexpr int CMT_ERR_CANNOT_START_THREAD = -3;
constexpr int CMT_ERR_NULL_FUNCTION = -4;

// A pool of its own; maxThreads is accepted and not enforced (see above).
int CmtNewThreadPool(int maxThreads, CmtThreadPoolHandle *poolHandle);

// Waits for the functions still scheduled in the pool, releases their ids
// and discards the pool. The default pool cannot be discarded.
int CmtDiscardThreadPool(CmtThreadPoolHandle poolHandle);

// Starts fn(data) in the pool; *functionId (when given) receives its id,
// which stays valid until released.
int CmtScheduleThreadPoolFunction(CmtThreadPoolHandle poolHandle, ThreadFunctionPtr fn,
                                  void *data, CmtThreadFunctionID *functionId);

// Waits until the function has returned. With
// OPT_TP_PROCESS_EVENTS_WHILE_WAITING the user-interface events are served
// meanwhile (when the caller is the user-interface thread), so a function
// that shows a popup can finish.
int CmtWaitForThreadPoolFunctionCompletion(CmtThreadPoolHandle poolHandle,
                                           CmtThreadFunctionID functionId, int options);

// Forgets the id, first waiting for the function if it still runs.
int CmtReleaseThreadPoolFunctionID(CmtThreadPoolHandle poolHandle, CmtThreadFunctionID functionId);
