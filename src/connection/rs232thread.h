#pragma once
// The RS-232 link worker: the one thread that exchanges frames with a single
// device on a serial port, executing the jobs of the connection record
// (connect, confirm, read a list, write a list) until its quit flag is set.
#include <atomic>

#include "connection/connect.h"
#include "connection/linkworker_common.h" // the exchange results, the token
#include "platform/util/threadpool.h"

// Thread-pool function ids of the link workers (0 = none). The link
// switches stop every worker through these.
extern CmtThreadFunctionID rs232ThreadId;
extern CmtThreadFunctionID rs485ThreadId;
extern CmtThreadFunctionID EthernetThreadId;

// The sequencer's asynchronous timer, switched off and on by the link
// switches (0 = none yet).
extern int timerID;

// Failed list reads, failed list writes and failed list jobs of the worker;
// zeroed by the statistics reset.
extern std::atomic<int> read_Error;
extern std::atomic<int> write_Error;
extern std::atomic<int> lost_Connect;

// Timing and limits of the worker.
constexpr double Rs232ProbeSettle = 0.5;     // s after the connection probe
constexpr int Rs232ReadWaits = 21;           // waits for a read answer
constexpr int Rs232WritePolls = 20;          // polls for a write echo
constexpr int Rs232ReadErrorLimit = 5;       // a read job fails above this

// Shared by both serial workers.
constexpr double LinkProbeRetryWait = 1.0;   // s after an unanswered probe
constexpr double LinkAnswerPoll = 0.005;     // s per answer poll
constexpr int LinkWriteErrorLimit = 15;      // a write job fails above this
constexpr double LinkIdlePause = 0.005;      // s an idle pass sleeps

// Stops whatever link worker runs, resets the connection record (keeping
// the options and last ports) with comPort := nextPort, and starts
// Rs232Thread in the default thread pool. The argument is ignored.
// User-interface thread.
void SwitchToRS232(int unused);

// The worker; the argument is ignored. Returns 0 when its quit flag ends it.
int Rs232Thread(void *unused);

// The list exchanges reach the record through its accessors; ci is kept
// for the callers' form and is not used (the worker passes none).
//
// One read exchange of a list job for the entry at *index: its word (or
// high word) with second 0, the low word (number + 1) with second 1. The
// index moves on when the answer was accepted.
int ReadList(ConnectInfo *ci, int *index, int second);

// One write of the entry at *index: one word with second 0, both words of a
// two-word entry with second 1. The index moves on when every word was
// confirmed.
int WriteList(ConnectInfo *ci, int *index, int second);
