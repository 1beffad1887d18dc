#pragma once
// Timers, delays and threads of the run-time.
#include <functional>

// Seconds on a monotonic clock; only differences mean anything.
double Timer();

// Sleeps the calling thread; a negative or zero time returns at once.
void Delay(double seconds);

// Waits until Timer() >= beginTime + interval, so that a loop paced by it
// keeps its period whatever the loop body costs.
void SyncWait(double beginTime, double interval);

// Runs fn on a thread of its own. Returns the thread's handle (> 0), or 0
// when no thread could be started.
int StartThread(std::function<void()> fn);

// Waits until the thread has ended and forgets its handle. 0, or -1 for an
// unknown handle or a thread that tries to wait for itself.
int JoinThread(int handle);

// True once the thread's function has returned (also for an unknown handle).
bool ThreadEnded(int handle);

// The calling thread's id as the system numbers it (for log lines).
int CurrentThreadId();
