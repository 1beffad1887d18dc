#include "connection/rs232thread.h"

#include <cstdint>

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/rs232.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"

CmtThreadFunctionID rs232ThreadId = 0;
// The other workers' ids and the sequencer's timer belong to their own
// modules; these stand in until those define them.
__attribute__((weak)) CmtThreadFunctionID rs485ThreadId = 0;
__attribute__((weak)) CmtThreadFunctionID EthernetThreadId = 0;
__attribute__((weak)) int timerID = 0;

std::atomic<int> read_Error{0};
std::atomic<int> write_Error{0};
std::atomic<int> lost_Connect{0};

namespace {

// The port this worker opened and has not closed yet (0 = none). Only the
// worker's thread touches it; there is at most one worker.
std::atomic<int> s_openPort{0};

// The connection record, locked for the lifetime of the object.
class LockedRecord {
public:
    LockedRecord() : ci_(GetPointerTostrToConnectInfo()) {}
    ~LockedRecord() { ReleasePointerTostrToConnectInfo(); }
    LockedRecord(const LockedRecord &) = delete;
    LockedRecord &operator=(const LockedRecord &) = delete;
    ConnectInfo *operator->() const { return ci_; }
    ConnectInfo *get() const { return ci_; }

private:
    ConnectInfo *ci_;
};

// Holds the port lock for one request/answer exchange.
class ExchangeLock {
public:
    ExchangeLock() { CmtGetLock(wMutexActivCom); }
    ~ExchangeLock() { CmtReleaseLock(wMutexActivCom); }
    ExchangeLock(const ExchangeLock &) = delete;
    ExchangeLock &operator=(const ExchangeLock &) = delete;
};

int ReadQuitFlag(const int *flag)
{
    CmtGetLock(wMutualExcl);
    int value = *flag;
    CmtReleaseLock(wMutualExcl);
    return value;
}

bool ScanRuns()
{
    ComInfo *info = GetPointerTostrCOMInfo();
    bool runs = info->scanRunning != 0;
    ReleasePointerTostrCOMInfo();
    return runs;
}

bool LinkIsUp()
{
    LockedRecord r;
    return r->linkUp == 1;
}

void ClosePortIfOpen()
{
    int port = s_openPort.exchange(0);
    if (port > 0)
        CloseCom(port);
}

// Waits until no scan uses the port, closes it and withdraws the link from
// the search record.
void DropPort()
{
    WaitForScanEndOfferingToken();
    ClosePortIfOpen();
    SetUsedInfo(-1, 255, 0);
}

// The senders' codes for a parameter number they cannot put into a frame;
// a port that is not open is a link failure and is retried like one.
bool SenderRefused(int sent, int wide)
{
    return wide ? sent == -1 : sent == -2;
}

// Such an entry can never be exchanged: the device cannot have it.
void MarkRefused(int *index)
{
    LockedRecord r;
    r->pList[*index].listFlags |= LF_UNAVAILABLE;
    ++*index;
}

int32_t JoinWords(int32_t high, int32_t low, int wide)
{
    uint32_t joined = (static_cast<uint32_t>(high) << (wide ? 16 : 14)) + static_cast<uint32_t>(low);
    return static_cast<int32_t>(joined);
}

// Drops a connection attempt when an abort was asked for.
void AbortAttemptIfRequested(int comPort)
{
    bool drop;
    {
        LockedRecord r;
        drop = r->abortRequest && r->linkUp;
    }
    if (!drop)
        return;
    if (comPort != 0 || s_openPort != 0)
        DropPort();
    LockedRecord r;
    StepAfterJob(r.get(), OutcomeProbeRejected);
}

void IdlePass()
{
    int abort, linkUp;
    {
        LockedRecord r;
        abort = r->abortRequest;
        linkUp = r->linkUp;
        r->jobRunning = JobNone;
    }
    OfferTokenToScan();
    ProcessSystemEvents();
    if (abort && linkUp) {
        DropPort();
        LockedRecord r;
        r->linkUp = 0;
        r->abortRequest = 0;
        return;
    }
    SyncWait(Timer(), Rs232IdlePause);
}

void ConnectPass()
{
    int connectWanted, comPort;
    {
        LockedRecord r;
        connectWanted = r->connectWanted;
        comPort = r->comPort;
        r->jobRunning = JobConnect;
    }
    if (ScanRuns()) {
        // No connection while a scan runs; its threads may still want the token.
        OfferTokenToScan();
        SyncWait(Timer(), 0.01);
        return;
    }
    if (connectWanted == 0) {
        LockedRecord r;
        r->jobRequest = JobNone;
        return;
    }
    if (comPort > 0) {
        // The open first closes a port left open by an unanswered probe.
        int opened = QVMR_Init(comPort, 9600, 0, 1.0);
        s_openPort = opened == 0 ? comPort : 0;
        if (opened == 0) {
            {
                LockedRecord r;
                r->replyPending = 1;
            }
            QVMR_ParameterLesenIntr(1); // the same bytes as the 16-bit request
            LockedRecord r;
            r->jobRequest = JobConfirmConnect;
        }
    }
    ProcessSystemEvents();
    ProcessDrawEvents();
    Delay(Rs232ProbeSettle);
    AbortAttemptIfRequested(comPort);
}

void ConfirmPass(ConnectInfo *ci)
{
    int comPort;
    {
        LockedRecord r;
        r->jobRunning = JobConfirmConnect;
        comPort = r->comPort;
    }
    if (SerialComInt(ci, 0) < 1) {
        OfferTokenToScan();
        Delay(Rs232ProbeRetryWait);
        ProcessSystemEvents();
        {
            LockedRecord r;
            StepAfterJob(r.get(), OutcomeProbeUnanswered);
            r->reportConnectFailure = 0;
        }
        AbortAttemptIfRequested(comPort);
        return;
    }

    bool confirmed;
    int deviceNumber = 0;
    {
        LockedRecord r;
        confirmed = r->replyNumber == 1 && r->replyValue > 0 && r->replyPending == 0;
        if (confirmed) {
            StepAfterJob(r.get(), OutcomeConnectConfirmed);
            r->lastRs232Port = r->comPort;
            deviceNumber = r->replyValue;
        }
    }
    if (confirmed) {
        SetUsedInfo(comPort, 255, deviceNumber);
        return;
    }
    // Something answered, but not as a device does: no reconnect.
    if (comPort > 0 || s_openPort != 0)
        DropPort();
    else
        SetUsedInfo(-1, 255, 0);
    LockedRecord r;
    StepAfterJob(r.get(), OutcomeProbeRejected);
}

// Ends a failed list job: the link is dropped and, unless aborted, a
// reconnect requested.
void FailListJob(bool readJob)
{
    int writeInterrupted;
    {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListFailed);
        if (readJob)
            r->downloadPending = 0;
        writeInterrupted = r->writeInterrupted;
    }
    ++lost_Connect;
    if (!readJob && writeInterrupted == 0)
        MessagePopup("Error rs232!", "transmission failed!");
    DropPort();
    LockedRecord r;
    r->linkUp = 0;
}

void ReadListJob(ConnectInfo *ci)
{
    int n;
    {
        LockedRecord r;
        n = r->listCount;
        r->jobRunning = JobReadList;
        // The limit counts failures in a row within this job, not those
        // that ended the job before.
        r->errorCount = 0;
    }
    int i = 0;
    bool aborted = false;
    while (i < n) {
        OfferTokenToScan();
        uint32_t flags;
        int pause;
        {
            LockedRecord r;
            flags = r->pList[i].listFlags;
            pause = r->pauseRequest;
        }
        if (pause) {
            i = n;
            break;
        }
        if (flags & LF_SKIP_READ) {
            ++i;
            continue;
        }
        int result = ReadList(ci, &i, 0);
        bool lowWordNext;
        {
            LockedRecord r;
            if (i > 0)
                r->progressPercent = i * 100 / n;
            lowWordNext = result == ExchangeAccepted && r->errorCount == 0 &&
                          (r->pList[i - 1].listFlags & LF_TWO_WORD);
        }
        if (lowWordNext) {
            --i;
            ReadList(ci, &i, 1);
        }
        int errors, abort;
        {
            LockedRecord r;
            errors = r->errorCount;
            abort = r->abortRequest;
        }
        if (errors > Rs232ReadErrorLimit || abort) {
            aborted = abort != 0;
            break;
        }
    }
    if (i >= n && !aborted) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    FailListJob(true);
}

void WriteListJob(ConnectInfo *ci, int job)
{
    int n;
    {
        LockedRecord r;
        n = r->listCount;
        r->jobRunning = job;
        r->errorCount = 0;
    }
    int i = 0;
    while (i < n) {
        OfferTokenToScan();
        uint32_t flags;
        {
            LockedRecord r;
            flags = r->pList[i].listFlags;
        }
        if (job == JobWriteKnown && (flags & LF_UNAVAILABLE))
            ++i;
        else
            WriteList(ci, &i, (flags & LF_TWO_WORD) ? 1 : 0);
        int errors, abort;
        {
            LockedRecord r;
            if (i > 0)
                r->progressPercent = i * 100 / n;
            errors = r->errorCount;
            abort = r->abortRequest;
        }
        if (errors > Rs232WriteErrorLimit || abort)
            break;
    }
    if (i >= n) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    FailListJob(false);
}

// Sets the quit flag of a running worker and waits until it has ended.
void StopWorker(int *flag, CmtThreadFunctionID *id)
{
    CmtGetLock(wMutualExcl);
    bool running = *flag == 0;
    if (running)
        *flag = 1;
    CmtReleaseLock(wMutualExcl);
    if (!running)
        return;
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, *id,
                                           OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, *id);
    *id = 0;
}

} // namespace

void OfferTokenToScan(void)
{
    *GetPointerToenThreadToDo() = 1;
    ReleasePointerToenThreadToDo();
}

int WaitForScanEndOfferingToken(void)
{
    for (;;) {
        ComInfo *info = GetPointerTostrCOMInfo();
        bool blocks = info->scanRunning && !info->endRequest;
        ReleasePointerTostrCOMInfo();
        if (!blocks)
            return 0;
        OfferTokenToScan();
        SyncWait(Timer(), 0.01);
        ProcessSystemEvents();
    }
}

int ReadList(ConnectInfo *ci, int *index, int second)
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

    // The polls keep a 5 ms grid from the request, so sleeping late does
    // not add up over the polls.
    double sentAt = Timer();
    int waits = 0;
    while (LinkIsUp() && GetInQLen(port) < Rs232AnswerLength) {
        SyncWait(sentAt, Rs232AnswerPoll * (waits + 1));
        ProcessSystemEvents();
        if (++waits >= Rs232ReadWaits) {
            {
                LockedRecord r;
                ++r->errorCount;
            }
            FlushInQ(port);
            return ExchangeFailed;
        }
    }
    if (!LinkIsUp()) {
        LockedRecord r;
        ++r->errorCount;
        return ExchangeFailed;
    }

    SerialComInt(ci, 0);
    bool accepted;
    {
        LockedRecord r;
        accepted = r->replyPending == 0 && r->replyNumber == number;
        if (accepted) {
            ParaListEntry &e = r->pList[*index];
            e.digitValue = second ? JoinWords(e.digitValue, r->replyValue, wide) : r->replyValue;
            e.listFlags &= ~LF_MODIFIED;
            if (r->replyError2)
                e.listFlags |= LF_UNAVAILABLE;
            else
                e.listFlags &= ~LF_UNAVAILABLE;
            ++*index;
            r->errorCount = 0;
        } else {
            ++r->errorCount;
        }
    }
    if (!accepted) {
        ++read_Error;
        FlushInQ(port);
        return ExchangeFailed;
    }
    return ExchangeAccepted;
}

int WriteList(ConnectInfo *ci, int *index, int second)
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
    const int mask = wide ? 0xFFFF : 0x3FFF;
    struct Word {
        int number;
        int value;
    } words[2] = {{number, value}, {0, 0}};
    int count = 1;
    if (second) {
        words[0].value = value >> (wide ? 16 : 14);
        words[1] = {number + 1, value & mask};
        count = 2;
    }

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
        double sentAt = Timer();
        for (int poll = 0; poll < Rs232WritePolls; ++poll) {
            SyncWait(sentAt, Rs232AnswerPoll * (poll + 1));
            ProcessSystemEvents();
            if (SerialComInt(ci, 1) == 1)
                break;
        }
        bool confirmed;
        {
            LockedRecord r;
            // An answer with device error 2 is the device's last word on a
            // number it does not know: it need not echo the value.
            confirmed = r->replyPending == 0 && r->replyNumber == words[w].number &&
                        (r->replyValue == (words[w].value & mask) || r->replyError2);
            if (!confirmed)
                ++r->errorCount;
        }
        if (!confirmed) {
            ++write_Error;
            FlushInQ(port);
            return ExchangeFailed;
        }
    }

    LockedRecord r;
    ParaListEntry &e = r->pList[*index];
    e.listFlags &= ~LF_MODIFIED;
    if (r->replyError2)
        e.listFlags |= LF_UNAVAILABLE;
    else
        e.listFlags &= ~LF_UNAVAILABLE;
    r->errorCount = 0;
    ++*index;
    return ExchangeAccepted;
}

int Rs232Thread(void * /*unused*/)
{
    // Handed on to the reply handler, which reaches the record through its
    // accessors itself.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ReleasePointerTostrToConnectInfo();

    while (ReadQuitFlag(&g_RS232_Existing) == 0) {
        ShowStatusConnect();
        int job;
        {
            LockedRecord r;
            job = r->jobRequest;
        }
        switch (job) {
        case JobNone:
            IdlePass();
            break;
        case JobConnect:
            ConnectPass();
            break;
        case JobConfirmConnect:
            ConfirmPass(ci);
            break;
        case JobReadList:
            ReadListJob(ci);
            break;
        case JobWriteKnown:
        case JobWriteAll:
            WriteListJob(ci, job);
            break;
        default:
            SyncWait(Timer(), Rs232IdlePause);
            break;
        }
    }

    // Also a port opened by a probe that was never confirmed: with exclusive
    // opens it could not be opened again.
    if (LinkIsUp() || s_openPort != 0)
        DropPort();
    return 0;
}

void SwitchToRS232(int /*unused*/)
{
    {
        LockedRecord r;
        r->abortRequest = 1;
        r->linkUp = 1; // so that a running worker drops its link
        r->timerStep = 0;
    }
    CmtGetLock(wMutualExcl);
    bool workerExists = g_RS232_Existing == 0 || g_RS485_Existing == 0 || g_ETHERNET_Existing == 0;
    CmtReleaseLock(wMutualExcl);
    if (workerExists) {
        for (int poll = 0; poll < 100; ++poll) {
            {
                LockedRecord r;
                if (r->jobRunning == JobNone)
                    break;
            }
            double begin = Timer();
            while (Timer() - begin < 0.05) {
                ProcessSystemEvents();
                SyncWait(Timer(), 0.005);
            }
        }
    }

    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    StopWorker(&g_RS232_Existing, &rs232ThreadId);
    StopWorker(&g_RS485_Existing, &rs485ThreadId);
    StopWorker(&g_ETHERNET_Existing, &EthernetThreadId);

    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 0;
    CmtReleaseLock(wMutualExcl);

    {
        LockedRecord r; // the record's lock may be taken again by its holder
        ConnectInfo kept = *r.get();
        InitStrucToConnectInfo();
        r->toolTipsOn = kept.toolTipsOn;
        r->echoActive = kept.echoActive;
        r->lastRs232Port = kept.lastRs232Port;
        r->lastRs485Port = kept.lastRs485Port;
        r->busAddressLimit = kept.busAddressLimit;
        r->nextPort = kept.nextPort;
        r->comPort = kept.nextPort;
        r->connectionType = ConnRs232;
    }

    if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, Rs232Thread, nullptr,
                                      &rs232ThreadId) != 0) {
        // No worker: scans must not wait for its token.
        rs232ThreadId = 0;
        CmtGetLock(wMutualExcl);
        g_RS232_Existing = 1;
        CmtReleaseLock(wMutualExcl);
    }
    SetActivePanel(panel10);
    SetActiveCtrl(panel10, PANEL10_TREE);
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
}
