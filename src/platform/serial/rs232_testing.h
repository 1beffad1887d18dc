#pragma once
// Hooks for tests of what crosses the serial ports; the program never calls
// them. The far end's clock cannot tell whether an answer reached the
// program in time: on a loaded machine the kernel may hold bytes on their
// way through a pseudo-terminal for longer than the program waits. What the
// program itself wrote and read can.
#include <chrono>
#include <string>
#include <vector>

struct ComTraceEvent {
    char kind;         // 'w' written, 'r' read, 'f' input flushed
    std::string bytes; // what was written or read; empty for a flush
    std::chrono::steady_clock::time_point time; // when the call moved them
    int discarded = 0; // a flush: the bytes it dropped unread (not in the file)
};

// Starts recording the port afresh: every ComWrt and ComRd that moved bytes,
// and every FlushInQ, in order. An earlier record of the port is dropped.
void ComTraceStart(int port);

// What was recorded of the port since ComTraceStart.
std::vector<ComTraceEvent> ComTrace(int port);

// Stops recording the port and drops its record.
void ComTraceStop(int port);

// A program started with VELTRANO_COM_TRACE=<file> appends every port's
// events to that file, one line each: "COM<n> w|r|f <hex bytes>".
