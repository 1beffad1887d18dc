#pragma once
// What the serial link workers share: the job loop with its idle, connect
// and confirm passes, the list walks, the failure of a list job, the stop and
// start of a worker inside the link switches, and the small helpers around
// the record, the port lock and the open port. Each worker describes itself
// in a LinkWorker: its line (opener, probe, reply handler, list exchanges),
// its timing and limits, its failure titles, and whether it is the bus
// worker with its own small differences.
#include <atomic>
#include <cstdint>
#include <string>

#include "connection/connect.h"
#include "platform/util/threadpool.h"

// Results of the list exchanges (ReadList, WriteList and their bus forms).
constexpr int ExchangeAccepted = 0;  // the index moved on
constexpr int ExchangeFailed = -1;   // counted in errorCount; the entry is tried again
constexpr int ExchangeRefused = -2;  // the sender refused the number: the entry is
                                     // marked unavailable and the index moved on
constexpr int ExchangeTimedOut = -3; // as failed: no answer came within the window
constexpr int ExchangeBadAnswer = -4; // as failed: the only answers were judged bad
                                      // (the reply handler's code: LastBadAnswer)

// The reply handler's code for the bad answer of the last exchange that
// returned ExchangeBadAnswer (-16: the device reports a bad checksum).
// Only the link worker's thread sets it.
void NoteBadAnswer(int code);
int LastBadAnswer(void);

// The answer an exchange waits for, handed to its reply handler on every
// poll (SerialComIntFor, SerialComInt_RS485For).
struct ReplyWait {
    int number;     // the parameter number asked
    int echoTaken;  // RS-485 with echoActive: the request came back
    int passedOver; // late answers to earlier requests taken off the queue
};

// Whether frame (length bytes) is the request this thread sent last, come
// back from an echoing line.
bool IsRequestComingBack(const unsigned char *frame, int length);

// Takes the next frame of length bytes off port's input queue for a reply
// handler: 1 taken (*more: bytes are queued behind it), 0 fewer than length
// bytes are queued, -5 the read came short (the queue is flushed).
int TakeFrame(int port, unsigned char *frame, int length, bool *more);

struct LinkWorker {
    int *quitFlag;               // g_RS232_Existing, g_RS485_Existing
    std::atomic<int> *openPort;  // the port it opened and has not closed (0 = none)
    int ConnectInfo::*lastPort;  // lastRs232Port, lastRs485Port

    // The line. openPort returns 0 when the port is open with the
    // protocol's settings; sendProbe sends the read request for parameter 1;
    // replyHandlerFor takes the answer an exchange waits for.
    int (*open)(int comPort);
    void (*sendProbe)(int comPort, int busAddress);
    int (*replyHandlerFor)(int rw, ReplyWait *wait);
    int frameLength; // bytes of one answer frame
    int (*readList)(ConnectInfo *ci, int *index, int second);
    int (*writeList)(ConnectInfo *ci, int *index, int second);

    double probeSettle;   // s after the connection probe
    int readErrorLimit;   // a read job fails above this many failures in a row
    int writeErrorLimit;  // a write job likewise

    // Title of the failure pop-up of a write job; the text is the same.
    const char *writeKnownFailedTitle;
    const char *writeAllFailedTitle;
    bool countsLostLinks;  // failed list jobs go into lost_Connect

    // The bus worker: addressed link in the search record, token offers on
    // passes that send nothing, step 0 on an idle abort, events processed
    // before the probe's answer is taken, and an unanswered probe that
    // leaves the link down.
    bool bus;
};

// Runs the worker's passes until its quit flag is set, then closes the port
// it still holds. Returns 0.
int RunLinkWorker(const LinkWorker &w);

// Sets the worker's quit flag and, when it was scheduled, waits until it
// has ended; its id becomes 0.
void StopWorker(int *flag, CmtThreadFunctionID *id);

// The first half of a link switch: asks a running worker to drop its link,
// waits (at most 5 s) until it is idle, switches the sequencer off and stops
// every link worker. User-interface thread.
void StopLinkWorkers(void);

// What a link switch connects to: nextPort and nextBusAddress as they were
// when the switch was asked for.
struct LinkTarget {
    int port;
    int busAddress;
};
using LinkSwitchBody = void (*)(const LinkTarget &target);

// Runs one link switch at a time. Its waits serve events, so another
// device choice may ask for a switch meanwhile: that one is remembered (the
// last wins) and run after the switch in progress. User-interface thread.
void RunLinkSwitch(LinkSwitchBody body);
bool LinkSwitchInProgress(void);
// A switch was asked for during the one in progress, which need not start
// its worker.
bool LinkSwitchPending(void);

// Resets the connection record, keeping the options and the last ports;
// comPort and nextPort := the target's port. Returns the record as it was, for the caller's further fields.
// The caller holds the record.
ConnectInfo ResetRecordForLink(ConnectInfo *ci, const LinkTarget &target);

// Clears the worker's quit flag, schedules it, makes the parameter tree
// active and switches the sequencer on again. A worker that cannot be
// scheduled leaves its quit flag set, so that no scan waits for its token.
void StartLinkWorker(ThreadFunctionPtr worker, CmtThreadFunctionID *id, int *quitFlag);

// Logs what holds a port that could not be opened (its lock file and pid),
// once each time that changes, and keeps it standing as the port's notice
// for the user until an open of the port no longer meets a holder. Called
// after every open of a port, also one that worked.
void LogPortBlocker(int port);

// What keeps the user from a device, told in the main tree (indicator
// timer): one standing text per port and kind. An empty text takes the
// notice back. Any thread.
constexpr int PortNoticeHeld = 0;  // a holder keeps the port from us
constexpr int PortNoticeEcho = 1;  // the adapter echoes, echo suppression is off
void SetPortNotice(int port, int kind, const std::string &text);
// The standing notices joined by "; " (empty when none); *serial changes
// with every change of them.
std::string StandingPortNotices(unsigned *serial);
void ClearPortNotices(void);

// Sets the token enThreadToDo to 1: a scan thread may probe now.
void OfferTokenToScan(void);

// Returns when no device scan runs or the end is requested, offering the
// token to the scan threads on every round, since a scan thread on the
// worker's port waits for it before each probe. Polls every 10 ms.
int WaitForScanEndOfferingToken(void);

// Helpers of the list exchanges.

// The connection record, locked for the lifetime of the object.
class LockedRecord {
public:
    LockedRecord();
    ~LockedRecord();
    LockedRecord(const LockedRecord &) = delete;
    LockedRecord &operator=(const LockedRecord &) = delete;
    ConnectInfo *operator->() const { return ci_; }
    ConnectInfo *get() const { return ci_; }

private:
    ConnectInfo *ci_;
};

// Holds the port lock wMutexActivCom for one request/answer exchange.
class ExchangeLock {
public:
    ExchangeLock();
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock &) = delete;
    ExchangeLock &operator=(const ExchangeLock &) = delete;
};

bool LinkIsUp(void);

// An entry whose number no frame carries: the device cannot have it, so it
// is marked unavailable and the index moves on.
void MarkRefused(int *index);

// After an accepted exchange: the entry is no longer modified, and is
// unavailable exactly when the device answered with its error 2.
void TakeDeviceAnswer(ParaListEntry &e, int replyError2);

// A two-word value: high word shifted by 16 bits (wide) or 14 bits.
int32_t JoinWords(int32_t high, int32_t low, int wide);

// How an exchange waits for its answer.
struct AnswerPolls {
    int polls;        // steps of LinkAnswerPoll from the send: the window
    bool whileLinkUp; // the wait ends when linkUp is 0
};
constexpr int AnswerLinkDropped = -1000; // linkUp went 0 during the wait

// Waits for the answer to the request just sent (wait), in steps on a grid
// of LinkAnswerPoll from sentAt, processing events after each step. Within
// a step it waits on the port until a whole frame is queued, so that an
// answer is taken when its last byte arrives; the window still ends where
// its last step ends; a frame judged bad does not end it. Returns 1 when
// take decoded the answer, 0 when the window ended without one, the
// handler's last failure code when it ended after one, or AnswerLinkDropped.
int AwaitAnswer(int (*take)(int rw, ReplyWait *wait), int rw, ReplyWait *wait, const AnswerPolls &how,
                double sentAt, int port, int frameLength);

// Why a read job gave up on the entry it was at.
constexpr int GaveUpOther = 0;     // the link went, an abort
constexpr int GaveUpLate = 1;      // its answers did not come within their windows
constexpr int GaveUpBadAnswer = 2; // it was answered, but every answer was bad

// A read job on link (the port's name, "COM3") failed at its error limit
// on parameter number for reason (code: the reply handler's, for a bad
// answer). When the same parameter ended the read before for the same
// reason, and was not answered in between, the link came back only to give
// up on it again, for ever: the user is told once per link and parameter
// which one and why (title: the pop-up's). Time-outs are also remembered
// as a device that may have gone: see NoteProbeUnanswered.
void NoteReadGivenUp(const char *title, const char *link, int number, int reason, int code);
// An entry of a read job was answered: it no longer ends reads in a row.
void NoteReadAnswered(const char *link, int number);
// A connection attempt found nothing answering (the probe met no byte, or
// the port is gone). When a read job gave up on time-outs before and a few
// attempts in a row find nothing, the device does not answer at all: that
// is told once per link, and the parameter is not told as late.
void NoteProbeUnanswered(const char *title, const char *link);
// Something answered a probe: the device is there.
void NoteProbeAnswered(const char *link);
// A new link worker starts afresh.
void ForgetReadsGivenUp(void);

// One word of a write exchange.
struct EntryWord {
    int number;
    int value;
};

// The words that write an entry: (N, v) alone, or with two words the high
// word (N, v >> 16 or v >> 14, arithmetic) and the low word (N + 1, v
// masked to the word). Returns how many.
int SplitWords(int number, int value, int twoWords, int wide, EntryWord words[2]);

// Judges the echo of a written word; a failed one is counted in errorCount.
// An answer with device error 2 is the device's last word on a number it
// does not know: it need not echo the value.
bool TakeWriteEcho(const EntryWord &word, int wide);

// Every word of the entry was confirmed: takes the device's answer into the
// entry, clears errorCount and moves the index on.
void FinishWrittenEntry(int *index);
