#pragma once
// The Ethernet link worker: the 16-bit frames in UDP datagrams to one
// device chosen by its IPv4 address, with the job loop of the RS-232
// worker (connect, confirm, read a list, write a list).
#include "connection/connect.h"
#include "connection/rs232thread.h" // EthernetThreadId, timerID

// A list job fails at this many failed exchanges in a row.
constexpr int EthernetErrorLimit = 5;
// Wait after a read request before its answer is received.
constexpr double EthernetRequestWait = 0.01;
// Receives for one write echo.
constexpr int EthernetEchoReceives = 4;
// The echo carried another value than the one written.
constexpr int EthernetEchoMismatch = -1001;
// Longest device label taken from the toolbar's device ring.
constexpr int EthernetLabelSize = 256;
constexpr double EthernetIdlePause = 0.005;

// Stops whatever link worker runs, resets the record for Ethernet
// (16-bit frames, connectionType 2), takes the address of the device chosen
// in the toolbar's device ring from the Ethernet device list and starts
// EthernetThread. ci is the connection record; it is reached through its
// accessors. User-interface thread.
void SwitchToEthernet(ConnectInfo *ci);

// The worker; the argument is ignored. Returns 0 when its quit flag ends it.
int EthernetThread(void *unused);

// The list exchanges reach the record through its accessors; ci is kept
// for the callers' form and is not used (the worker passes none).
//
// One read of the entry at *index (second 1: its low word, number + 1) from
// the device at ip. The receive result: 0 accepted, -17 the device does not
// know it (marked LF_UNAVAILABLE), both moving the index on; else failed.
int ReadList_Ethernet(ConnectInfo *ci, int *index, int second, const char *ip);

// One write of the entry at *index, both words when twoWord is 1. 0 when
// every word was echoed (index moves on); -17 when the device does not
// know the number (marked LF_UNAVAILABLE, index moves on); -1001 when an
// echo carried another value; else the last receive result after four
// failed receives.
int WriteList_Ethernet(ConnectInfo *ci, int *index, int twoWord, const char *ip);
