#include "connection/SearchForConnectionsThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "app/settings.h"
#include "connection/ConfigFileTools.h"
#include "connection/CtrlConnectivity.h"
#include "connection/comm.h"
#include "connection/conreg.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"
#include "platform/serial/portscan.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

namespace {

std::atomic<int> s_searchState{SearchScan};

// What the thread remembers between passes.
struct SearchContext {
    std::string lastList;      // last evaluated (sorted) device list
    double periodStart = 0.0;  // start of the current 5-second step
    unsigned intervalCount = 0; // seconds counted toward the check interval
    std::string portList;      // the machine's ports the include list was last built from
};

// The machine's ports as the port map lists them ("COM1;COM3;"), the port
// directory refilled first so that an adapter plugged in meanwhile shows.
std::string MachinePortList()
{
    FillPortDirectory();
    for (int attempt = 0; attempt < 2; ++attempt) {
        unsigned size = 0;
        BuildRegComString(nullptr, &size);
        std::vector<char> text(size + 1, '\0');
        unsigned capacity = size + 1;
        if (BuildRegComString(text.data(), &capacity) >= 0)
            return text.data();
        // a port came between the two reads
    }
    return "";
}

// Before an empty scan is repeated: when the machine's ports changed, the
// indicator timer rebuilds the include list as for a rescan, and the
// repeat scans the new one.
void TakeChangedPorts(SearchContext *ctx)
{
    const std::string ports = MachinePortList();
    if (ports == ctx->portList)
        return;
    ComInfo *info = GetPointerTostrCOMInfo();
    const bool asked = info->listState == DevListReady && info->scanRunning == 0 && !info->endRequest;
    if (asked)
        info->listState = DevListRescan;
    ReleasePointerTostrCOMInfo();
    if (!asked)
        return;
    ctx->portList = ports;
    const std::string line = "FUNCT: 'SearchForPermanentConnection' Portliste geaendert: " + ports + "\n";
    WriteComLog(line.c_str(), 0);
    for (;;) {
        info = GetPointerTostrCOMInfo();
        const int state = info->listState;
        const bool end = info->endRequest != 0;
        if (state == DevListPortsReady)
            info->listState = DevListReady;
        ReleasePointerTostrCOMInfo();
        if (state != DevListRescan || end)
            return;
        ProcessSystemEvents();
        SyncWait(Timer(), 0.01);
    }
}

// Waits seconds in 10 ms steps on a grid from the start, serving events;
// ends early on the end request, so that closing the program does not wait
// the pause out. True when the end came.
bool WaitUnlessEnd(double seconds)
{
    const double start = Timer();
    for (int step = 1;; ++step) {
        if (EndRequested())
            return true;
        if (Timer() - start >= seconds)
            return false;
        ProcessSystemEvents();
        SyncWait(start, std::min(seconds, 0.01 * step));
    }
}

void ScanStep(SearchContext *ctx)
{
    char *list = GetPointerTopSzComDevList();
    std::memset(list, 0, ComDevListSize);
    ReleasePointerTopSzComDevList();

    CtrlConnectivity(0);
    ProcessSystemEvents();
    ProcessDrawEvents();

    std::vector<char> copy(ComDevListSize + 1, '\0');
    list = GetPointerTopSzComDevList();
    std::memcpy(copy.data(), list, ComDevListSize);
    WriteComLog("Auswertung:\n", 0);
    WriteComLog(copy.data(), 1);
    ReleasePointerTopSzComDevList();

    const int n = SortValidConnections(copy.data());
    if (n > 0) {
        s_searchState = SearchWait;
        if (ctx->lastList == copy.data()) {
            WriteComLog("FUNCT: 'SearchForPermanentConnection' keine Aenderung nach Scan in String "
                        "'pSzPortDeviceList'\n",
                        0);
        } else {
            ComInfo *info = GetPointerTostrCOMInfo();
            info->listState = DevListChanged;
            ReleasePointerTostrCOMInfo();
            ctx->lastList = copy.data();
        }
        ctx->periodStart = Timer();
        WriteComLog("Suchdurchlauf beendet -> zu switch case step 1 -> HALT\n", 0);
    }
    if (EndRequested())
        s_searchState = SearchEnd;
    if (s_searchState == SearchScan) {
        ProcessSystemEvents();
        if (WaitUnlessEnd(SearchRetryWait))
            s_searchState = SearchEnd;
        else
            TakeChangedPorts(ctx);
    }
}

void WaitStep(SearchContext *ctx)
{
    SyncWait(Timer(), 0.05);
    ProcessSystemEvents();

    ComInfo *info = GetPointerTostrCOMInfo();
    if (info->endRequest)
        s_searchState = SearchEnd;
    if (info->listState == DevListPortsReady) {
        s_searchState = SearchScan;
        ctx->periodStart = Timer();
        info->listState = DevListReady;
    }
    const int checkInterval = info->checkInterval;
    ReleasePointerTostrCOMInfo();

    if (Timer() - ctx->periodStart >= SearchWaitStep) {
        // May overwrite an end request of this pass; the next pass sees it again.
        s_searchState = SearchWait;
        WriteComLog("Wartezeit von > 5 Sekunden beendet -> zu switch case step 1\n", 0);
        ctx->periodStart = Timer();
        ctx->intervalCount += static_cast<unsigned>(SearchWaitStep);
    }
    if (checkInterval > 0 && ctx->intervalCount >= static_cast<unsigned>(checkInterval)) {
        char text[64];
        std::snprintf(text, sizeof text, "Interval von %u Sekunden ist abgelaufen\n",
                      ctx->intervalCount);
        WriteComLog(text, 0);
        ctx->intervalCount = 0;
        info = GetPointerTostrCOMInfo();
        if (info->listState == DevListReady && info->scanRunning == 0)
            info->listState = DevListRescan;
        ReleasePointerTostrCOMInfo();
    }
}

void EndStep(void)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    if (info->scanRunning == 0) {
        WriteComLog("'FUNCT:CVICALLBACK SearchForPermanentConnection' 'Thread ready to discard'\n", 0);
        info->searchThreadDone = 1;
        s_searchState = SearchDone;
    }
    ReleasePointerTostrCOMInfo();
}

// Waits, serving events, until the record satisfies done; also ends when
// the serial worker is gone, since nothing else would change the record.
template <typename Done>
void WaitForWorker(Done done)
{
    for (;;) {
        const ConnectInfo ci = GetstrToConnectInfo();
        if (done(ci) || !SerialWorkerExists())
            return;
        ProcessSystemEvents();
        SyncWait(Timer(), 0.01);
    }
}

int FirstDeviceMenuItem(void)
{
    int item = 0;
    if (GetMenuBarAttribute(mBarHandle, MENU_DEVICE_DEVICES_SUB, ATTR_FIRST_ITEM_ID, &item) != 0)
        return 0;
    return item;
}

int NextDeviceMenuItem(int item)
{
    int next = 0;
    if (GetMenuBarAttribute(mBarHandle, item, ATTR_NEXT_ITEM_ID, &next) != 0)
        return 0;
    return next;
}

} // namespace

int GetSearchState(void)
{
    return s_searchState;
}

int SearchForPermanentConnection(void * /*unused*/)
{
    SearchContext ctx;
    ctx.periodStart = Timer();
    // what the include list of start-up (or of the last rescan) was built from
    ctx.portList = MachinePortList();
    s_searchState = SearchScan;
    for (;;) {
        ProcessSystemEvents();
        SyncWait(Timer(), 0.1);
        // no scan while the machine sleeps; the end still ends the thread
        if (MachineAsleep() && s_searchState != SearchEnd && !EndRequested() &&
            GetwSrcComThrdState() != SearchThreadEnd)
            continue;
        switch (s_searchState) {
        case SearchScan:
            ScanStep(&ctx);
            break;
        case SearchWait:
            WaitStep(&ctx);
            break;
        case SearchEnd:
            EndStep();
            break;
        default:
            break;
        }
        if (GetwSrcComThrdState() == SearchThreadEnd)
            break;
    }
    return 0;
}

int ConnectionNewStart(void)
{
    DeviceMenuEntry entry{};
    bool chosen = false;
    int lastPort = 0, lastAddress = 0;
    if (ReadActualConnectionFromRegistry(&lastPort, &lastAddress) == 0) {
        for (int item = FirstDeviceMenuItem(); item > 0; item = NextDeviceMenuItem(item)) {
            if (FindDeviceMenuEntry(item, &entry) != 0)
                break;
            if (entry.port == lastPort && entry.busAddress == lastAddress) {
                chosen = true;
                break;
            }
        }
    }
    if (!chosen) {
        const int first = FirstDeviceMenuItem();
        if (first <= 0 || FindDeviceMenuEntry(first, &entry) != 0) {
            MessagePopup("Warning Modul: CtrlConnectivityFunct",
                         "bad return value from \r\nFunction: GetConnectInformation(...)");
            return -1;
        }
    }

    LinkToListedDevice(entry);
    return 0;
}

void LinkToListedDevice(const DeviceMenuEntry &entry)
{
    // The record names the chosen device whole: 255 stands for a single
    // device, so no bus address of an earlier choice is left behind.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = entry.port;
    ci->nextBusAddress = entry.busAddress;
    ReleasePointerTostrToConnectInfo();
    // Stored before the switch: a choice made while the switch waits for
    // the worker is carried out after it and must be the one stored.
    WriteActualConnectionToRegistry(entry.port, entry.busAddress);
    if (entry.busAddress == DeviceNoBus)
        SwitchToRS232(0);
    else
        SwitchToRS485(0);
}

int ReadActualConnectionFromRegistry(int *port, int *busAddress)
{
    if (port == nullptr || busAddress == nullptr)
        return REG_ERR_INVALID_ARG;
    return ReadLastConnection(port, busAddress);
}

int WriteActualConnectionToRegistry(int port, int busAddress)
{
    return WriteLastConnection(port, busAddress);
}

int DisconnectConnectDeviceFromActiveConnection(int mode)
{
    if (!SerialWorkerExists())
        return -2;
    const ConnectInfo now = GetstrToConnectInfo();

    if (mode == 1) {
        if (now.linkUp != 1)
            return -1;
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
        WaitForWorker([](const ConnectInfo &c) { return c.jobRunning == JobNone; });
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->timerStep = 0;
        ci->abortRequest = 1;
        ci->connectWanted = 0;
        ReleasePointerTostrToConnectInfo();
        WaitForWorker([](const ConnectInfo &c) { return c.abortRequest == 0; });
        return 0;
    }
    if (mode == 0) {
        if (now.linkUp != 0)
            return -3;
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
        RequestConnection();
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
        return 1;
    }
    return -2;
}
