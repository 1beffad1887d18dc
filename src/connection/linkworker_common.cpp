#include "connection/linkworker_common.h"

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"
#include "protocol/qvmr.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

LockedRecord::LockedRecord() : ci_(GetPointerTostrToConnectInfo()) {}
LockedRecord::~LockedRecord() { ReleasePointerTostrToConnectInfo(); }

ExchangeLock::ExchangeLock() { LockPort(); }
ExchangeLock::~ExchangeLock() { UnlockPort(); }

bool IsRequestComingBack(const unsigned char *frame, int length)
{
    unsigned char sent[QVMR_FRAME_BUFFER];
    return LastRequestSent(sent) == length && std::memcmp(sent, frame, static_cast<size_t>(length)) == 0;
}

int TakeFrame(int port, unsigned char *frame, int length, bool *more)
{
    if (GetInQLen(port) < length)
        return 0;
    if (ComRd(port, reinterpret_cast<char *>(frame), length) != length) {
        FlushInQ(port);
        return -5;
    }
    *more = GetInQLen(port) > 0;
    return 1;
}

bool LinkIsUp(void)
{
    LockedRecord r;
    return r->linkUp == 1;
}

void MarkRefused(int *index)
{
    LockedRecord r;
    r->pList[*index].listFlags |= LF_UNAVAILABLE;
    ++*index;
}

void TakeDeviceAnswer(ParaListEntry &e, int replyError2)
{
    e.listFlags &= ~LF_MODIFIED;
    if (replyError2)
        e.listFlags |= LF_UNAVAILABLE;
    else
        e.listFlags &= ~LF_UNAVAILABLE;
}

int32_t JoinWords(int32_t high, int32_t low, int wide)
{
    uint32_t joined = (static_cast<uint32_t>(high) << (wide ? 16 : 14)) + static_cast<uint32_t>(low);
    return static_cast<int32_t>(joined);
}

int AwaitAnswer(int (*take)(int rw, ReplyWait *wait), int rw, ReplyWait *wait, const AnswerPolls &how,
                double sentAt, int port, int frameLength)
{
    int failure = 0;
    for (int step = 1; step <= how.polls; ++step) {
        // The steps keep their grid from the request, so waking late does
        // not add up over the steps.
        const double stepEnd = sentAt + LinkAnswerPoll * step;
        for (;;) {
            const double left = stepEnd - Timer();
            if (ComWaitInQ(port, frameLength, left > 0 ? left : 0) < frameLength)
                break;
            int taken = take(rw, wait);
            if (taken == 1)
                return 1;
            // A bad frame was flushed; the answer may still come.
            if (taken < 0)
                failure = taken;
        }
        // A line that hung up does not shorten the window.
        SyncWait(sentAt, LinkAnswerPoll * step);
        ProcessSystemEvents();
        if (how.whileLinkUp && !LinkIsUp())
            return AnswerLinkDropped;
    }
    return failure;
}

namespace {

std::atomic<int> s_lastBadAnswer{0};

// Probes unanswered in a row after a read that ended on time-outs: the
// device is gone.
constexpr int ProbesUnansweredForGone = 3;

// The read job given up last, and what was told.
struct GivenUp {
    std::string link;
    int number = 0;
    int reason = GaveUpOther;
};
std::mutex s_givenUpLock;
GivenUp s_lastGivenUp;
std::set<std::pair<std::string, int>> s_parameterTold; // (link, parameter)
// Links whose last read ended on time-outs: the probes gone unanswered since.
std::map<std::string, int> s_silentSuspect;
std::set<std::string> s_silentTold;

void Tell(const char *title, const char *logLine, const char *text)
{
    WriteComLog(logLine, 0);
    MessagePopup(title, text);
}

}

void NoteBadAnswer(int code)
{
    s_lastBadAnswer = code;
}

int LastBadAnswer(void)
{
    return s_lastBadAnswer;
}

void NoteReadGivenUp(const char *title, const char *link, int number, int reason, int code)
{
    {
        std::lock_guard<std::mutex> guard(s_givenUpLock);
        const bool again = number != 0 && reason != GaveUpOther && s_lastGivenUp.link == link &&
                           s_lastGivenUp.number == number && s_lastGivenUp.reason == reason;
        s_lastGivenUp = {link, number, reason};
        if (reason == GaveUpLate)
            s_silentSuspect.emplace(link, 0);
        if (!again || !s_parameterTold.insert({link, number}).second)
            return;
    }
    char line[200];
    char text[200];
    if (reason == GaveUpLate) {
        std::snprintf(line, sizeof line, "FUNCT: 'ReadList' %s parameter %d answers too late\n", link, number);
        std::snprintf(text, sizeof text, "%s: parameter %d answers too late!", link, number);
    } else {
        // -16 is the device's own error 1: it received the request with a
        // bad checksum; the others are answers damaged on the way.
        const char *why = code == -16  ? "the device reports a bad checksum"
                          : code == -1 ? "its answers have a bad checksum"
                                       : "its answers are damaged";
        std::snprintf(line, sizeof line, "FUNCT: 'ReadList' %s parameter %d: %s (%d)\n", link, number, why, code);
        std::snprintf(text, sizeof text, "%s: parameter %d: %s!", link, number, why);
    }
    Tell(title, line, text);
}

void NoteReadAnswered(const char *link, int number)
{
    std::lock_guard<std::mutex> guard(s_givenUpLock);
    s_silentSuspect.erase(link);
    if (s_lastGivenUp.link == link && s_lastGivenUp.number == number)
        s_lastGivenUp = {};
}

void NoteProbeUnanswered(const char *title, const char *link)
{
    {
        std::lock_guard<std::mutex> guard(s_givenUpLock);
        // A few probes in a row, so that one answer a busy line or machine
        // brought late does not count as a device gone.
        auto suspect = s_silentSuspect.find(link);
        if (suspect == s_silentSuspect.end() || ++suspect->second < ProbesUnansweredForGone)
            return;
        s_silentSuspect.erase(suspect);
        if (!s_silentTold.insert(link).second)
            return;
        // What ended the read was no late parameter: nothing answers.
        s_lastGivenUp = {};
    }
    char line[200];
    std::snprintf(line, sizeof line, "FUNCT: 'ReadList' %s the device does not answer\n", link);
    char text[200];
    std::snprintf(text, sizeof text, "%s: the device does not answer!", link);
    Tell(title, line, text);
}

void NoteProbeAnswered(const char *link)
{
    std::lock_guard<std::mutex> guard(s_givenUpLock);
    s_silentSuspect.erase(link);
}

void ForgetReadsGivenUp(void)
{
    std::lock_guard<std::mutex> guard(s_givenUpLock);
    s_lastGivenUp = {};
    s_parameterTold.clear();
    s_silentSuspect.clear();
    s_silentTold.clear();
}

int SplitWords(int number, int value, int twoWords, int wide, EntryWord words[2])
{
    if (!twoWords) {
        words[0] = {number, value};
        return 1;
    }
    words[0] = {number, value >> (wide ? 16 : 14)};
    words[1] = {number + 1, value & (wide ? 0xFFFF : 0x3FFF)};
    return 2;
}

bool TakeWriteEcho(const EntryWord &word, int wide)
{
    const int mask = wide ? 0xFFFF : 0x3FFF;
    LockedRecord r;
    bool confirmed = r->replyPending == 0 && r->replyNumber == word.number &&
                     (r->replyValue == (word.value & mask) || r->replyError2);
    if (!confirmed)
        ++r->errorCount;
    return confirmed;
}

void FinishWrittenEntry(int *index)
{
    LockedRecord r;
    TakeDeviceAnswer(r->pList[*index], r->replyError2);
    r->errorCount = 0;
    ++*index;
}

namespace {

std::mutex s_noticeLock;
std::map<std::pair<int, int>, std::string> s_notices; // (port, kind) -> text
unsigned s_noticeSerial = 0;

}

void SetPortNotice(int port, int kind, const std::string &text)
{
    std::lock_guard<std::mutex> guard(s_noticeLock);
    const auto key = std::make_pair(port, kind);
    auto it = s_notices.find(key);
    if (text.empty()) {
        if (it == s_notices.end())
            return;
        s_notices.erase(it);
    } else {
        if (it != s_notices.end() && it->second == text)
            return;
        s_notices[key] = text;
    }
    ++s_noticeSerial;
}

std::string StandingPortNotices(unsigned *serial)
{
    std::lock_guard<std::mutex> guard(s_noticeLock);
    std::string joined;
    for (const auto &notice : s_notices)
        joined += (joined.empty() ? "" : "; ") + notice.second;
    if (serial)
        *serial = s_noticeSerial;
    return joined;
}

void ClearPortNotices(void)
{
    std::lock_guard<std::mutex> guard(s_noticeLock);
    if (!s_notices.empty())
        ++s_noticeSerial;
    s_notices.clear();
}

void LogPortBlocker(int port)
{
    static std::mutex lock;
    static std::map<int, std::string> logged;
    char text[200] = "";
    ComOpenFailure(port, text, sizeof text);
    std::lock_guard<std::mutex> guard(lock);
    // Once per change: the worker retries every second.
    if (logged[port] == text)
        return;
    logged[port] = text;
    char line[260];
    std::snprintf(line, sizeof line, "COM%d cannot be opened: %s", port, text);
    SetPortNotice(port, PortNoticeHeld, *text ? line : "");
    if (*text == '\0')
        return;
    std::snprintf(line, sizeof line, "FUNCT: 'OpenComConfig' COM%d cannot be opened: %s\n", port,
                  text);
    WriteComLog(line, 0);
}

void OfferTokenToScan(void)
{
    *GetPointerToenThreadToDo() = 1;
    ReleasePointerToenThreadToDo();
}

int WaitForScanEndOfferingToken(void)
{
    while (ScanBlocks()) {
        OfferTokenToScan();
        SyncWait(Timer(), 0.01);
        ProcessSystemEvents();
    }
    return 0;
}

namespace {

bool ScanRuns()
{
    ComInfo *info = GetPointerTostrCOMInfo();
    bool runs = info->scanRunning != 0;
    ReleasePointerTostrCOMInfo();
    return runs;
}

// The port's name as the user knows it, for what the worker tells.
struct LinkName {
    char text[16];
    explicit LinkName(int port) { std::snprintf(text, sizeof text, "COM%d", port); }
};

// Waits until no scan uses the port, closes it and withdraws the link from
// the search record.
void DropPort(const LinkWorker &w)
{
    WaitForScanEndOfferingToken();
    int port = w.openPort->exchange(0);
    if (port > 0)
        CloseCom(port);
    SetUsedInfo(-1, 255, 0);
}

// Ends a connection attempt without a reconnect.
void DropAttempt(const LinkWorker &w, int comPort)
{
    if (comPort != 0 || *w.openPort != 0)
        DropPort(w);
    else
        SetUsedInfo(-1, 255, 0);
    LockedRecord r;
    StepAfterJob(r.get(), OutcomeProbeRejected);
}

void AbortAttemptIfRequested(const LinkWorker &w, int comPort)
{
    bool drop;
    {
        LockedRecord r;
        drop = r->abortRequest && r->linkUp;
    }
    if (drop)
        DropAttempt(w, comPort);
}

void IdlePass(const LinkWorker &w)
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
        DropPort(w);
        LockedRecord r;
        r->linkUp = 0;
        r->abortRequest = 0;
        if (w.bus)
            r->timerStep = 0;
        return;
    }
    SyncWait(Timer(), LinkIdlePause);
}

// The settle time after the probe ends early once the probe's answer (on an
// echoing bus behind the request) is queued whole: the wait is for that
// answer, which the confirm pass takes.
constexpr double ProbeAnswerGrace = 0.003; // s: a few characters at 9600 baud

void SettleAfterProbe(const LinkWorker &w, int comPort)
{
    int unit = w.frameLength;
    if (w.bus) {
        LockedRecord r;
        if (r->echoActive)
            unit *= 2;
    }
    const double start = Timer();
    for (;;) {
        // Short waits: the port is held while one runs.
        const double left = start + w.probeSettle - Timer();
        if (left <= 0)
            return;
        int queued = ComWaitInQ(comPort, unit, left < LinkAnswerPoll ? left : LinkAnswerPoll);
        if (queued >= unit) {
            // Bytes following at once are no lone answer (an echo that the
            // option does not expect, and the answer behind it): those get
            // the whole settle time.
            if (ComWaitInQ(comPort, queued + 1, ProbeAnswerGrace) == queued)
                return;
            SyncWait(start, w.probeSettle);
            return;
        }
        if (queued < 0) {
            // Not readable: the settle time is waited out as it is.
            SyncWait(start, w.probeSettle);
            return;
        }
    }
}

void ConnectPass(const LinkWorker &w)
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
    bool probed = false;
    // The bus worker starts no attempt while an abort is pending; a connect
    // request on a live link probes again, so that it cannot stay pending
    // for ever.
    bool mayProbe = !(w.bus && abort && linkUp);
    if (mayProbe && comPort > 0) {
        // A port left open by our own unanswered probe is closed first;
        // one that a scan thread opened meanwhile is not ours to close.
        int own = w.openPort->exchange(0);
        if (own > 0)
            CloseCom(own);
        int opened = w.open(comPort);
        *w.openPort = opened == 0 ? comPort : 0;
        LogPortBlocker(comPort); // also takes back what a holder left standing
        if (opened == 0) {
            {
                LockedRecord r;
                r->replyPending = 1;
            }
            w.sendProbe(comPort, bus);
            LockedRecord r;
            r->jobRequest = JobConfirmConnect;
            probed = true;
        } else {
            // A port gone with its device answers nothing either.
            NoteProbeUnanswered(w.writeAllFailedTitle, LinkName(comPort).text);
        }
    }
    if (w.bus && !probed)
        OfferTokenToScan();
    ProcessSystemEvents();
    ProcessDrawEvents();
    if (probed)
        SettleAfterProbe(w, comPort);
    else
        Delay(w.probeSettle);
    AbortAttemptIfRequested(w, comPort);
}

void ConfirmPass(const LinkWorker &w)
{
    int comPort, bus;
    {
        LockedRecord r;
        r->jobRunning = JobConfirmConnect;
        comPort = r->comPort;
        bus = w.bus ? r->busAddress : 255;
    }
    if (w.bus) {
        ProcessSystemEvents();
        ProcessDrawEvents();
    }
    // A stray answer (another parameter, another bus address) is passed
    // over: the probe is then unanswered and sent again, where taking it
    // for a wrong answer would leave the link down for good.
    ReplyWait wait{1, 0, 0};
    const int taken = w.replyHandlerFor(0, &wait);
    if (taken < 1) {
        OfferTokenToScan();
        Delay(LinkProbeRetryWait);
        ProcessSystemEvents();
        bool drop;
        {
            LockedRecord r;
            StepAfterJob(r.get(), OutcomeProbeUnanswered);
            if (w.bus) {
                // The bus link is down until a probe is answered, so an
                // abort ends the attempt whatever linkUp was.
                r->linkUp = 0;
                drop = r->abortRequest != 0;
            } else {
                r->reportConnectFailure = 0;
                drop = r->abortRequest && r->linkUp;
            }
        }
        // Met nothing at all, not even a stray or a bad answer.
        if (taken == 0 && wait.passedOver == 0)
            NoteProbeUnanswered(w.writeAllFailedTitle, LinkName(comPort).text);
        else
            NoteProbeAnswered(LinkName(comPort).text);
        if (drop)
            DropAttempt(w, comPort);
        return;
    }

    bool confirmed;
    int deviceNumber = 0;
    {
        LockedRecord r;
        confirmed = r->replyNumber == 1 && r->replyValue > 0 && r->replyPending == 0;
        if (confirmed) {
            StepAfterJob(r.get(), OutcomeConnectConfirmed);
            r.get()->*w.lastPort = r->comPort;
            deviceNumber = r->replyValue;
        }
    }
    if (confirmed) {
        NoteProbeAnswered(LinkName(comPort).text);
        SetUsedInfo(comPort, bus, deviceNumber);
        return;
    }
    // Something answered, but not as a device does: no reconnect.
    DropAttempt(w, comPort);
}

// Ends a failed list job: the link is dropped and, unless aborted, a
// reconnect requested.
void FailListJob(const LinkWorker &w, int job)
{
    int writeInterrupted;
    {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListFailed);
        if (job == JobReadList)
            r->downloadPending = 0;
        writeInterrupted = r->writeInterrupted;
    }
    if (w.countsLostLinks)
        ++lost_Connect;
    if (job != JobReadList && writeInterrupted == 0)
        MessagePopup(job == JobWriteKnown ? w.writeKnownFailedTitle : w.writeAllFailedTitle,
                     "transmission failed!");
    DropPort(w);
    LockedRecord r;
    r->linkUp = 0;
}

// Publishes the job and returns the length of its list.
int BeginListJob(int job)
{
    LockedRecord r;
    r->jobRunning = job;
    // The limit counts failures in a row within this job, not those that
    // ended the job before.
    r->errorCount = 0;
    return r->listCount;
}

// The word just accepted of entry index (second: its low word).
void NoteEntryAnswered(int index, int second)
{
    int port, number;
    {
        LockedRecord r;
        port = r->comPort;
        number = r->pList[index].paraNumber + second;
    }
    NoteReadAnswered(LinkName(port).text, number);
}

void ReadListJob(const LinkWorker &w)
{
    int n = BeginListJob(JobReadList);
    int i = 0;
    bool aborted = false;
    int lastResult = ExchangeAccepted;
    bool lowWordLast = false;
    while (i < n) {
        OfferTokenToScan();
        uint32_t flags;
        int pause, errorsBefore;
        {
            LockedRecord r;
            flags = r->pList[i].listFlags;
            pause = r->pauseRequest;
            errorsBefore = r->errorCount;
        }
        if (pause) {
            i = n;
            break;
        }
        if (flags & LF_SKIP_READ) {
            ++i;
            continue;
        }
        int result = w.readList(nullptr, &i, 0);
        lastResult = result;
        if (result == ExchangeAccepted)
            NoteEntryAnswered(i - 1, 0);
        bool lowWordNext;
        {
            LockedRecord r;
            if (i > 0)
                r->progressPercent = i * 100 / n;
            lowWordNext = result == ExchangeAccepted && r->errorCount == 0 && i > 0 &&
                          (r->pList[i - 1].listFlags & LF_TWO_WORD);
            // The high word alone does not finish the entry: were its accept
            // to clear the count, a low word that is never answered would
            // be retried for ever.
            if (lowWordNext)
                r->errorCount = errorsBefore;
        }
        if (lowWordNext) {
            --i;
            lastResult = w.readList(nullptr, &i, 1);
            if (lastResult == ExchangeAccepted)
                NoteEntryAnswered(i - 1, 1);
            lowWordLast = true;
        } else {
            lowWordLast = false;
        }
        // Read after every entry, so that an abort ends a long list at once.
        int errors, abort;
        {
            LockedRecord r;
            errors = r->errorCount;
            abort = r->abortRequest;
        }
        if (errors > w.readErrorLimit || abort) {
            aborted = abort != 0;
            break;
        }
    }
    if (i >= n && !aborted) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    int port = 0, number = 0;
    const int reason = aborted                             ? GaveUpOther
                       : lastResult == ExchangeTimedOut  ? GaveUpLate
                       : lastResult == ExchangeBadAnswer ? GaveUpBadAnswer
                                                         : GaveUpOther;
    if (reason != GaveUpOther) {
        LockedRecord r;
        port = r->comPort;
        number = r->pList[i].paraNumber + (lowWordLast ? 1 : 0);
    }
    FailListJob(w, JobReadList);
    if (reason != GaveUpOther)
        NoteReadGivenUp(w.writeAllFailedTitle, LinkName(port).text, number, reason, LastBadAnswer());
}

void WriteListJob(const LinkWorker &w, int job)
{
    int n = BeginListJob(job);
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
            w.writeList(nullptr, &i, (flags & LF_TWO_WORD) ? 1 : 0);
        int errors, abort;
        {
            LockedRecord r;
            if (i > 0)
                r->progressPercent = i * 100 / n;
            errors = r->errorCount;
            abort = r->abortRequest;
        }
        if (errors > w.writeErrorLimit || abort)
            break;
    }
    if (i >= n) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    FailListJob(w, job);
}

} // namespace

int RunLinkWorker(const LinkWorker &w)
{
    while (ReadQuitFlag(w.quitFlag) == 0) {
        ShowStatusConnect();
        int job;
        {
            LockedRecord r;
            job = r->jobRequest;
        }
        switch (job) {
        case JobNone:
            IdlePass(w);
            break;
        case JobConnect:
            ConnectPass(w);
            break;
        case JobConfirmConnect:
            ConfirmPass(w);
            break;
        case JobReadList:
            ReadListJob(w);
            break;
        case JobWriteKnown:
        case JobWriteAll:
            WriteListJob(w, job);
            break;
        default:
            if (w.bus)
                OfferTokenToScan();
            SyncWait(Timer(), LinkIdlePause);
            break;
        }
    }

    // Also a port opened by a probe that was never confirmed: with exclusive
    // opens it could not be opened again.
    if (LinkIsUp() || *w.openPort != 0)
        DropPort(w);
    return 0;
}

void StopWorker(int *flag, CmtThreadFunctionID *id)
{
    CmtGetLock(wMutualExcl);
    *flag = 1;
    CmtReleaseLock(wMutualExcl);
    // Waited for whenever it was scheduled, also when its flag was set
    // already: a flag says nothing about whether the thread has ended.
    if (*id == 0)
        return;
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, *id,
                                           OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, *id);
    *id = 0;
}

void StopLinkWorkers(void)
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
}

namespace {

// The switch being carried out, and one asked for meanwhile (the last wins).
// User-interface thread only.
bool s_switching = false;
bool s_switchPending = false;
LinkSwitchBody s_pendingBody = nullptr;
LinkTarget s_pendingTarget = {};

}

void RunLinkSwitch(LinkSwitchBody body)
{
    LinkTarget target;
    {
        LockedRecord r;
        target = {r->nextPort, r->nextBusAddress};
    }
    if (s_switching) {
        s_switchPending = true;
        s_pendingBody = body;
        s_pendingTarget = target;
        return;
    }
    s_switching = true;
    for (;;) {
        body(target);
        if (!s_switchPending)
            break;
        s_switchPending = false;
        body = s_pendingBody;
        target = s_pendingTarget;
    }
    s_switching = false;
}

bool LinkSwitchInProgress(void)
{
    return s_switching;
}

bool LinkSwitchPending(void)
{
    return s_switchPending;
}

ConnectInfo ResetRecordForLink(ConnectInfo *ci, const LinkTarget &target)
{
    ConnectInfo kept = *ci;
    InitStrucToConnectInfo(); // the record's lock may be taken again by its holder
    ci->toolTipsOn = kept.toolTipsOn;
    ci->echoActive = kept.echoActive;
    ci->lastRs232Port = kept.lastRs232Port;
    ci->lastRs485Port = kept.lastRs485Port;
    ci->busAddressLimit = kept.busAddressLimit;
    ci->nextPort = target.port;
    ci->comPort = target.port;
    return kept;
}

void StartLinkWorker(ThreadFunctionPtr worker, CmtThreadFunctionID *id, int *quitFlag)
{
    ForgetReadsGivenUp();
    // Every worker was stopped and waited for: no living one sees this.
    CmtGetLock(wMutualExcl);
    *quitFlag = 0;
    CmtReleaseLock(wMutualExcl);
    if (CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, worker, nullptr, id) != 0) {
        // No worker: scans must not wait for its token.
        *id = 0;
        CmtGetLock(wMutualExcl);
        *quitFlag = 1;
        CmtReleaseLock(wMutualExcl);
    }
    SetActivePanel(panel10);
    SetActiveCtrl(panel10, PANEL10_TREE);
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
}
