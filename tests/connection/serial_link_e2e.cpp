// What the RS-232 and the RS-485 link worker must both do, one table of two
// links against the device simulator on a real pseudo-terminal: a device
// that is absent or pulled, read and write jobs that fail at their limits,
// aborts, and sharing the port with a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial_link.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "support/file_support.h"
#include "platform/ui/uidriver.h"

namespace {

using namespace serial_link;

// The pop-ups shown since the first shown ones, for a failure's message.
std::string ShownPopups(const std::vector<ui::PopupRequest> &popups, size_t since)
{
    std::string text = "pop-ups shown:\n";
    for (size_t i = since; i < popups.size(); ++i)
        text += "  \"" + popups[i].title + "\": " + popups[i].message + "\n";
    return text;
}

class SerialLink : public LinkFixture, public ::testing::WithParamInterface<Link> {
protected:
    SerialLink() : LinkFixture(GetParam()) {}
};

TEST_P(SerialLink, AbsentDeviceIsProbedAgainUntilAbortedOrEnded)
{
    devsim::Simulator &sim = StartLinkDevice();
    devsim::Fault silent;
    silent.silent = true;
    sim.SetParamFault(link_.device, 1, silent);
    StartWorker();

    EXPECT_TRUE(sim.WaitForRequests(2, 20000)) << "the probe is repeated";
    EXPECT_EQ(RequestsFor(sim, 1), Sent(sim)) << "only the device's identity is asked";
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(ci.timerStep, 0);
    EXPECT_TRUE(ci.jobRequest == JobConnect || ci.jobRequest == JobConfirmConnect);
    EXPECT_EQ(GetUsedComPort(), -1);
    // the attempt's own text, whatever stood there before
    const std::string attempt = "CONNECT COM" + std::to_string(link_.com) +
                                (link_.mode == devsim::Mode::Rs485 ? "...Addr.:" + std::to_string(link_.address) : "");
    EXPECT_EQ(RootText(), attempt);
    EXPECT_EQ(RootImage(), ImageDeviceOffline);
    EXPECT_FALSE(PortFree()) << "the worker holds the port while it tries";

    Abort();
    EXPECT_TRUE(WaitForRecord(
        [](const ConnectInfo &c) {
            return c.jobRequest == JobNone && c.abortRequest == 0 && c.linkUp == 0 && c.timerStep == 0;
        },
        20000));
    EXPECT_TRUE(PortFree()) << "an aborted attempt closes the port";
    // Passes of the worker after the abort (the token back each time it
    // was taken; an attempt would write its probe between two) write
    // nothing.
    comtrace::Start(sim);
    EXPECT_TRUE(TokenComesBack());
    EXPECT_TRUE(TokenComesBack());
    const std::vector<ComTraceEvent> afterAbort = comtrace::Events(sim);
    EXPECT_TRUE(std::none_of(afterAbort.begin(), afterAbort.end(), [](const ComTraceEvent &e) { return e.kind == 'w'; }))
        << "an attempt after the abort\n" << comtrace::Describe(sim);
    long asked = sim.Requests();

    // Ending while it tries must not leave the port open either.
    Change([](ConnectInfo &c) { c.jobRequest = JobConnect; });
    EXPECT_TRUE(sim.WaitForRequests(asked + 1, 20000));
    EXPECT_FALSE(PortFree());
    StopWorker();
    EXPECT_TRUE(PortFree());
    if (IsRs485()) {
        std::string log = LogText();
        EXPECT_GE(CountOf(log, " READ COM(TRY CONN):31 | RS485ADR:3 | PARANR:1\r\n"), 3);
        EXPECT_EQ(CountOf(log, "READ PARA"), 0);
    }
}

TEST_P(SerialLink, UnpluggedMidJobFailsItClosesThePortAndComesBackWhenPluggedIn)
{
    StartLinkDevice(Table({{1, 1234}, {2, 56}, {3, 7}}), true);
    Connect();
    std::vector<ParaListEntry> list(400, Entry(2));
    ASSERT_TRUE(StartReadJob(list, kStepBefore));

    // The adapter is pulled: its end of the line hangs up, its COM link goes.
    sims_.back()->Stop();
    ExpectUnpluggedMidJob(link_.com);

    // Plugged in again: a new line under the same COM link.
    StartLinkDevice(Table({{1, 1234}, {2, 56}, {3, 7}}));
    EXPECT_TRUE(WaitForRecord(Linked, 20000));
    EXPECT_EQ(Record().comPort, link_.com);
    EXPECT_EQ(GetUsedComPort(), link_.com);
}

// Probes the program wrote and met no answer to, by its own trace.
int ProbesUnanswered(const devsim::Simulator &sim, devsim::Mode mode)
{
    int n = 0;
    for (const comtrace::Window &w : comtrace::Windows(sim.Exchanges(), comtrace::Events(sim))) {
        const std::vector<uint8_t> bytes(w.request.begin(), w.request.end());
        if (bytes.size() == devsim::FrameLength(mode) && devsim::ParseRequest(mode, bytes.data()).number == 1 &&
            w.read.empty())
            ++n;
    }
    return n;
}

// A device gone mid-read answers nothing at all, not even the reconnect's
// probes: that is told once, as the device not answering, and never as the
// parameter the read was at answering too late. Silenced first and heard
// again, then pulled mid-read and plugged in again without an answer: the
// program's own trace shows its probes going unanswered after each.
TEST_P(SerialLink, VanishedDeviceIsToldOnceAsNotAnswering)
{
    ui::UiDriver driver;
    const auto table = Table({{1, 1234}, {2, 56}, {3, 7}});
    StartLinkDevice(table, true);
    Connect();
    const std::string told = "COM" + std::to_string(link_.com) + ": the device does not answer!";
    const auto seen = [&] {
        std::string text = ShownPopups(driver.responder().Shown(), 0) + LogText();
        if (!sims_.empty())
            text += comtrace::Describe(*sims_.back());
        return text;
    };
    devsim::Fault silent;
    silent.silent = true;

    // Silenced mid-read.
    driver.responder().QueueYes();
    devsim::Simulator *sim = sims_.back().get();
    comtrace::Start(*sim);
    std::vector<ParaListEntry> list(400, Entry(2));
    ASSERT_TRUE(StartReadJob(list, kStepBefore));
    ASSERT_TRUE(sim->WaitForRequests(3, 20000));
    sim->SetFault(link_.device, silent);
    ASSERT_TRUE(WaitForRecord([&](const ConnectInfo &) { return driver.responder().Shown().size() == 1; }, 30000))
        << "nothing told\n" << seen();
    EXPECT_EQ(driver.responder().Shown()[0].title, link_.writeAllTitle);
    EXPECT_EQ(driver.responder().Shown()[0].message, told);
    EXPECT_NE(LogText().find("COM" + std::to_string(link_.com) + " the device does not answer\r\n"),
              std::string::npos);

    // Heard again: linked, and a whole read.
    sim->ClearFaults();
    ASSERT_TRUE(WaitForRecord(Linked, 20000)) << seen();
    std::vector<ParaListEntry> whole = {Entry(2), Entry(3)};
    ASSERT_TRUE(RunJob(JobReadList, whole)) << seen();

    // Pulled mid-read at the same parameter, and a line plugged in whose
    // device stays silent.
    list.assign(400, Entry(2));
    ASSERT_TRUE(StartReadJob(list, kStepBefore));
    ASSERT_TRUE(sim->WaitForRequests(sim->Requests() + 3, 20000));
    sim->Stop();
    ExpectUnpluggedMidJob(link_.com);
    sims_.clear();
    sim = &StartLinkDevice(table);
    sim->SetFault(link_.device, silent);
    comtrace::Start(*sim);
    // More probes unanswered than it takes to tell a device gone.
    ASSERT_TRUE(WaitForRecord([&](const ConnectInfo &) { return ProbesUnanswered(*sim, link_.mode) >= 5; }, 60000))
        << seen();
    EXPECT_EQ(driver.responder().Shown().size(), 1u) << "told once\n" << seen();
    for (const ui::PopupRequest &p : driver.responder().Shown())
        EXPECT_EQ(p.message.find("too late"), std::string::npos) << seen();
}

// A read job survives readErrorLimit failures in a row and ends at the next.
TEST_P(SerialLink, ReadJobFailsOneAboveItsErrorLimit)
{
    devsim::Simulator &sim = StartLinkDevice();
    Connect();
    Change([](ConnectInfo &ci) { ci.downloadPending = 1; });
    int lost = lost_Connect;
    size_t logged = LogText().size();
    devsim::Fault silent;
    silent.silent = true;
    sim.SetParamFault(link_.device, 3, silent);
    // The reconnect's probe goes unanswered while the failure is looked at.
    sim.SetParamFault(link_.device, 1, silent);
    comtrace::Start(sim);

    std::vector<ParaListEntry> list = {Entry(2), Entry(3, 0, -7), Entry(40)};
    EXPECT_FALSE(RunJob(JobReadList, list));
    EXPECT_TRUE(comtrace::AwaitLastRequestTaken(sim)) << comtrace::Describe(sim);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.downloadPending, 0);
    EXPECT_EQ(ci.linkUp, 0);
    EXPECT_EQ(lost_Connect, lost + (link_.countsLostLinks ? 1 : 0));
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_STREQ(usedPortText_, "COM-1");
    EXPECT_EQ(RequestsFor(sim, 3), link_.readErrorLimit + 1)
        << "a read job fails at failure " << link_.readErrorLimit + 1 << " in a row\n" << comtrace::Describe(sim);
    EXPECT_EQ(RequestsFor(sim, 40), 0);
    EXPECT_EQ(list[0].digitValue, 56);
    EXPECT_EQ(list[1].digitValue, -7);
    if (IsRs485()) {
        std::string added = LogText().substr(logged);
        EXPECT_EQ(CountOf(added, "READ PARA"), 1) << "failed reads are not logged";
    }

    // A reconnect was asked for: once the device answers again the link is back.
    sim.ClearFaults();
    EXPECT_TRUE(WaitForRecord(Linked, 20000));

    // The limit's failures in a row are survived. The answer after them is
    // good: the job completes with it exactly when the program read it
    // whole, by its own trace.
    devsim::Fault limitTimes;
    limitTimes.badChecksum = true;
    limitTimes.count = link_.readErrorLimit;
    sim.SetParamFault(link_.device, 3, limitTimes);
    comtrace::Start(sim);
    std::vector<ParaListEntry> again = {Entry(3)};
    const bool survived = RunJob(JobReadList, again);
    EXPECT_TRUE(comtrace::AwaitLastRequestTaken(sim)) << comtrace::Describe(sim);
    const std::vector<devsim::Exchange> xs = sim.Exchanges();
    const std::vector<bool> inHand = comtrace::InHand(sim, link_.mode);
    std::vector<size_t> asked;
    for (size_t i = 0; i < xs.size(); ++i)
        if (xs[i].address == link_.device && devsim::ParseRequest(link_.mode, xs[i].request.data()).number == 3)
            asked.push_back(i);
    ASSERT_EQ(asked.size(), static_cast<size_t>(link_.readErrorLimit + 1))
        << "a read job fails at failure " << link_.readErrorLimit + 1 << " in a row, not before or after\n"
        << comtrace::Describe(sim);
    EXPECT_EQ(survived, inHand[asked.back()])
        << (survived ? "completed without the good answer in hand\n" : "a good answer the worker read was refused\n")
        << comtrace::Describe(sim) << LogText();
    EXPECT_EQ(again[0].digitValue, survived ? 7 : 0);
}

TEST_P(SerialLink, LowWordFailuresCountTowardsTheReadLimit)
{
    // The high word of entry 20 is always answered, its low word 21 is not
    // for the given number of times (-1: never).
    devsim::Simulator &sim = StartLinkDevice();
    Connect();
    for (const int lowWordFailures : {link_.readErrorLimit, -1}) {
        SCOPED_TRACE(lowWordFailures);
        const bool completes = lowWordFailures >= 0;
        devsim::Fault silent;
        silent.silent = true;
        silent.count = lowWordFailures;
        sim.SetParamFault(link_.device, 21, silent);
        // The reconnect's probe goes unanswered while a failed job's dropped
        // link is looked at: a device that answers is linked again at once.
        // Also where the job should complete: an answer a loaded machine
        // brings too late fails it there as well.
        devsim::Fault unanswered;
        unanswered.silent = true;
        sim.SetParamFault(link_.device, 1, unanswered);
        comtrace::Start(sim);
        int lost = lost_Connect;

        std::vector<ParaListEntry> list = {Entry(20, LF_TWO_WORD | LF_UNAVAILABLE, -7)};
        const bool completed = RunJob(JobReadList, list);
        // The simulator's record is counted: it must hold every request the
        // worker wrote, also one a loaded machine still held on its way.
        EXPECT_TRUE(comtrace::AwaitLastRequestTaken(sim)) << comtrace::Describe(sim);
        // What the worker failed counts, late answers included: the job
        // survives the limit's failures in a row and ends at the next. An
        // answer it failed is one it never had in hand.
        const std::vector<devsim::Exchange> xs = sim.Exchanges();
        const std::vector<bool> inHand = comtrace::InHand(sim, link_.mode);
        const std::vector<size_t> notTaken = TwoWordReadsNotTaken(xs, link_.mode, link_.device, 20, completed);
        const int failed = static_cast<int>(notTaken.size());
        EXPECT_GE(failed, completes ? link_.readErrorLimit : link_.readErrorLimit + 1)
            << Sent(sim) << " exchanges";
        EXPECT_TRUE(completed ? failed <= link_.readErrorLimit : failed == link_.readErrorLimit + 1)
            << failed << " failures";
        for (size_t i : notTaken)
            EXPECT_FALSE(inHand[i]) << "exchange " << i << ": an answer the worker read was failed\n"
                                    << comtrace::Describe(sim) << DescribeExchanges(sim, link_.mode);
        if (completed) {
            EXPECT_EQ(list[0].digitValue, JoinedWords(3, 9));
            continue;
        }
        EXPECT_EQ(RequestsFor(sim, 20), link_.readErrorLimit + 1) << "a failed low word repeats both words";
        EXPECT_EQ(lost_Connect, lost + (link_.countsLostLinks ? 1 : 0));
        EXPECT_EQ(GetUsedComPort(), -1);
        // The reconnect it asked for finds the device again.
        sim.ClearFaults();
        ASSERT_TRUE(WaitForRecord(Linked, 20000));
    }
}

TEST_P(SerialLink, FailedWriteShowsItsMessageUnlessInterrupted)
{
    ui::UiDriver driver;
    devsim::Simulator &sim = StartLinkDevice();
    struct Case {
        int job;
        int interrupted;
        const char *title; // none when null
    };
    const Case cases[] = {
        {JobWriteKnown, 0, "Error rs232!"},
        {JobWriteAll, 0, link_.writeAllTitle},
        {JobWriteAll, 1, nullptr},
    };
    Connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.job * 10 + c.interrupted);
        // The failed job before asked for a reconnect.
        sim.ClearFaults();
        ASSERT_TRUE(WaitForRecord(Linked, 20000));
        Change([&](ConnectInfo &ci) { ci.writeInterrupted = c.interrupted; });
        driver.responder().QueueYes();
        size_t shown = driver.responder().Shown().size();
        devsim::Fault silent;
        silent.silent = true;
        sim.SetFault(link_.device, silent);
        sim.ClearExchanges();

        // The failed job closes the port and the reconnect opens it again,
        // which empties what the simulator has not read yet: its last
        // request, when the load kept the simulator from reading for a
        // window. A scan that seems to run holds the worker before the close
        // until the simulator has read every request (or 5 s after the job
        // failed).
        SetScanRunning(1);
        std::thread holder([&] {
            // Not the user-interface thread: it waits without taking events.
            const auto until = [](const std::function<bool()> &done, std::chrono::seconds limit) {
                const auto end = std::chrono::steady_clock::now() + limit;
                while (!done() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            };
            until([] { return Record().timerStep == 0; }, std::chrono::seconds(30));
            until([&] { return RequestsFor(sim, 2) >= 16; }, std::chrono::seconds(5));
            SetScanRunning(0);
        });
        std::vector<ParaListEntry> list = {Entry(2, 0, 6)};
        EXPECT_FALSE(RunJob(c.job, list, 40000));
        holder.join();
        std::vector<ui::PopupRequest> popups = driver.responder().Shown();
        std::string seen = ShownPopups(popups, shown) + DescribeExchanges(sim, link_.mode) + LogText();
        EXPECT_EQ(RequestsFor(sim, 2), 16) << "the sixteenth failure in a row ends a write\n" << seen;
        EXPECT_NE(Record().jobRequest, JobNone) << "a reconnect is asked for\n" << seen;
        if (!c.title) {
            EXPECT_EQ(popups.size(), shown) << seen;
        } else {
            ASSERT_EQ(popups.size(), shown + 1) << seen;
            EXPECT_EQ(popups.back().title, c.title);
            EXPECT_EQ(popups.back().message, "transmission failed!");
        }
    }
}

TEST_P(SerialLink, AbortEndsAListJobAtOnceAndDropsAnIdleLink)
{
    devsim::Simulator &sim = StartLinkDevice();
    Connect();
    devsim::Fault slow;
    slow.delayMs = 30;
    sim.SetFault(link_.device, slow);
    sim.ClearExchanges();
    std::vector<ParaListEntry> list(60, Entry(2));
    // The abort comes once the device has been asked for a few entries.
    const long before = sim.Requests();
    std::thread aborter([&sim, before] {
        sim.WaitForRequests(before + 3, 20000);
        Abort();
    });
    bool completed = RunJob(JobReadList, list);
    aborter.join();
    EXPECT_FALSE(completed);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.jobRequest, JobNone) << "no reconnect after an abort";
    EXPECT_EQ(ci.abortRequest, 0);
    EXPECT_LT(Sent(sim), 30) << "the job did not run to its end";
    EXPECT_TRUE(PortFree());

    // An idle link drops the same way; the RS-485 worker also sets the
    // sequencer back to step 0.
    sim.ClearFaults();
    Change([](ConnectInfo &c) { c.jobRequest = JobConnect; });
    ASSERT_TRUE(WaitForRecord(Linked, 20000));
    Change([](ConnectInfo &c) { c.timerStep = kStepBefore; });
    Abort();
    const int stepAfter = link_.idleAbortStopsSequencer ? 0 : kStepBefore;
    EXPECT_TRUE(WaitForRecord(
        [&](const ConnectInfo &c) { return c.linkUp == 0 && c.abortRequest == 0 && c.timerStep == stepAfter; },
        20000))
        << "step " << Record().timerStep;
    EXPECT_EQ(Record().jobRequest, JobNone);
    EXPECT_EQ(GetUsedComPort(), -1);
    EXPECT_TRUE(PortFree());
}

TEST_P(SerialLink, ListJobsWithoutExchanges)
{
    devsim::Simulator &sim = StartLinkDevice();
    Connect();
    struct Case {
        const char *name;
        int job;
        std::vector<ParaListEntry> list;
        int pause;
    };
    const Case cases[] = {
        {"empty read", JobReadList, {}, 0},
        {"every entry skipped", JobReadList, {Entry(2, LF_SKIP_READ), Entry(2, LF_SKIP_READ)}, 0},
        {"paused before the first entry", JobReadList, {Entry(2), Entry(2)}, 1},
        {"write known over unknown entries", JobWriteKnown, {Entry(2), Entry(2)}, 0},
        {"numbers no frame carries", JobWriteAll, {Entry(70000, 0), Entry(-1, 0)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearExchanges();
        Change([&](ConnectInfo &ci) { ci.pauseRequest = c.pause; });
        std::vector<ParaListEntry> list = c.list;
        EXPECT_TRUE(RunJob(c.job, list));
        EXPECT_EQ(Sent(sim), 0);
        Change([](ConnectInfo &ci) { ci.pauseRequest = 0; });
        if (c.job == JobWriteAll) {
            for (const ParaListEntry &e : list)
                EXPECT_TRUE(e.listFlags & LF_UNAVAILABLE);
        }
    }
}

TEST_P(SerialLink, SharesThePortWithAScan)
{
    devsim::Simulator &sim = StartLinkDevice();

    // A port that cannot be opened: every pass of the RS-485 connect job
    // still offers the token.
    if (link_.tokenWhileConnecting) {
        StartWorker(link_.com + 1, link_.address);
        EXPECT_TRUE(TokenComesBack());
        StopWorker();
    }

    // No connection while a scan runs, but the token on every pass.
    SetScanRunning(1);
    StartWorker();
    EXPECT_TRUE(TokenComesBack());
    EXPECT_EQ(sim.Requests(), 0);
    SetScanRunning(0);
    ASSERT_TRUE(WaitForRecord(Linked, 20000));

    // Each list exchange holds the port lock: a scan thread holding it keeps
    // the worker off the line. The lock is held on past the job's start, and
    // the program's own trace tells whether it wrote before the release.
    comtrace::Start(sim);
    CmtGetLock(wMutexActivCom);
    std::vector<ParaListEntry> list = {Entry(2)};
    Change([&](ConnectInfo &ci) {
        ci.timerStep = kStepBefore;
        ci.pList = list.data();
        ci.listCount = 1;
        ci.jobRequest = JobReadList;
    });
    const bool started = WaitForRecord([](const ConnectInfo &ci) { return ci.jobRunning == JobReadList; }, 20000);
    // Held until the worker waits for it.
    const bool waited = WorkerWaitsInLock();
    const auto released = std::chrono::steady_clock::now();
    CmtReleaseLock(wMutexActivCom);
    EXPECT_TRUE(started) << "the read job did not start";
    EXPECT_TRUE(waited) << "the worker did not wait for the port lock";
    // a failed job may be linked again (step 1) before the test looks
    const bool ended = WaitForRecord(
        [](const ConnectInfo &ci) {
            return (ci.timerStep == kStepBefore + 1 && ci.jobRunning == JobNone) ||
                   ((ci.timerStep == 0 || ci.timerStep == 1) && ci.jobRunning != JobReadList);
        },
        20000);
    Change([](ConnectInfo &ci) {
        ci.pList = nullptr;
        ci.listCount = 0;
    });
    const std::vector<ComTraceEvent> trace = comtrace::Events(sim);
    const std::string seen = comtrace::Describe(trace, sim.ComName()) + LogText();
    ASSERT_TRUE(ended) << "the read job did not end\n" << seen;
    EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [&](const ComTraceEvent &e) { return e.time < released; }))
        << "the port was used while its lock was held elsewhere\n" << seen;
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const ComTraceEvent &e) { return e.kind == 'w'; }))
        << "nothing written\n" << seen;
    // Judged by what the program had in hand: the first answer it read is
    // taken, and the job completes with its value; it fails only when it
    // read none of the device's answers whole.
    const std::vector<bool> inHand = comtrace::InHand(sim, link_.mode);
    const bool hadAnAnswer = std::count(inHand.begin(), inHand.end(), true) > 0;
    EXPECT_EQ(Record().timerStep == kStepBefore + 1, hadAnAnswer)
        << (hadAnAnswer ? "an answer read was refused\n" : "completed without an answer\n") << seen;
    EXPECT_EQ(list[0].digitValue, hadAnAnswer ? 56 : 0) << seen;
    // a failed job's reconnect brings the link back
    if (!hadAnAnswer) {
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << seen;
    }

    // An idle worker sleeps between passes and keeps offering the token:
    // over passes the test sees (the token back each time it was taken),
    // its thread uses the processor for a small part of the time, where
    // one that never sleeps takes all it is given.
    const double cpu = WorkerCpuSeconds();
    const auto from = std::chrono::steady_clock::now();
    for (int round = 0; round < 100; ++round)
        ASSERT_TRUE(TokenComesBack());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const double used = WorkerCpuSeconds() - cpu;
    EXPECT_LT(used, wall / 10) << "an idle worker sleeps between passes: it used " << used << " s of " << wall
                               << " s";

    // Dropping the link waits for the scan, offering the token meanwhile.
    SetScanRunning(1);
    Abort();
    EXPECT_TRUE(TokenComesBack());
    EXPECT_FALSE(PortFree()) << "the port stays open while the scan may use it";
    SetScanRunning(0);
    EXPECT_TRUE(WaitForRecord([](const ConnectInfo &c) { return c.linkUp == 0; }, 20000));
    EXPECT_TRUE(PortFree());
}

INSTANTIATE_TEST_SUITE_P(Links, SerialLink, ::testing::Values(kRs232, kRs485),
                         [](const ::testing::TestParamInfo<Link> &info) { return std::string(info.param.name); });

} // namespace
