// The connection record: step rule, reset, list look-up.
#include "connection/connect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "connection/threadsafe_vars.h"

namespace {

// One row of the StepAfterJob table: the job outcome, the abort flag and the timer step before the
// call, then the timer step, job request, abort flag and link flag the call must leave.
struct StepCase {
    const char *name;
    int outcome;
    int abortBefore;
    int stepBefore;
    // expected
    int step, jobRequest, abortRequest, linkUp;
};

// Every row starts from a link that is up with a list read requested, so each expected value shows
// what StepAfterJob itself wrote.
TEST(StepRule, Table)
{
    // Traced: a completed list job moves timerStep up by one (5 to 6, 0 to 1) and clears the
    // request. A failed one resets it to 0 and asks for JobConnect, or for nothing when
    // abortRequest was set. A rejected probe also drops linkUp to 0. An unanswered probe keeps
    // step 3 and asks for JobConnect again. abortRequest ends at 0 in every row.
    const StepCase cases[] = {
        {"list job completed", OutcomeListCompleted, 0, 5, 6, JobNone, 0, 1},
        {"list job completed at step 0", OutcomeListCompleted, 0, 0, 1, JobNone, 0, 1},
        {"list job failed: reconnect", OutcomeListFailed, 0, 5, 0, JobConnect, 0, 1},
        {"list job aborted: stay idle", OutcomeListFailed, 1, 5, 0, JobNone, 0, 1},
        {"connection established", OutcomeConnectConfirmed, 0, 0, 1, JobNone, 0, 1},
        {"probe answered wrongly", OutcomeProbeRejected, 0, 3, 0, JobNone, 0, 0},
        {"abort while connecting", OutcomeProbeRejected, 1, 3, 0, JobNone, 0, 0},
        {"probe unanswered: probe again", OutcomeProbeUnanswered, 0, 3, 3, JobConnect, 0, 1},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised, so every field the table does not set starts at zero.
        ConnectInfo ci{};
        ci.linkUp = 1; // the worker drops the link itself after a failure
        ci.timerStep = c.stepBefore;
        ci.abortRequest = c.abortBefore;
        // Set to a job other than any expected result, so JobNone or JobConnect afterwards proves
        // the call overwrote it.
        ci.jobRequest = JobReadList;
        EXPECT_EQ(StepAfterJob(&ci, c.outcome), 0);
        EXPECT_EQ(ci.timerStep, c.step);
        EXPECT_EQ(ci.jobRequest, c.jobRequest);
        EXPECT_EQ(ci.abortRequest, c.abortRequest);
        EXPECT_EQ(ci.linkUp, c.linkUp);
    }
    // An outcome outside the known ones returns -1 and leaves timerStep at 4, so an unknown
    // outcome is not treated as a failure that resets the step.
    ConnectInfo ci{};
    ci.timerStep = 4;
    EXPECT_EQ(StepAfterJob(&ci, 99), -1);
    EXPECT_EQ(ci.timerStep, 4);
}

// The search returns the first entry whose number matches and ignores the flags. Number 7 sits at
// positions 1 and 2, so the result is 1.
TEST(FindNumberInStrucParList, FirstMatchOrUntouched)
{
    // The second 7 differs only in value and LF_MODIFIED; the search still stops at the earlier
    // one.
    const ParaListEntry list[] = {{1, 10, 0}, {7, 70, 0}, {7, 71, LF_MODIFIED}, {9, 90, 0}};
    unsigned index = 42;
    EXPECT_EQ(FindNumberInStrucParList(list, 4, 7, &index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(FindNumberInStrucParList(list, 4, 1, &index), 0);
    EXPECT_EQ(index, 0u);

    // 42 is no valid position, so it still being there after the three misses shows that a failed
    // search writes nothing.
    index = 42;
    EXPECT_EQ(FindNumberInStrucParList(list, 4, 8, &index), -1);
    EXPECT_EQ(FindNumberInStrucParList(list, 0, 1, &index), -1);
    // The 9 lies at position 3, just past a count of 3, so only the first count entries are
    // searched.
    EXPECT_EQ(FindNumberInStrucParList(list, 3, 9, &index), -1); // beyond count
    EXPECT_EQ(index, 42u);
}

// The reset must clear the shared record while keeping its name and spare buffers and the Ethernet
// target.
TEST(InitStrucToConnectInfo, ResetsAllButTheKeptFields)
{
    // The shared record and its lock exist only between this call and
    // DiscardThreadSafeVariablesAndLocks at the end.
    ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
    char ozc[20], spare[1024], dump[8];
    ParaListEntry entry{};

    // Every byte non-zero first, then plausible values in the pointer fields.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // A 0x5A byte in every position means any field the reset leaves alone fails its zero check.
    std::memset(ci, 0x5A, sizeof *ci);
    ci->pOzcName = ozc;
    ci->pSpareBuffer = spare;
    ci->pDumpText = dump;
    ci->pList = &entry;
    ci->ipAddress = 0xC0A80107;
    ci->udpPort = 5020;
    // The pointer is handed back before the reset, so InitStrucToConnectInfo starts from these
    // values.
    ReleasePointerTostrToConnectInfo();

    EXPECT_EQ(InitStrucToConnectInfo(), 0);

    // The expected record is zero except for the defaults (JobConnect requested, connectWanted,
    // toolTipsOn, udpSocket -1, cyclicList 2, copyShown) and the four kept fields. pDumpText and
    // pList are not kept: they return to null.
    ConnectInfo expected{};
    expected.jobRequest = JobConnect;
    expected.connectWanted = 1;
    expected.toolTipsOn = 1;
    expected.udpSocket = -1;
    expected.cyclicList = 2;
    expected.copyShown = 1;
    expected.pOzcName = ozc;
    expected.pSpareBuffer = spare;
    expected.ipAddress = 0xC0A80107;
    expected.udpPort = 5020;

    // GetstrToConnectInfo returns the record by value, so the checks below read a snapshot.
    ConnectInfo got = GetstrToConnectInfo();
// Streaming the field's name makes a failing check name the field.
#define CHECK_FIELD(f) EXPECT_EQ(got.f, expected.f) << #f
    CHECK_FIELD(comPort); CHECK_FIELD(replyPending); CHECK_FIELD(linkUp);
    CHECK_FIELD(replyNumber); CHECK_FIELD(replyValue); CHECK_FIELD(dumpReady);
    CHECK_FIELD(listCount); CHECK_FIELD(jobRunning); CHECK_FIELD(timerStep);
    CHECK_FIELD(errorCount); CHECK_FIELD(jobRequest); CHECK_FIELD(singleIndex);
    CHECK_FIELD(treeFillMode); CHECK_FIELD(singleWritePending); CHECK_FIELD(timerBusy);
    CHECK_FIELD(offlineMode); CHECK_FIELD(progressPercent); CHECK_FIELD(fileHasService);
    CHECK_FIELD(fileHasOnline); CHECK_FIELD(fileHasFault); CHECK_FIELD(downloadPending);
    CHECK_FIELD(connectWanted); CHECK_FIELD(reportConnectFailure); CHECK_FIELD(valuesFromFile);
    CHECK_FIELD(toolTipsOn); CHECK_FIELD(abortRequest); CHECK_FIELD(writeInterrupted);
    CHECK_FIELD(protocol16Bit); CHECK_FIELD(replyError2); CHECK_FIELD(connectionType);
    CHECK_FIELD(busAddress); CHECK_FIELD(echoActive); CHECK_FIELD(lastRs232Port);
    CHECK_FIELD(lastRs485Port); CHECK_FIELD(busAddressLimit); CHECK_FIELD(nextPort);
    CHECK_FIELD(nextBusAddress); CHECK_FIELD(pDumpText); CHECK_FIELD(pOzcName);
    CHECK_FIELD(pSpareBuffer); CHECK_FIELD(ipAddress); CHECK_FIELD(udpPort);
    CHECK_FIELD(udpSocket); CHECK_FIELD(pList); CHECK_FIELD(cyclicList);
    CHECK_FIELD(listKind); CHECK_FIELD(copyShown); CHECK_FIELD(pauseRequest);
#undef CHECK_FIELD
    // Pairs with the create call above, so the next test starts with a fresh record.
    DiscardThreadSafeVariablesAndLocks();
}

} // namespace
