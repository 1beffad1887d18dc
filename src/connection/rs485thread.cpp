/*
 * Runs the RS-485 link worker and its two list exchanges. The worker loop itself is the shared
 * RunLinkWorker, driven by the kRs485Worker table of this link's port opening, probe, reply
 * handler, list exchanges, limits and message titles. Each list exchange holds the exchange lock
 * for the whole request and answer. It sets replyPending under the record lock, sends through the
 * bus sender and waits through SerialComInt_RS485For for the answer with the matching parameter
 * number. SwitchToRS485 runs SwitchBody through RunLinkSwitch, which stops the running workers,
 * rewrites the record for the bus link and starts this worker.
 */
#include "connection/rs485thread.h"

#include <atomic>
#include <cstdio>

#include "connection/comm.h"
#include "connection/rs485.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"
#include "protocol/QVMR_RS485.h"

CmtThreadFunctionID rs485ThreadId = 0;

namespace {

// The port this worker opened and has not closed yet (0 = none). Only the
// worker's thread touches it; there is at most one worker.
std::atomic<int> s_openPort{0};

// The sender's code for a parameter number that does not fit a bus frame.
constexpr int SenderNumberRefused = -1;

int OpenLine(int comPort)
{
    return QVMR_Init_RS485(comPort, 9600, 0, 1.0);
}

// The connection probe writes a log line, then sends a read request for parameter 1 to the bus
// address; the worker collects the answer through replyHandlerFor.
void SendProbe(int comPort, int busAddress)
{
    char line[Rs485LogLineSize];
    std::snprintf(line, sizeof line, "THREAD ID: %d READ COM(TRY CONN):%d | RS485ADR:%d | PARANR:%d\n",
                  CurrentThreadId(), comPort, busAddress, 1);
    WriteComLog(line, 0);
    QVMR_Parameter_Lesen_RS485(static_cast<unsigned>(busAddress), 1);
}

const LinkWorker kRs485Worker = {
    .quitFlag = &g_RS485_Existing,
    .openPort = &s_openPort,
    .lastPort = &ConnectInfo::lastRs485Port,
    .open = OpenLine,
    .sendProbe = SendProbe,
    .replyHandlerFor = SerialComInt_RS485For,
    .frameLength = Rs485AnswerLength,
    .readList = ReadList_RS485,
    .writeList = WriteList_RS485,
    .probeSettle = Rs485ProbeSettle,
    .readErrorLimit = Rs485ReadErrorLimit,
    .writeErrorLimit = LinkWriteErrorLimit,
    .writeKnownFailedTitle = "Error rs232!",
    .writeAllFailedTitle = "Error rs485!",
    .countsLostLinks = false,
    .bus = true,
};

} // namespace

int ReadList_RS485(ConnectInfo * /*unused*/, int *index, int second)
{
    ExchangeLock exchange;
    int bus, number, port;
    {
        LockedRecord r;
        // replyPending is set before the request goes out, so only an answer taken after this
        // point can clear it, and the acceptance check below requires it cleared.
        r->replyPending = 1;
        bus = r->busAddress;
        // With second 1 the low word is read from the next number, e.g. an entry with number 200
        // reads 201.
        number = r->pList[*index].paraNumber + (second ? 1 : 0);
        port = r->comPort;
    }
    int sent = QVMR_Parameter_Lesen_RS485(static_cast<unsigned>(bus), static_cast<unsigned>(number));
    ProcessSystemEvents();
    if (sent == SenderNumberRefused) {
        MarkRefused(index);
        return ExchangeRefused;
    }

    // A late answer to an earlier request is passed over while the window
    // runs, so that the link stays in step with the device.
    ReplyWait wait{number, 0, 0};
    // The handler's last result decides the failure kind below when the answer is not accepted:
    // negative for frames judged bad, 0 for nothing taken.
    int got = AwaitAnswer(SerialComInt_RS485For, 0, &wait, AnswerPolls{Rs485AnswerPolls, false}, Timer(),
                          port, Rs485AnswerLength);
    bool accepted;
    {
        LockedRecord r;
        // Both conditions are checked under the record lock: a cleared pending flag alone could
        // come from an answer for another number.
        accepted = r->replyPending == 0 && r->replyNumber == number;
        if (accepted) {
            ParaListEntry &e = r->pList[*index];
            // The second exchange joins the word stored by the first with the low word just read,
            // e.g. 1 and 2 give 65538.
            e.digitValue = second ? JoinWords(e.digitValue, r->replyValue, 1) : r->replyValue;
            char line[Rs485LogLineSize];
            std::snprintf(line, sizeof line,
                          "THREAD ID: %d READ COM(READ PARA):%d | RS485ADR:%d | PARANR:%d Value: %d\n",
                          CurrentThreadId(), port, bus, number, e.digitValue);
            WriteComLog(line, 0);
            TakeDeviceAnswer(e, r->replyError2);
            ++*index;
            // errorCount counts consecutive failed exchanges: every acceptance resets it, every
            // failure adds one.
            r->errorCount = 0;
        } else {
            ++r->errorCount;
        }
    }
    if (!accepted) {
        // Bytes still queued are dropped so the next exchange starts from an empty queue.
        FlushInQ(port);
        ProcessSystemEvents();
        if (got < 0) {
            // Answered, but only with frames judged bad.
            NoteBadAnswer(got);
            return ExchangeBadAnswer;
        }
        return got == 0 ? ExchangeTimedOut : ExchangeFailed;
    }
    return ExchangeAccepted;
}

int WriteList_RS485(ConnectInfo * /*unused*/, int *index, int second)
{
    ExchangeLock exchange;
    int bus, number, value, port;
    {
        LockedRecord r;
        r->replyPending = 1;
        bus = r->busAddress;
        number = r->pList[*index].paraNumber;
        value = r->pList[*index].digitValue;
        port = r->comPort;
    }
    EntryWord words[2];
    // count is the number of words to send, one per frame; each word is confirmed before the next
    // is sent.
    int count = SplitWords(number, value, second, 1, words);

    for (int w = 0; w < count; ++w) {
        // The confirmation of the previous word cleared replyPending, so each further word sets it
        // again.
        if (w > 0) {
            LockedRecord r;
            r->replyPending = 1;
        }
        int sent = QVMR_Parameter_Schreiben_RS485(static_cast<unsigned>(bus),
                                                  static_cast<unsigned>(words[w].number),
                                                  words[w].value);
        if (!second)
            ProcessSystemEvents();
        if (sent == SenderNumberRefused) {
            MarkRefused(index);
            return ExchangeRefused;
        }
        ReplyWait wait{words[w].number, 0, 0};
        // The wait's own result is not used here; TakeWriteEcho decides from the record whether
        // this word was confirmed.
        AwaitAnswer(SerialComInt_RS485For, 1, &wait, AnswerPolls{Rs485AnswerPolls, false}, Timer(), port,
                    Rs485AnswerLength);
        // A failed word ends the exchange: with second 1, a high word that was confirmed followed
        // by an unconfirmed low word still gives ExchangeFailed.
        if (!TakeWriteEcho(words[w], 1)) {
            FlushInQ(port);
            if (!second)
                ProcessSystemEvents();
            return ExchangeFailed;
        }
    }
    FinishWrittenEntry(index);
    return ExchangeAccepted;
}

int Rs485Thread(void * /*unused*/)
{
    return RunLinkWorker(kRs485Worker);
}

namespace {

void SwitchBody(const LinkTarget &target)
{
    // When LinkSwitchPending reports true after the stop, the record is left as it is and no
    // worker is started.
    StopLinkWorkers();
    if (LinkSwitchPending())
        return;
    {
        LockedRecord r;
        ResetRecordForLink(r.get(), target);
        // Both bus addresses are set from the target after the reset, so the worker starts with
        // the requested address.
        r->nextBusAddress = target.busAddress;
        r->busAddress = target.busAddress;
        r->protocol16Bit = 1;
        r->connectionType = ConnRs485;
    }
    // The worker is started with its quit flag, which the shared start clears or sets under its
    // own rules.
    StartLinkWorker(Rs485Thread, &rs485ThreadId, &g_RS485_Existing);
}

} // namespace

void SwitchToRS485(int /*unused*/)
{
    RunLinkSwitch(SwitchBody);
}
