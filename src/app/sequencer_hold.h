#pragma once
// Holding the sequencer and the link worker for a user command.
//
// A command that changes what a sequencer tick or a worker job uses, or
// that sets a sequencer step, first holds both: the sequencer timer off, no
// tick running and, while a link worker exists and the link is up, no job
// requested or running (a cyclic read is paused so that it ends sooner).
// Only then may it place requests in the connection record or touch the
// read/write list. The waits serve user-interface events, so other
// callbacks, commands included, run inside them. Holds nest: an inner hold
// and its release leave the timer as the inner hold found it (an outer
// RunSequencerUntil keeps its sequencer running); only the outermost
// release decides whether the timer runs again.
//
// Every wait ends on the program's end request (then only a tick still
// running is waited for) and on a silent device (a worker that keeps
// probing a live link without an answer); a hold that may be refused is
// then refused, and its caller says the device is busy.
//
// A job that is requested but not yet started counts: were a command to set
// its step then, the job would still complete, advance the step once more
// and leave the sequencer waiting for a job nobody handed over.

#include "connection/connect.h"

// What the hold does while the sequencer is on one of its roads (the
// reading after a connection, a write with its read-back, a service read).
enum HoldRoad {
    HoldAnyStep = 0,    // hold at once, whatever the step
    HoldAfterRoad = 1,  // wait, with the sequencer running, until the road is done
    HoldRefuseRoad = 2, // do not hold: the caller refuses the command
    HoldUnlessBox = 3,  // hold at once, whatever the step, but not while a box
                        // is open, where a tick or the worker may wait for the user
};

// Results of HoldSequencerAndWorker.
enum HoldResult {
    HoldLinkDown = 0,    // held; the link is down
    HoldLinkUp = 1,      // held; the link is up
    HoldRoadRunning = 2, // nothing held: a road of the sequencer runs
};

// How a release leaves the sequencer timer.
enum HoldRelease {
    ReleaseAsBefore = 0, // running when it ran before the hold
    ReleaseRunning = 1,  // running
    ReleaseStopped = 2,  // stopped (a disconnect), until a later command starts it
};

// Title and text of the refusal shown while a road runs.
inline constexpr const char *kSequencerBusyTitle = "Warning!";
inline constexpr const char *kSequencerBusyText = "  Device busy, please wait until the transfer has ended!";

// Takes the hold (see HoldRoad for the roads). HoldAfterRoad does not wait
// inside another hold or with the timer stopped (off between ticks, not
// only inside a tick of a step that switches it off for its work), where
// the road cannot end; it
// then gives HoldRoadRunning too, and so do HoldAfterRoad and HoldRefuseRoad
// when the worker could not be waited for (see above). HoldAnyStep always
// holds; HoldUnlessBox gives HoldRoadRunning once a box is open. Every
// result but HoldRoadRunning must be followed by one
// ReleaseSequencerAndWorker.
int HoldSequencerAndWorker(int road);

// While holding: lets the sequencer run until done() is true, the program
// ends or the device is silent (serving events), then holds again: timer off, no tick running and no list job of
// the worker running. For a command whose request the sequencer carries
// out while the command waits (the service text of a save).
void RunSequencerUntil(bool (*done)());

// Ends one hold; the latest release other than ReleaseAsBefore of nested
// holds decides for the outermost.
void ReleaseSequencerAndWorker(int release);

// 1 while a link worker exists (any of the quit flags is 0).
int LinkWorkerExists(void);

// Waits, serving events, until done(record) is true, no link worker
// exists (which would change nothing in the record) or the program ends.
void WaitForLinkWorker(bool (*done)(const ConnectInfo &));

// 1 while the sequencer is on a road (see HoldRoad) with the link up.
int SequencerRoadRunning(void);

// 1 while it is on a road of its own, not one a command holding it lets it
// run (the service read of a save), which leaves the tree as it was.
int SequencerOwnRoadRunning(void);

// 1 while a box (a message, a question, a file dialog) waits for the user,
// on any thread.
int BoxOpen(void);
