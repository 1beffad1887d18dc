#include "connection/rs485thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs485.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"
#include "protocol/QVMR_RS485.h"

CmtThreadFunctionID rs485ThreadId = 0;

namespace {

// The port this worker opened and has not closed yet (0 = none). Only the
// worker's thread touches it; there is at most one worker.
std::atomic<int> s_openPort{0};

// The sender's code for a parameter number that does not fit a bus frame.
constexpr int SenderNumberRefused = -1;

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

int ReadQuitFlag()
{
    CmtGetLock(wMutualExcl);
    int value = g_RS485_Existing;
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

// Waits until no scan uses the port, closes it and withdraws the link from
// the search record.
void DropPort()
{
    WaitForScanEndOfferingToken();
    int port = s_openPort.exchange(0);
    if (port > 0)
        CloseCom(port);
    SetUsedInfo(-1, 255, 0);
}

// Such an entry can never be exchanged: the device cannot have it.
void MarkRefused(ConnectInfo *rec, int *index)
{
    rec->pList[*index].listFlags |= LF_UNAVAILABLE;
    ++*index;
}

void TakeDeviceError(ParaListEntry &e, int replyError2)
{
    e.listFlags &= ~LF_MODIFIED;
    if (replyError2)
        e.listFlags |= LF_UNAVAILABLE;
    else
        e.listFlags &= ~LF_UNAVAILABLE;
}

int32_t JoinWords(int32_t high, int32_t low)
{
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) + static_cast<uint32_t>(low));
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
        r->timerStep = 0;
        return;
    }
    SyncWait(Timer(), Rs485IdlePause);
}

void ConnectPass()
{
    int connectWanted, comPort, linkUp, abort, bus;
    {
        LockedRecord r;
        connectWanted = r->connectWanted;
        comPort = r->comPort;
        linkUp = r->linkUp;
        abort = r->abortRequest;
        bus = r->busAddress;
        r->jobRunning = JobConnect;
    }
    if (ScanRuns()) {
        // No connection while a scan runs; its threads probe between passes.
        OfferTokenToScan();
        SyncWait(Timer(), 0.01);
        return;
    }
    if (connectWanted == 0) {
        LockedRecord r;
        r->jobRequest = JobNone;
        return;
    }
    bool probed = false;
    // No new attempt while an abort is pending; a connect request on a live
    // link probes again, so that it cannot stay pending for ever.
    if (!(abort && linkUp) && comPort > 0) {
        // The open first closes a port left open by an unanswered probe.
        int opened = QVMR_Init_RS485(comPort, 9600, 0, 1.0);
        s_openPort = opened == 0 ? comPort : 0;
        if (opened == 0) {
            {
                LockedRecord r;
                r->replyPending = 1;
            }
            char line[Rs485LogLineSize];
            std::snprintf(line, sizeof line,
                          "THREAD ID: %d READ COM(TRY CONN):%d | RS485ADR:%d | PARANR:%d\n",
                          CurrentThreadId(), comPort, bus, 1);
            WriteComLog(line, 0);
            QVMR_Parameter_Lesen_RS485(static_cast<unsigned>(bus), 1);
            LockedRecord r;
            r->jobRequest = JobConfirmConnect;
            probed = true;
        }
    }
    if (!probed)
        OfferTokenToScan();
    ProcessSystemEvents();
    ProcessDrawEvents();
    Delay(Rs485ProbeSettle);
    AbortAttemptIfRequested(comPort);
}

void ConfirmPass(ConnectInfo *ci)
{
    int comPort, bus;
    {
        LockedRecord r;
        r->jobRunning = JobConfirmConnect;
        comPort = r->comPort;
        bus = r->busAddress;
    }
    ProcessSystemEvents();
    ProcessDrawEvents();
    if (SerialComInt_RS485(ci, 0) < 1) {
        OfferTokenToScan();
        Delay(Rs232ProbeRetryWait);
        ProcessSystemEvents();
        int abort;
        {
            LockedRecord r;
            StepAfterJob(r.get(), OutcomeProbeUnanswered);
            r->linkUp = 0;
            abort = r->abortRequest;
        }
        if (abort) {
            if (comPort != 0 || s_openPort != 0)
                DropPort();
            else
                SetUsedInfo(-1, 255, 0);
            LockedRecord r;
            StepAfterJob(r.get(), OutcomeProbeRejected);
        }
        return;
    }

    bool confirmed;
    int deviceNumber = 0;
    {
        LockedRecord r;
        confirmed = r->replyNumber == 1 && r->replyValue > 0 && r->replyPending == 0;
        if (confirmed) {
            StepAfterJob(r.get(), OutcomeConnectConfirmed);
            r->lastRs485Port = r->comPort;
            deviceNumber = r->replyValue;
        }
    }
    if (confirmed) {
        SetUsedInfo(comPort, bus, deviceNumber);
        return;
    }
    // Something answered, but not as a device does: no reconnect.
    DropPort();
    LockedRecord r;
    StepAfterJob(r.get(), OutcomeProbeRejected);
}

// Ends a failed list job: the link is dropped and, unless aborted, a
// reconnect requested.
void FailListJob(int job)
{
    int writeInterrupted;
    {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListFailed);
        if (job == JobReadList)
            r->downloadPending = 0;
        writeInterrupted = r->writeInterrupted;
    }
    if (job != JobReadList && writeInterrupted == 0)
        MessagePopup(job == JobWriteKnown ? "Error rs232!" : "Error rs485!", "transmission failed!");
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
        int result = ReadList_RS485(ci, &i, 0);
        int errors;
        bool lowWordNext;
        {
            LockedRecord r;
            if (i > 0)
                r->progressPercent = i * 100 / n;
            errors = r->errorCount;
            lowWordNext = result == ExchangeAccepted && errors == 0 && i > 0 &&
                          (r->pList[i - 1].listFlags & LF_TWO_WORD);
        }
        if (lowWordNext) {
            --i;
            ReadList_RS485(ci, &i, 1);
        }
        // Read after every entry, so that an abort ends a long list at once.
        int abort;
        {
            LockedRecord r;
            abort = r->abortRequest;
        }
        if (errors > Rs485ReadErrorLimit || abort) {
            aborted = abort != 0;
            break;
        }
    }
    if (i >= n && !aborted) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    FailListJob(JobReadList);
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
            WriteList_RS485(ci, &i, (flags & LF_TWO_WORD) ? 1 : 0);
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
    FailListJob(job);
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

int ReadList_RS485(ConnectInfo *ci, int *index, int second)
{
    ExchangeLock exchange;
    int bus, number, port;
    {
        LockedRecord r;
        r->replyPending = 1;
        bus = r->busAddress;
        number = r->pList[*index].paraNumber + (second ? 1 : 0);
        port = r->comPort;
    }
    int sent = QVMR_Parameter_Lesen_RS485(static_cast<unsigned>(bus), static_cast<unsigned>(number));
    ProcessSystemEvents();
    if (sent == SenderNumberRefused) {
        LockedRecord r;
        MarkRefused(r.get(), index);
        return ExchangeRefused;
    }

    // The polls keep a 5 ms grid from the request, so sleeping late does
    // not add up over the polls.
    double sentAt = Timer();
    for (int poll = 0; poll < Rs485AnswerPolls; ++poll) {
        SyncWait(sentAt, Rs232AnswerPoll * (poll + 1));
        ProcessSystemEvents();
        if (SerialComInt_RS485(ci, 0) == 1)
            break;
    }
    bool accepted;
    {
        LockedRecord r;
        accepted = r->replyPending == 0 && r->replyNumber == number;
        if (accepted) {
            ParaListEntry &e = r->pList[*index];
            e.digitValue = second ? JoinWords(e.digitValue, r->replyValue) : r->replyValue;
            char line[Rs485LogLineSize];
            std::snprintf(line, sizeof line,
                          "THREAD ID: %d READ COM(READ PARA):%d | RS485ADR:%d | PARANR:%d Value: %d\n",
                          CurrentThreadId(), port, bus, number, e.digitValue);
            WriteComLog(line, 0);
            TakeDeviceError(e, r->replyError2);
            ++*index;
            r->errorCount = 0;
        } else {
            ++r->errorCount;
        }
    }
    if (!accepted) {
        FlushInQ(port);
        ProcessSystemEvents();
        return ExchangeFailed;
    }
    return ExchangeAccepted;
}

int WriteList_RS485(ConnectInfo *ci, int *index, int second)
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
    struct Word {
        int number;
        int value;
    } words[2] = {{number, value}, {0, 0}};
    int count = 1;
    if (second) {
        words[0].value = value >> 16;
        words[1] = {number + 1, value & 0xFFFF};
        count = 2;
    }

    for (int w = 0; w < count; ++w) {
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
            LockedRecord r;
            MarkRefused(r.get(), index);
            return ExchangeRefused;
        }
        double sentAt = Timer();
        for (int poll = 0; poll < Rs485AnswerPolls; ++poll) {
            SyncWait(sentAt, Rs232AnswerPoll * (poll + 1));
            ProcessSystemEvents();
            if (SerialComInt_RS485(ci, 1) == 1)
                break;
        }
        bool confirmed;
        {
            LockedRecord r;
            // An answer with device error 2 is the device's last word on a
            // number it does not know: it need not echo the value.
            confirmed = r->replyPending == 0 && r->replyNumber == words[w].number &&
                        (r->replyValue == (words[w].value & 0xFFFF) || r->replyError2);
            if (!confirmed)
                ++r->errorCount;
        }
        if (!confirmed) {
            FlushInQ(port);
            if (!second)
                ProcessSystemEvents();
            return ExchangeFailed;
        }
    }

    LockedRecord r;
    TakeDeviceError(r->pList[*index], r->replyError2);
    r->errorCount = 0;
    ++*index;
    return ExchangeAccepted;
}

int Rs485Thread(void * /*unused*/)
{
    // Handed on to the reply handler, which reaches the record through its
    // accessors itself.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ReleasePointerTostrToConnectInfo();

    while (ReadQuitFlag() == 0) {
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
            OfferTokenToScan();
            SyncWait(Timer(), Rs485IdlePause);
            break;
        }
    }

    // Also a port opened by a probe that was never confirmed: with exclusive
    // opens nobody could open it again.
    if (LinkIsUp() || s_openPort != 0)
        DropPort();
    return 0;
}

void SwitchToRS485(int /*unused*/)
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
    g_RS485_Existing = 0;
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
        r->nextBusAddress = kept.nextBusAddress;
        r->comPort = kept.nextPort;
        r->busAddress = kept.nextBusAddress;
        r->protocol16Bit = 1;
        r->connectionType = ConnRs485;
    }

    if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, Rs485Thread, nullptr,
                                      &rs485ThreadId) != 0) {
        // No worker: scans must not wait for its token.
        rs485ThreadId = 0;
        CmtGetLock(wMutualExcl);
        g_RS485_Existing = 1;
        CmtReleaseLock(wMutualExcl);
    }
    SetActivePanel(panel10);
    SetActiveCtrl(panel10, PANEL10_TREE);
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
}
