#pragma once
// Reply handler of the RS-232 link: takes one answer frame (14-bit or
// 16-bit) out of the port's input queue into the connection record, and
// learns the frame width from the answer to parameter 1.
#include <atomic>

#include "connection/connect.h"
#include "connection/linkworker_common.h"

// Bytes of one answer on an RS-232 link.
constexpr int Rs232AnswerLength = 6;

// The frame width that a device's answer to parameter 1 shows: only a
// 16-bit device sets a complement flag (header bits 6..3); one whose device
// number needs none is taken for a 14-bit device. The link and the scan
// both decide by this, so that the menu and the link agree on the number.
int AnswerShowsSixteenBit(unsigned char header);

// Looks at the input queue of the record's comPort and returns at once:
//   1   a valid answer was decoded into replyNumber / replyValue, with
//       replyError2 set for device error 2 and replyPending cleared
//   0   the queue does not hold exactly one answer; nothing was read
//  -5   the read returned fewer bytes than the frame
//  -11, -13, -15, -16  the header check failed
//  -1   bad checksum
// Every failure after the read flushes the input queue and leaves the
// record's answer fields as they were. rw is 0 for a read request's answer,
// 1 for a write's. The record is reached through its accessors; ci is the
// caller's handle of it and is not used.
int SerialComInt(ConnectInfo *ci, int rw);

// The reply handler of the list exchanges and the connection probe, which
// wait for the answer to the one request they sent (wait): as SerialComInt,
// but it takes whole frames off the queue one at a time. A whole, correct
// answer for another parameter number is a late answer to an earlier
// request: it is passed over (counted in wait->passedOver) and the frames
// behind it stay queued. The answer asked for is taken also with bytes
// behind it, unless it is the request itself coming back. 0 while no answer
// asked for is queued whole; else as SerialComInt.
int SerialComIntFor(int rw, ReplyWait *wait);

// Outcome counters of SerialComInt; zeroed by the statistics reset.
extern std::atomic<int> out_OK;           // valid answers
extern std::atomic<int> error_Less_6;     // polls without exactly one answer queued
extern std::atomic<int> error_Minus_5;    // short reads
extern std::atomic<int> error_ReadHeader; // header check failures
extern std::atomic<int> error_Checksum;   // checksum failures
