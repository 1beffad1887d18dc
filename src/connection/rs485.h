#pragma once
// Reply handler of the RS-485 link: takes one 7-byte bus answer (after the
// echo of the request, when the bus echoes) out of the port's input queue
// into the connection record.
#include "connection/connect.h"
#include "connection/linkworker_common.h"

constexpr int Rs485AnswerLength = 7;

// As SerialComInt, for bus frames: 1 a valid answer from the link's bus
// address; 0 the queue does not hold exactly 7 bytes (14 with echoActive);
// -5 a short read; the RS-485 header check's code; -1 bad checksum; -2 the
// answer comes from another bus address (its number and value are stored,
// but replyPending stays 1, so no caller takes them).
int SerialComInt_RS485(ConnectInfo *ci, int rw);

// As SerialComIntFor, for bus frames: a whole, correct answer from another
// bus address or for another parameter number is passed over; with
// echoActive the first other frame is the request coming back and is not
// examined. 0 while no answer asked for is queued whole; else as
// SerialComInt_RS485.
int SerialComInt_RS485For(int rw, ReplyWait *wait);
