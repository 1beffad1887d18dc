#pragma once
// Asynchronous timers: a periodic callback on a thread of the timer's own,
// never on the user-interface thread. A timer is switched on and off and
// its interval changed by id; a tick that is due while the previous one
// still runs is dropped, so ticks of one timer never overlap.

// Callback of a timer: event is EVENT_TIMER_TICK for a tick and
// EVENT_DISCARD once when the timer is discarded (platform/ui/userint.h);
// the event data are 0.
typedef int (*AsyncTimerCallbackPtr)(int reserved, int timerId, int event, void *callbackData,
                                     int eventData1, int eventData2);

// Attributes of Set/GetAsyncTimerAttribute.
enum {
    ASYNC_ATTR_ENABLED = 1,  // int, 0 off, 1 on
    ASYNC_ATTR_INTERVAL = 2, // double, seconds (> 0)
};

// Status codes (0 = success).
constexpr int ASYNC_TIMER_ERR_INVALID_ID = -1;
constexpr int ASYNC_TIMER_ERR_INVALID_ATTRIBUTE = -2;
constexpr int ASYNC_TIMER_ERR_INVALID_VALUE = -3;
constexpr int ASYNC_TIMER_ERR_CANNOT_START = -4;

// A timer ticking every interval seconds, count times (-1 without end),
// enabled when initialState is 1. Returns its id (> 0) or a negative code.
// The first tick comes one interval after the timer is switched on.
int NewAsyncTimer(double interval, int count, int initialState, AsyncTimerCallbackPtr callback,
                  void *callbackData);

// Sets an attribute; returns at once, also while a tick runs (a tick that
// switches its own timer off and on again is allowed).
int SetAsyncTimerAttribute(int timerId, int attribute, int value);
int SetAsyncTimerAttribute(int timerId, int attribute, double value);
int GetAsyncTimerAttribute(int timerId, int attribute, int *value);
int GetAsyncTimerAttribute(int timerId, int attribute, double *value);

// Stops the timer and waits for a tick that runs (unless called from that
// tick); -1 discards every timer.
int DiscardAsyncTimer(int timerId);
