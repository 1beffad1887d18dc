#pragma once
// The RS-485 link worker: exchanges 7-byte bus frames with the one device at
// the link's bus address (1..127), executing the jobs of the connection
// record like the RS-232 worker, always with 16-bit words, and logging its
// probes and accepted reads in the communication log.
#include "connection/connect.h"
#include "connection/rs232thread.h" // rs485ThreadId, timerID, the exchange results

// Timing and limits where the bus differs from the RS-232 line; the rest
// (write limit, wait after an unanswered probe, 5 ms answer polls, idle
// pause) is the RS-232 worker's.
constexpr double Rs485ProbeSettle = 0.15;  // s after the connection probe
constexpr int Rs485AnswerPolls = 20;       // polls for a read answer or write echo
constexpr int Rs485ReadErrorLimit = 3;     // a read job fails above this
constexpr int Rs485LogLineSize = 256;

// Stops whatever link worker runs, resets the connection record (keeping the
// options, the last ports and nextBusAddress) with comPort := nextPort,
// busAddress := nextBusAddress, 16-bit frames and the RS-485 connection
// type, and starts Rs485Thread in the default thread pool. The argument is
// ignored. User-interface thread.
void SwitchToRS485(int unused);

// The worker; the argument is ignored. Returns 0 when its quit flag ends it,
// having closed the port it opened.
int Rs485Thread(void *unused);

// ci is not used, as with ReadList and WriteList.
//
// One bus read of the entry at *index: its word (or high word) with second
// 0, the low word (number + 1) with second 1, joined as high << 16 | low.
// Holds wMutexActivCom for the whole exchange. Returns ExchangeAccepted
// (index moved on, one log line written), ExchangeFailed (errorCount + 1,
// the entry is tried again) or ExchangeRefused (the number does not fit a
// frame: the entry is marked unavailable and the index moved on).
int ReadList_RS485(ConnectInfo *ci, int *index, int second);

// One bus write of the entry at *index: one word with second 0, both words
// (v >> 16 to N, v & 0xFFFF to N + 1) with second 1. Results as
// ReadList_RS485; the index moves on when every word was confirmed.
int WriteList_RS485(ConnectInfo *ci, int *index, int second);
