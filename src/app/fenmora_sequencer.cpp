// The connection sequencer: the 0.1 s asynchronous timer callback that
// walks the link worker through its jobs and evaluates what it read.
//
// One step per tick. Every change of the connection record is one short
// hold of its lock; the lock is never held across a panel call, a
// configuration load or a tree fill.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "app/misc.h"
#include "connection/comm.h"
#include "connection/linkworker_common.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "model/calculate.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"

// The sequencer's open progress dialog, 0 when none.
static int s_timerProgressDialog = 0;
// While 1, step 0 writes the connect text into the tree root.
static int s_connectTextOn = 0;
// 1 from the first tick that sees a download pending until the download is
// checked or the user is told it was dropped.
static int s_downloadAwaited = 0;
// 1 from the first tick on a write road (identity re-read, check, write,
// read-back) until the road ends; a road left any other way lost its write.
static int s_writeAwaited = 0;
// The last step of that road a tick saw.
static int s_lastWriteStep = 0;
// Set by step 3's configuration load, cleared by step 7 (see fenmora.h);
// read by the save commands on the user-interface thread.
static std::atomic<int> s_listBeingRead{0};

namespace {

constexpr int RootItem = 0;
constexpr int StatusColumn = 1;

void TimerEnable(int on)
{
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, on);
}

void DiscardTimerProgressDialog()
{
    if (s_timerProgressDialog) {
        DiscardProgressDialog(s_timerProgressDialog);
        s_timerProgressDialog = 0;
    }
}

void OpenTimerProgressDialog(const char *title)
{
    // A dialog left by an interrupted road goes first, so none is orphaned.
    DiscardTimerProgressDialog();
    s_timerProgressDialog = CreateProgressDialog(title, "Percent Complete", 0, 0, "");
    if (s_timerProgressDialog < 0)
        s_timerProgressDialog = 0;
}

void UpdateTimerProgressDialog(int percent)
{
    if (s_timerProgressDialog)
        UpdateProgressDialog(s_timerProgressDialog, percent, 1);
}

// Hands the worker a list and a job in one hold: the worker then runs it and
// moves the step on by the step rule. kind < 0 leaves listKind as it is.
void HandOver(ParaListEntry *list, int count, int kind, int job)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->pList = list;
    ci->listCount = count;
    if (kind >= 0)
        ci->listKind = kind;
    ci->jobRequest = job;
    ci->timerStep += 1;
    ReleasePointerTostrToConnectInfo();
}

void SetStep(int step)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = step;
    ReleasePointerTostrToConnectInfo();
}

bool PanelVisible(int panel)
{
    int visible = 0;
    if (panel <= 0 || GetPanelAttribute(panel, ATTR_VISIBLE, &visible) < 0)
        return false;
    return visible != 0;
}

void DimTree(int panel, int control, int dimmed)
{
    if (panel > 0)
        SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed);
}

ParaListEntry *Entries(std::vector<ParaListEntry> &list)
{
    return list.empty() ? nullptr : list.data();
}

// ---- step 0 ------------------------------------------------------------------

void ConnectText(const ConnectInfo &snap)
{
    if (s_connectTextOn == 0 || snap.jobRunning == JobNone) {
        s_connectTextOn = 1;
        return;
    }
    // No attempt runs without a worker: what keeps a device from being
    // found (a held port, an echoing adapter) says more there.
    const std::string notices = StandingPortNotices(nullptr);
    if (!notices.empty() && !SerialWorkerExists()) {
        SetTreeCellAttribute(panel10, PANEL10_TREE, RootItem, StatusColumn, ATTR_LABEL_TEXT, notices.c_str());
        return;
    }
    // No port was ever given (none found yet, or the machine has none):
    // there is no port to name, and nothing is being connected.
    if (snap.connectionType != ConnEthernet && snap.comPort <= 0) {
        SetTreeCellAttribute(panel10, PANEL10_TREE, RootItem, StatusColumn, ATTR_LABEL_TEXT, "OFFLINE: ---");
        return;
    }
    char text[64];
    if (ConnectAttemptText(snap, text, sizeof text))
        SetTreeCellAttribute(panel10, PANEL10_TREE, RootItem, StatusColumn, ATTR_LABEL_TEXT, text);
}

void StepOfflineWork(const ConnectInfo &snap)
{
    DimTree(panel7, PANEL7_TREE, snap.fileHasFault == 0);
    DimTree(panel8, PANEL8_TREE, snap.fileHasOnline == 0);
    DiscardTimerProgressDialog();
    if (snap.progressPercent != 0) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->progressPercent = 0;
        ReleasePointerTostrToConnectInfo();
    }
    ConnectText(snap);
}

// ---- step 3 ------------------------------------------------------------------

void RefuseWrite(int download, bool reconnect);

void Identify(const ConnectInfo &snap)
{
    TimerEnable(0);
    char name[CONFIG_NAME_WIDTH] = {};
    ReadDevHeader(Entries(ptrHeader), name);
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->valuesFromFile = 0;
        ReleasePointerTostrToConnectInfo();
    }
    // the callees read the record through its lock; a copy would swallow a write
    if (OpenConfigFile(name, nullptr) == -1) {
        if (snap.downloadPending) {
            // Without the device's configuration the file can be neither
            // checked nor written. The file is shown again offline, and the
            // link goes: kept, it would show this device's values under the
            // file's configuration and give a Save its service values. The
            // next tick tells the user.
            RefuseWrite(1, false);
        } else {
            ShowDeviceWithoutConfiguration();
            ConnectInfo *ci = GetPointerTostrToConnectInfo();
            ci->downloadPending = 0;
            ci->timerStep = StepKeepAlive;
            ReleasePointerTostrToConnectInfo();
        }
    }
    else if (snap.downloadPending)
        SetStep(StepWriteIdentity);
    else {
        // the load made a new list; its values come with the read
        s_listBeingRead = 1;
        SetStep(StepPrepareRead);
    }
    TimerEnable(1);
}

// ---- step 7 ------------------------------------------------------------------

void ShowParameters(const ConnectInfo &snap)
{
    char label[100] = {};
    char deviceName[100] = {};
    if (pConfig)
        std::snprintf(deviceName, sizeof deviceName, "%s", pConfig->deviceName);
    ReplaceUnderlines(deviceName, label);
    SetTreeItemAttribute(panel10, PANEL10_TREE, RootItem, ATTR_LABEL_TEXT, label);
    FillListTree(panel10, admin, lVar, snap.treeFillMode);
    FillSoftHardIdTree(lVar, nullptr, 0);
    DiscardTimerProgressDialog();
    s_listBeingRead = 0;

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->progressPercent = 0;
    ci->treeFillMode = 0;
    ci->reportConnectFailure = 0;
    ci->timerStep = StepCyclic;
    ReleasePointerTostrToConnectInfo();
}

// ---- steps 8 and 10: cyclic values, double-buffered ----------------------------

// Sets cyclicList and hands the visible tab's list over when it has values;
// a copy the worker's last pass left waiting is shown from the display copy.
void CyclicTab(int cyclic, std::vector<ParaListEntry> &live, std::vector<ParaListEntry> &copy,
               int count, int kind, int panel, int control, const char *logLine)
{
    int shown = 1;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->cyclicList = cyclic;
    if (count > 0) {
        ci->pList = Entries(live);
        ci->listCount = count;
        ci->listKind = kind;
        ci->jobRequest = JobReadList;
        ci->timerStep += 1;
        shown = ci->copyShown;
    }
    ReleasePointerTostrToConnectInfo();

    if (shown == 0) {
        FillOnlineList(Entries(copy), count, panel, control);
        WriteComLog(logLine, 0);
        ci = GetPointerTostrToConnectInfo();
        ci->copyShown = 1;
        ReleasePointerTostrToConnectInfo();
    }
}

void CyclicRead(const ConnectInfo &snap)
{
    TimerEnable(0);
    if (amtFltPar > 0 && snap.cyclicList == 2) {
        HandOver(Entries(ptrFaultValues), amtFltPar, ListFaultOnce, JobReadList);
        TimerEnable(1);
        return;
    }
    // The two views are pages of one tab; only the shown one is visible, and
    // one hand-over per tick keeps the job protocol in step.
    if (PanelVisible(panel8))
        CyclicTab(0, pOnlineValues, pOnlineValuesCpy, amtOnlPar, ListOnline, panel8, PANEL8_TREE,
                  "FUNCT: 'MyTimer' Messparameter neu dargestellt\n");
    else if (PanelVisible(panel7))
        CyclicTab(1, ptrFaultValues, ptrFaultValuesCpy, amtFltPar, ListFault, panel7, PANEL7_TREE,
                  "FUNCT: 'MyTimer' Fehlerparameter neu dargestellt\n");

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if ((amtOnlPar == 0 && ci->cyclicList == 0) || (amtFltPar == 0 && ci->cyclicList == 1))
        ci->timerStep = StepKeepAlive;
    ReleasePointerTostrToConnectInfo();
    TimerEnable(1);
}

void CopyTab(int cyclic, const std::vector<ParaListEntry> &live, std::vector<ParaListEntry> &copy,
             int count)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->cyclicList = cyclic;
    if (count > 0 && ci->copyShown == 1 && live.size() >= static_cast<size_t>(count) &&
        copy.size() >= static_cast<size_t>(count)) {
        std::memcpy(copy.data(), live.data(), sizeof(ParaListEntry) * static_cast<size_t>(count));
        ci->copyShown = 0;
    }
    ReleasePointerTostrToConnectInfo();
}

void CyclicCopy()
{
    TimerEnable(0);
    if (PanelVisible(panel8))
        CopyTab(0, pOnlineValues, pOnlineValuesCpy, amtOnlPar);
    else if (PanelVisible(panel7))
        CopyTab(1, ptrFaultValues, ptrFaultValuesCpy, amtFltPar);
    SetStep(StepCyclic);
    TimerEnable(1);
}

// ---- step 13: check before writing ---------------------------------------------

constexpr int kLimitLinesListed = 15;

// "Parameter 60: 150 bar, limits 0 to 100 bar" for an entry outside the
// limits of its description index.
std::string LimitLine(const ParaListEntry &e, int index)
{
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    char value[100] = {};
    int outside = 0;
    if (r.paraFlags & (PF_TEXT | PF_NO_CONVERSION))
        std::snprintf(value, sizeof value, "%d", e.digitValue);
    else
        DigitsToPhysII(static_cast<std::int32_t>(e.paraNumber), e.digitValue, static_cast<int>(pConfigPara.size()),
                       value, &outside);
    char unit[sizeof r.paraUnit] = {};
    FindUnitForNumber(r.paraNumber, unit);
    const std::string withUnit = (unit[0] == ' ' || unit[0] == '\0') ? "" : std::string(" ") + unit;
    double upper = r.maxDigits, lower = r.minDigits;
    DigitToPhysRange(index, &upper, &lower);
    if (upper < lower)
        std::swap(upper, lower);
    char line[300];
    std::snprintf(line, sizeof line, "Parameter %u: %s%s, limits %g to %g%s", r.paraNumber, value,
                  (r.paraFlags & PF_TEXT) ? "" : withUnit.c_str(), lower, upper,
                  (r.paraFlags & PF_TEXT) ? "" : withUnit.c_str());
    return line;
}

// The entries a download writes (those the file has a value for) that lie
// outside their parameter's limits, one line each; their count.
int ValuesOutsideLimits(std::string *lines)
{
    int outside = 0;
    const std::size_t n = std::min(pParalist.size(), static_cast<std::size_t>(std::max(amountReadWriteables, 0)));
    for (std::size_t i = 0; i < n; ++i) {
        const ParaListEntry &e = pParalist[i];
        if (e.listFlags & LF_UNAVAILABLE)
            continue;
        int index = -1;
        for (std::size_t k = 0; k < pConfigPara.size() && index < 0; ++k)
            if (static_cast<std::int64_t>(pConfigPara[k].paraNumber) == e.paraNumber)
                index = static_cast<int>(k);
        if (index < 0)
            continue;
        int out = 0;
        char text[100];
        DigitsToPhysII(static_cast<std::int32_t>(e.paraNumber), e.digitValue, static_cast<int>(pConfigPara.size()),
                       text, &out);
        if (out == 0)
            continue;
        if (++outside <= kLimitLinesListed)
            *lines += LimitLine(e, index) + "\n";
    }
    if (outside > kLimitLinesListed)
        *lines += "... and " + std::to_string(outside - kLimitLinesListed) + " more\n";
    return outside;
}

// A file's values, converted by the format rules, are checked against the
// configuration's limits before any is written: the device would take a
// value it was never meant to hold. 1 write, 0 the user said no.
int DownloadWithinLimitsOrConfirmed()
{
    std::string lines;
    if (ValuesOutsideLimits(&lines) == 0)
        return 1;
    const std::string text = "  Values of the parameter file are outside the limits of the configuration:\n\n" +
                             lines + "\n  Write the parameter file to the device anyway?";
    return ConfirmPopupDefaultNo("Warning!", text.c_str());
}

// Empties the value and digit cells of every parameter row.
void BlankParameterValues()
{
    int head = -1, count = 0;
    if (GetTreeItemFromLabel(panel10, PANEL10_TREE, VAL_CHILD, VAL_TOP_LEVEL, kParameterHeadLabel, &head) < 0 ||
        head < 0)
        return;
    const int digitColumn = FindTreeColumn(panel10, PANEL10_TREE, kDigitColumnHeader);
    GetNumListItems(panel10, PANEL10_TREE, &count);
    for (int i = head + 1; i < count; ++i) {
        int level = 0;
        if (GetTreeItemLevel(panel10, PANEL10_TREE, i, &level) != 0 || level == 0)
            continue;
        SetTreeCellAttribute(panel10, PANEL10_TREE, i, 1, ATTR_LABEL_TEXT, "");
        if (digitColumn > 0)
            SetTreeCellAttribute(panel10, PANEL10_TREE, i, digitColumn, ATTR_LABEL_TEXT, "");
    }
}

// Ends a write that must not happen: nothing is written, the pending marks
// go and a download's file is shown again as its Open left it. reconnect:
// the link is made afresh and the device read again; else the link drops
// and the program stays offline.
void RefuseWrite(int download, bool reconnect)
{
    s_writeAwaited = 0;
    if (download)
        RestoreModelBeforeDownload();
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = StepOffline;
    ci->downloadPending = 0;
    ci->singleWritePending = 0;
    if (reconnect) {
        // The worker, idle between jobs, closes its port and probes again.
        ci->linkUp = 0;
        ci->abortRequest = 0;
        ci->connectWanted = 1;
        ci->jobRequest = JobConnect;
    } else {
        // No connection wanted: the root reads offline, not connecting.
        ci->abortRequest = 1;
        ci->connectWanted = 0;
        ci->jobRequest = JobNone;
    }
    ReleasePointerTostrToConnectInfo();
}

void WriteCheck()
{
    TimerEnable(0);
    ReadDevHeader(Entries(ptrHeader), nullptr);
    int download = 0;
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->valuesFromFile = 0;
        download = ci->downloadPending;
        ReleasePointerTostrToConnectInfo();
    }
    // the download is decided here, written or not
    s_downloadAwaited = 0;
    if (ShortCompConfToDevice(nullptr) == -1) {
        // the model goes back before the message, so that nothing the user
        // does meanwhile sees the converted list
        RefuseWrite(download, true);
        SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 0);
        MessagePopup("Error! (fenmora 3390)", "Device and Configurationfile not compatible!");
    } else if (download && !DownloadWithinLimitsOrConfirmed()) {
        // the file stays shown offline and can be written later
        RefuseWrite(download, false);
        SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 0);
    } else {
        if (download) {
            ForgetModelBeforeDownload();
            // From here the device holds neither its own set nor the file's
            // until the read-back shows what it took.
            BlankParameterValues();
        }
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->downloadPending = 0;
        ci->timerStep = ci->singleWritePending ? StepSingleWrite : StepWriteAll;
        ReleasePointerTostrToConnectInfo();
    }
    TimerEnable(1);
}

// A download is dropped without a word when its connection fails (the
// worker then clears the request), when the connection attempt ends for
// good, or when the device has no configuration: the user is told and can
// choose "Write File to Device" again.
void WatchDownload(const ConnectInfo &snap)
{
    const bool givenUp =
        snap.downloadPending && snap.linkUp == 0 && snap.jobRequest == JobNone && snap.jobRunning == JobNone;
    if (snap.downloadPending && !givenUp) {
        s_downloadAwaited = 1;
        return;
    }
    if (!givenUp && s_downloadAwaited == 0)
        return;
    if (givenUp) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        const bool stillGivenUp = ci->linkUp == 0 && ci->jobRequest == JobNone && ci->jobRunning == JobNone;
        if (stillGivenUp)
            ci->downloadPending = 0;
        ReleasePointerTostrToConnectInfo();
        if (!stillGivenUp)
            return;
    }
    s_downloadAwaited = 0;
    TimerEnable(0);
    SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 0);
    MessagePopup("Error!", "  The parameter file was not written to the device!");
    TimerEnable(1);
}

bool OnWriteRoad(int step)
{
    return step >= StepWriteIdentity && step <= StepSingleRefresh;
}

// A write road that ends otherwise than by its last step lost its write:
// the link dropped during it (the worker then set the offline step) or a
// command took the step. The user is told, the pending single write goes,
// and the next Write Device writes the whole list.
void WatchWrite(const ConnectInfo &snap)
{
    if (OnWriteRoad(snap.timerStep)) {
        s_writeAwaited = 1;
        s_lastWriteStep = snap.timerStep;
        return;
    }
    if (s_writeAwaited == 0)
        return;
    s_writeAwaited = 0;
    TimerEnable(0);
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->singleWritePending = 0;
        ReleasePointerTostrToConnectInfo();
    }
    WriteComLog("FUNCT: 'MyTimer' write road left before its end: nothing more is written\n", 0);
    SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, 0);
    // A write job that failed has told the user itself ("transmission
    // failed!", or the power road's word when a suspend broke it off); any
    // other step the road was left in has not.
    const bool writeJob = s_lastWriteStep == StepWriteAll || s_lastWriteStep == StepWriteAllProgress ||
                          s_lastWriteStep == StepSingleWrite || s_lastWriteStep == StepSingleWriteWait;
    if (!writeJob)
        MessagePopup(kWriteFailedTitle, kWriteFailedText);
    TimerEnable(1);
}

// ---- steps 17 and 19: one entry ------------------------------------------------

void SingleEntry(int job)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    int index = ci->singleIndex;
    if (index < 0 || index >= amountReadWriteables ||
        static_cast<size_t>(index) >= pParalist.size()) {
        // No such entry: nothing to write; back to the cycle.
        s_writeAwaited = 0;
        ci->singleWritePending = 0;
        ci->timerStep = StepCyclic;
    } else {
        ci->pList = &pParalist[static_cast<size_t>(index)];
        ci->listCount = 1;
        ci->jobRequest = job;
        ci->timerStep += 1;
    }
    ReleasePointerTostrToConnectInfo();
}

void SingleRefresh()
{
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->treeFillMode = 2;
        ReleasePointerTostrToConnectInfo();
    }
    FillListTree(panel10, admin, lVar, 2);
    FillSoftHardIdTree(lVar, nullptr, 0);
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->treeFillMode = 0;
    ci->singleWritePending = 0;
    ci->timerStep = StepCyclic;
    ReleasePointerTostrToConnectInfo();
    s_writeAwaited = 0;
}

// ---- step 22: keep-alive -------------------------------------------------------

void KeepAlive()
{
    if ((PanelVisible(panel8) && amtOnlPar > 0) || (PanelVisible(panel7) && amtFltPar > 0))
        SetStep(StepCyclic);
    else
        HandOver(Entries(ptrHeader), 3, ListIdentity, JobReadList);
}

// ---- steps 25 to 30: service text ----------------------------------------------

void ServiceAll()
{
    OpenTimerProgressDialog("Read Parameter");
    int n = 999;
    if (pConfig && pConfig->lparameterCount != -1)
        n = pConfig->lparameterCount < 0 ? 0 : pConfig->lparameterCount;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci->pList == nullptr)
        n = 0;
    for (int i = 0; i < n; ++i)
        ci->pList[i].paraNumber = i + 1;
    ci->listCount = n;
    ci->jobRequest = JobReadList;
    ci->timerStep += 1;
    ReleasePointerTostrToConnectInfo();
}

void ServiceKept()
{
    OpenTimerProgressDialog("Read Parameter");
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->jobRequest = JobReadList;
    ci->timerStep += 1;
    ReleasePointerTostrToConnectInfo();
}

// Appends one line per entry the device knows. The buffer holds
// ServiceDumpSize(count) characters, so a line in full always fits its share;
// wide numbers and values are written whole, since cutting them would store
// another value.
void WriteServiceDump(const ParaListEntry *list, int count, char *text)
{
    if (text == nullptr || list == nullptr)
        return;
    const size_t room = ServiceDumpSize(count);
    size_t used = std::strlen(text);
    for (int i = 0; i < count && used + 1 < room; ++i) {
        if (list[i].listFlags & LF_UNAVAILABLE)
            continue;
        int n = std::snprintf(text + used, room - used, "%03d_%05d\n", list[i].paraNumber,
                              list[i].digitValue);
        if (n < 0 || static_cast<size_t>(n) >= room - used)
            break;
        used += static_cast<size_t>(n);
    }
}

void ServiceDump(int idleStep)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    WriteServiceDump(ci->pList, ci->listCount, ci->pDumpText);
    ci->dumpReady = 1;
    ci->progressPercent = 0;
    ci->timerStep = idleStep;
    ReleasePointerTostrToConnectInfo();
    DiscardTimerProgressDialog();
}

} // namespace

unsigned long ServiceDumpSize(int entries)
{
    return (entries > 0 ? static_cast<unsigned long>(entries) : 0UL) * ServiceLineWidth + 1;
}

int ParameterListBeingRead(void)
{
    return s_listBeingRead;
}

void ParameterListLoaded(void)
{
    s_listBeingRead = 0;
}

int MyTimer(int /*reserved*/, int /*timerId*/, int event, void * /*callbackData*/,
                        int /*eventData1*/, int /*eventData2*/)
{
    if (event != EVENT_TIMER_TICK)
        return 0;

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerBusy = 1;
    ConnectInfo snap = *ci;
    ReleasePointerTostrToConnectInfo();

    WatchDownload(snap);
    WatchWrite(snap);

    switch (snap.timerStep) {
    case StepOffline:
        StepOfflineWork(snap);
        break;
    case StepConnected:
        s_connectTextOn = 0;
        DimTree(panel7, PANEL7_TREE, 0);
        DimTree(panel8, PANEL8_TREE, 0);
        HandOver(Entries(ptrHeader), 3, ListIdentity, JobReadList);
        break;
    case StepIdentify:
        Identify(snap);
        break;
    case StepPrepareRead:
        TimerEnable(0);
        SetStep(StepReadAll);
        TimerEnable(1);
        break;
    case StepReadAll:
        SetActivePanel(panel1);
        OpenTimerProgressDialog("Read Parameter");
        HandOver(Entries(pParalist), amountReadWriteables, ListParameters, JobReadList);
        break;
    case StepReadAllProgress:
    case StepWriteAllProgress:
    case StepServiceAllProgress:
    case StepServiceKeptProgress:
        UpdateTimerProgressDialog(snap.progressPercent);
        break;
    case StepShowParameters:
        ShowParameters(snap);
        break;
    case StepCyclic:
        CyclicRead(snap);
        break;
    case StepCyclicCopy:
        CyclicCopy();
        break;
    case StepWriteIdentity:
        HandOver(Entries(ptrHeader), 3, -1, JobReadList);
        break;
    case StepWriteCheck:
        WriteCheck();
        break;
    case StepWriteAll:
        OpenTimerProgressDialog("Write Parameter");
        HandOver(Entries(pParalist), amountReadWriteables, -1, JobWriteKnown);
        break;
    case StepWriteDone: {
        s_writeAwaited = 0;
        DiscardTimerProgressDialog();
        ConnectInfo *c = GetPointerTostrToConnectInfo();
        c->progressPercent = 0;
        c->timerStep = StepReadAll;
        ReleasePointerTostrToConnectInfo();
        break;
    }
    case StepSingleWrite:
        SingleEntry(JobWriteAll);
        break;
    case StepSingleReadBack:
        SingleEntry(JobReadList);
        break;
    case StepSingleRefresh:
        SingleRefresh();
        break;
    case StepKeepAlive:
        KeepAlive();
        break;
    case StepKeepAliveNext:
        SetStep(StepKeepAlive);
        break;
    case StepServiceAll:
        ServiceAll();
        break;
    case StepServiceAllDump:
        ServiceDump(StepServiceAllProgress);
        break;
    case StepServiceKept:
        ServiceKept();
        break;
    case StepServiceKeptDump:
        ServiceDump(StepServiceKeptProgress);
        break;
    default:
        // Waiting steps (2, 9, 12, 18, 20, 23) are left by the worker; a step
        // outside 0..30 does nothing.
        break;
    }

    ci = GetPointerTostrToConnectInfo();
    ci->timerBusy = 0;
    ReleasePointerTostrToConnectInfo();
    return 0;
}
