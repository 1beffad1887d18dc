#include "connection/rs232thread.h"

#include <cstdint>

#include "connection/rs232.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"

CmtThreadFunctionID rs232ThreadId = 0;

std::atomic<int> read_Error{0};
std::atomic<int> write_Error{0};
std::atomic<int> lost_Connect{0};

namespace {

// The port this worker opened and has not closed yet (0 = none). Only the
// worker's thread touches it; there is at most one worker.
std::atomic<int> s_openPort{0};

// The senders' codes for a parameter number they cannot put into a frame;
// a port that is not open is a link failure and is retried like one.
bool SenderRefused(int sent, int wide)
{
    return wide ? sent == -1 : sent == -2;
}

int OpenLine(int comPort)
{
    return QVMR_Init(comPort, 9600, 0, 1.0);
}

void SendProbe(int /*comPort*/, int /*busAddress*/)
{
    QVMR_ParameterLesenIntr(1); // the same bytes as the 16-bit request
}

const LinkWorker kRs232Worker = {
    .quitFlag = &g_RS232_Existing,
    .openPort = &s_openPort,
    .lastPort = &ConnectInfo::lastRs232Port,
    .open = OpenLine,
    .sendProbe = SendProbe,
    .replyHandlerFor = SerialComIntFor,
    .frameLength = Rs232AnswerLength,
    .readList = ReadList,
    .writeList = WriteList,
    .probeSettle = Rs232ProbeSettle,
    .readErrorLimit = Rs232ReadErrorLimit,
    .writeErrorLimit = LinkWriteErrorLimit,
    .writeKnownFailedTitle = "Error rs232!",
    .writeAllFailedTitle = "Error rs232!",
    .countsLostLinks = true,
    .bus = false,
};

} // namespace

int ReadList(ConnectInfo * /*unused*/, int *index, int second)
{
    int wide, number, port;
    {
        LockedRecord r;
        r->replyPending = 1;
        wide = r->protocol16Bit;
        number = r->pList[*index].paraNumber + (second ? 1 : 0);
        port = r->comPort;
    }
    ExchangeLock exchange;
    unsigned address = static_cast<unsigned>(number);
    int sent = wide ? QVMR_Parameter_Lesen_Intr_16Bit(address) : QVMR_ParameterLesenIntr(address);
    if (SenderRefused(sent, wide)) {
        MarkRefused(index);
        return ExchangeRefused;
    }

    // A late answer to an earlier request is passed over while the window
    // runs: taken for this one's, it would put every later exchange a
    // request behind the device. A frame judged bad does not end the window
    // either: asked again at once while answers are still on their way, the
    // device's answers would be cut at the same place every time.
    ReplyWait wait{number, 0, 0};
    const AnswerPolls how{Rs232ReadWaits, true};
    int got = AwaitAnswer(SerialComIntFor, 0, &wait, how, Timer(), port, Rs232AnswerLength);
    read_Error += wait.passedOver;
    if (got == AnswerLinkDropped || got == 0) {
        {
            LockedRecord r;
            ++r->errorCount;
        }
        if (got == AnswerLinkDropped)
            return ExchangeFailed;
        FlushInQ(port);
        return ExchangeTimedOut;
    }
    bool accepted;
    {
        LockedRecord r;
        accepted = r->replyPending == 0 && r->replyNumber == number;
        if (accepted) {
            ParaListEntry &e = r->pList[*index];
            e.digitValue = second ? JoinWords(e.digitValue, r->replyValue, wide) : r->replyValue;
            TakeDeviceAnswer(e, r->replyError2);
            ++*index;
            r->errorCount = 0;
        } else {
            ++r->errorCount;
        }
    }
    if (!accepted) {
        ++read_Error;
        FlushInQ(port);
        // Answered, but only with frames judged bad (the device's error, a
        // wrong checksum): what the user is told when it never ends.
        if (got < 0) {
            NoteBadAnswer(got);
            return ExchangeBadAnswer;
        }
        return ExchangeFailed;
    }
    return ExchangeAccepted;
}

int WriteList(ConnectInfo * /*unused*/, int *index, int second)
{
    int wide, number, value, port;
    {
        LockedRecord r;
        r->replyPending = 1;
        wide = r->protocol16Bit;
        number = r->pList[*index].paraNumber;
        value = r->pList[*index].digitValue;
        port = r->comPort;
    }
    EntryWord words[2];
    int count = SplitWords(number, value, second, wide, words);

    ExchangeLock exchange;
    for (int w = 0; w < count; ++w) {
        if (w > 0) {
            LockedRecord r;
            r->replyPending = 1;
        }
        unsigned address = static_cast<unsigned>(words[w].number);
        int sent = wide ? QVMR_Parameter_SchreibenIntr_16Bit(address, words[w].value)
                        : QVMR_Parameter_SchreibenIntr(address, words[w].value);
        if (SenderRefused(sent, wide)) {
            MarkRefused(index);
            return ExchangeRefused;
        }
        ReplyWait wait{words[w].number, 0, 0};
        AwaitAnswer(SerialComIntFor, 1, &wait, AnswerPolls{Rs232WritePolls, false}, Timer(), port,
                    Rs232AnswerLength);
        write_Error += wait.passedOver;
        if (!TakeWriteEcho(words[w], wide)) {
            ++write_Error;
            FlushInQ(port);
            return ExchangeFailed;
        }
    }
    FinishWrittenEntry(index);
    return ExchangeAccepted;
}

int Rs232Thread(void * /*unused*/)
{
    return RunLinkWorker(kRs232Worker);
}

namespace {

void SwitchBody(const LinkTarget &target)
{
    StopLinkWorkers();
    if (LinkSwitchPending())
        return;
    {
        LockedRecord r;
        ResetRecordForLink(r.get(), target);
        r->connectionType = ConnRs232;
    }
    StartLinkWorker(Rs232Thread, &rs232ThreadId, &g_RS232_Existing);
}

} // namespace

void SwitchToRS232(int /*unused*/)
{
    RunLinkSwitch(SwitchBody);
}
