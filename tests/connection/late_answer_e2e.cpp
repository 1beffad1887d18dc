// Late and stray answers against both serial link workers, with the device
// simulator pacing its bytes at 9600 baud on a real pseudo-terminal: a late
// answer to an earlier request is passed over, so that the read stays in
// step with the device; a stray answer to the connection probe has it probed
// again; a parameter whose answers always come too late, or only with
// errors, is told once.
// Timing is judged by the program's own port trace.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "serial_link.h"
#include "support/com_trace.h"
#include "support/exchange_log.h"
#include "support/file_support.h"
#include "platform/ui/uidriver.h"

namespace {

using namespace serial_link;

class LateAnswer : public LinkFixture, public ::testing::WithParamInterface<Link> {
protected:
    LateAnswer() : LinkFixture(GetParam()) {}

    // The read window of one exchange: 21 waits of 5 ms on RS-232, 20 polls
    // on the bus.
    double WindowMs() const { return IsRs485() ? 100.0 : 105.0; }

    std::string Seen(const devsim::Simulator &sim) const
    {
        return DescribeExchanges(sim, link_.mode, 60) + comtrace::Describe(sim, 120) + LogText();
    }
};

// One request the program wrote: how long it was until it wrote the next
// (negative for the last one), and whether a flush in that time dropped a
// whole frame unread.
struct Asked {
    unsigned number;
    double windowMs;
    bool droppedAFrame;
};

std::vector<Asked> AskedInTurn(const std::vector<ComTraceEvent> &trace, devsim::Mode mode)
{
    std::vector<Asked> asked;
    const ComTraceEvent *last = nullptr;
    const int frame = static_cast<int>(devsim::FrameLength(mode));
    for (const ComTraceEvent &e : trace) {
        if (e.kind == 'f' && !asked.empty() && e.discarded >= frame)
            asked.back().droppedAFrame = true;
        if (e.kind != 'w' || e.bytes.size() != static_cast<size_t>(frame))
            continue;
        if (last != nullptr)
            asked.back().windowMs = std::chrono::duration<double, std::milli>(e.time - last->time).count();
        const std::vector<uint8_t> bytes(e.bytes.begin(), e.bytes.end());
        asked.push_back({devsim::ParseRequest(mode, bytes.data()).number, -1, false});
        last = &e;
    }
    return asked;
}

// A parameter is asked again only after its window ran out with nothing
// whole come in: a load that slows the program only lengthens windows, while
// an answer taken for the wrong request ends one early, and an answer
// behind a late one that is never taken is flushed away at the window's end.
TEST_P(LateAnswer, OneLateAnswerCostsOnlyTheWindowsItMissedAndTheReadStaysInStep)
{
    constexpr unsigned kLate = 10;
    constexpr unsigned kLast = 40;
    std::map<int, devsim::Param> table;
    for (unsigned n = 1; n <= kLast; ++n)
        table[static_cast<int>(n)].value = n == 1 ? 1234 : n;
    devsim::Simulator &sim = StartLinkDevice(table, true);
    Connect();

    // Late by more than one window and well inside two.
    devsim::Fault late;
    late.delayMs = IsRs485() ? 150 : 130;
    late.count = 1;
    sim.SetParamFault(link_.device, kLate, late);
    comtrace::Start(sim);

    std::vector<ParaListEntry> list;
    for (unsigned n = 2; n <= kLast; ++n)
        list.push_back(Entry(static_cast<int>(n)));
    ASSERT_TRUE(RunJob(JobReadList, list, 40000)) << Seen(sim);
    for (const ParaListEntry &e : list)
        EXPECT_EQ(e.digitValue, e.paraNumber) << "parameter " << e.paraNumber << "\n" << Seen(sim);

    const std::vector<Asked> asked = AskedInTurn(comtrace::Events(sim), link_.mode);
    std::map<unsigned, int> times;
    std::map<unsigned, Asked> before;
    for (const Asked &a : asked) {
        if (times[a.number]++ > 0) {
            const Asked &b = before[a.number];
            EXPECT_TRUE(b.windowMs >= WindowMs() - 1 && !b.droppedAFrame)
                << "parameter " << a.number << " asked again after a window of " << b.windowMs << " ms"
                << (b.droppedAFrame ? " that flushed a whole frame away" : "") << "\n" << Seen(sim);
        }
        before[a.number] = a;
    }
    // The late answer costs its parameter the window it missed, late by
    // design; any further ask was judged above by the window before it, as
    // a load may make an answer late too.
    EXPECT_GE(times[kLate], 2) << "the late answer was taken for the window it missed\n" << Seen(sim);
    for (unsigned n = 2; n <= kLast; ++n)
        EXPECT_GE(times[n], 1) << n;
}

TEST_P(LateAnswer, StrayAnswerToTheProbeIsProbedAgain)
{
    devsim::Simulator &sim = StartLinkDevice();
    devsim::Fault stray;
    stray.wrongNumber = true; // names parameter 2
    stray.count = 1;
    sim.SetParamFault(link_.device, 1, stray);
    comtrace::Start(sim);
    StartWorker();
    ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "the link must not stay down\n" << Seen(sim);
    EXPECT_EQ(RequestsFor(sim, 1), 2) << Seen(sim);
    EXPECT_EQ(Record().replyValue, 1234);
}

// A parameter that ends every read: never answered in time, or answered
// only with the device's error 1 (it saw a bad checksum) or with a wrong
// checksum. Each read gives up on it
// and the link comes back to give up on it again, for ever. The second
// time the user is told which port and parameter and why, and never again
// on the reconnects that follow, as the program's own trace shows them.
TEST_P(LateAnswer, ParameterThatEndsEveryReadIsToldOnce)
{
    struct Case {
        const char *name;
        devsim::Fault fault;
        const char *why;    // after "COM<n>: parameter 5"
        const char *logged; // after "COM<n> parameter 5" in the log
    };
    // Late by design: an answer that never comes is late for any window.
    devsim::Fault late, deviceError, badSum;
    late.silent = true;
    deviceError.errorCode = 1;
    badSum.badChecksum = true;
    const Case cases[] = {
        {"late", late, " answers too late!", " answers too late\r\n"},
        {"device error 1", deviceError, ": the device reports a bad checksum!",
         ": the device reports a bad checksum (-16)\r\n"},
        {"bad checksum", badSum, ": its answers have a bad checksum!", ": its answers have a bad checksum (-1)\r\n"},
    };
    ui::UiDriver driver;
    devsim::Simulator &sim = StartLinkDevice(Table({{1, 1234}, {2, 56}, {3, 7}, {4, 8}, {5, 9}, {6, 10}}), true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new worker starts afresh.
        StopWorker();
        sim.ClearFaults();
        Connect();
        sim.SetParamFault(link_.device, 5, c.fault);
        comtrace::Start(sim);
        const std::string message = "COM" + std::to_string(link_.com) + ": parameter 5" + c.why;

        const size_t before = driver.responder().Shown().size();
        constexpr int kRounds = 3;
        for (int round = 1; round <= kRounds; ++round) {
            SCOPED_TRACE(round);
            if (round == 2)
                driver.responder().QueueYes();
            std::vector<ParaListEntry> list = {Entry(4), Entry(5), Entry(6)};
            EXPECT_FALSE(RunJob(JobReadList, list, 40000)) << Seen(sim);
            EXPECT_EQ(list[0].digitValue, 8);
            // The worker tells before it connects again; the device answers
            // the probe.
            ASSERT_TRUE(WaitForRecord(Linked, 30000)) << Seen(sim);
            const std::vector<ui::PopupRequest> shown = driver.responder().Shown();
            ASSERT_EQ(shown.size(), before + (round >= 2 ? 1 : 0))
                << (round >= 2 ? "told once from the second give-up on" : "told after one give-up") << "\n"
                << Seen(sim);
            if (round >= 2) {
                EXPECT_EQ(shown.back().title, link_.writeAllTitle);
                EXPECT_EQ(shown.back().message, message);
            }
        }
        // Every round ended with a reconnect: a probe the program wrote and
        // read the device's answer to.
        int probes = 0;
        for (const comtrace::Window &w : comtrace::Windows(sim.Exchanges(), comtrace::Events(sim)))
            if (w.exchange >= 0 && devsim::ParseRequest(link_.mode, sim.Exchanges()[w.exchange].request.data())
                                           .number == 1 &&
                comtrace::InHand(w, sim.Exchanges(), devsim::FrameLength(link_.mode)))
                ++probes;
        EXPECT_GE(probes, kRounds) << "the link came back after every round\n" << Seen(sim);
        EXPECT_EQ(CountOf(LogText(), "COM" + std::to_string(link_.com) + " parameter 5" + c.logged), 1)
            << LogText();
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LateAnswer, ::testing::Values(kRs232, kRs485),
                         [](const ::testing::TestParamInfo<Link> &info) { return std::string(info.param.name); });

} // namespace
