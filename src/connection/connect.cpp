/*
 * Keeps the connection record that the user interface, the sequencer and the link worker share. It
 * holds the step rule after a finished job, the lookup of a parameter number, the reset, the root
 * status cell of the parameter tree, and the requests and waits used when the link worker gets a
 * new target. Each access locks strToConnectInfo only for a short read or write. ShowStatusConnect
 * works on a copy taken under the lock, and the wait loops release the lock before they process
 * events.
 */
#include "connection/connect.h"

#include <cstdio>

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "model/lookup_index.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

int StepAfterJob(ConnectInfo *ci, int outcome)
{
    switch (outcome) {
    case OutcomeListCompleted:
        // A finished list job moves the sequencer one step on and leaves no job requested.
        ci->timerStep += 1;
        ci->jobRequest = JobNone;
        return 0;
    case OutcomeListFailed:
        // A failed list job sends the sequencer back to step 0. A pending abort is used up and
        // ends all requests; without one, a new connection attempt is requested.
        ci->timerStep = 0;
        if (ci->abortRequest) {
            ci->jobRequest = JobNone;
            ci->abortRequest = 0;
        } else {
            ci->jobRequest = JobConnect;
        }
        return 0;
    case OutcomeConnectConfirmed:
        ci->jobRequest = JobNone;
        ci->linkUp = 1;
        // A confirmed connection marks the link up and starts the sequencer at step 1.
        ci->timerStep = 1;
        return 0;
    case OutcomeProbeRejected:
        ci->linkUp = 0;
        ci->jobRequest = JobNone;
        ci->timerStep = 0;
        ci->abortRequest = 0;
        return 0;
    case OutcomeProbeUnanswered:
        // Only the request changes, so step and link state stay as they were and the probe is
        // simply repeated.
        ci->jobRequest = JobConnect;
        return 0;
    default:
        return -1;
    }
}

int FindNumberInStrucParList(const ParaListEntry *list, unsigned count, int number,
                             unsigned *index)
{
    if (!list)
        return -1;
    // The scan starts at the index ScanStart returns for the looked-up entry, not at 0. Only
    // entries from there up to count are compared.
    for (auto i = static_cast<unsigned>(ScanStart(IndexedListEntry(list, number), count)); i < count; i++) {
        if (list[i].paraNumber == number) {
            *index = i;
            return 0;
        }
    }
    return -1;
}

int InitStrucToConnectInfo(void)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // These four fields are saved before the reset clears every field, then written back, so the
    // buffers allocated at start-up survive the reset.
    char *ozcName = ci->pOzcName;
    char *spare = ci->pSpareBuffer;
    uint32_t ip = ci->ipAddress;
    uint16_t port = ci->udpPort;

    *ci = ConnectInfo{};
    ci->jobRequest = JobConnect;
    ci->connectWanted = 1;
    ci->toolTipsOn = 1;
    ci->udpSocket = -1;
    ci->cyclicList = 2;
    ci->copyShown = 1;

    ci->pOzcName = ozcName;
    ci->pSpareBuffer = spare;
    ci->ipAddress = ip;
    ci->udpPort = port;
    ReleasePointerTostrToConnectInfo();
    return 0;
}

bool ConnectAttemptText(const ConnectInfo &ci, char *text, std::size_t size)
{
    if (ci.connectionType == ConnRs232) {
        std::snprintf(text, size, "CONNECT COM%d", ci.comPort);
        return true;
    }
    if (ci.connectionType == ConnRs485) {
        int address = ci.busAddress;
        // A bus address above the end address is shown as busAddressLimit - 1. A limit of 0 or
        // less leaves the address as it is. Example: limit 32 and address 40 show "Addr.:31".
        if (ci.busAddressLimit > 0 && address > ci.busAddressLimit - 1)
            address = ci.busAddressLimit - 1;
        std::snprintf(text, size, "CONNECT COM%d...Addr.:%d", ci.comPort, address);
        return true;
    }
    return false;
}

int ShowStatusConnect(void)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    // The tree is updated from this copy after the lock is released, so no user-interface call
    // runs while the record is locked.
    const ConnectInfo now = *ci;
    ReleasePointerTostrToConnectInfo();
    const int linkUp = now.linkUp;
    const int connectionType = now.connectionType;
    const int comPort = now.comPort;
    const uint32_t ip = now.ipAddress;
    const int connectWanted = now.connectWanted;
    // An attempt runs or is asked for; without one nothing will connect.
    const bool attempt = now.jobRequest == JobConnect || now.jobRequest == JobConfirmConnect ||
                         now.jobRunning == JobConnect || now.jobRunning == JobConfirmConnect;

    const int item = 0, statusColumn = 1;
    int image = linkUp ? ImageDeviceConnected : ImageDeviceOffline;
    SetTreeItemAttribute(panel10, PANEL10_TREE, item, ATTR_COLLAPSED_IMAGE_INDEX, image);
    SetTreeItemAttribute(panel10, PANEL10_TREE, item, ATTR_EXPANDED_IMAGE_INDEX, image);
    SetTreeCellAttribute(panel10, PANEL10_TREE, item, statusColumn, ATTR_TEXT_COLOR,
                         linkUp ? 0x008000 : 0x800000);
    SetTreeCellAttribute(panel10, PANEL10_TREE, item, statusColumn, ATTR_TEXT_BGCOLOR, 0xFFFFFF);

    char text[64];
    if (linkUp && connectionType == ConnEthernet)
        std::snprintf(text, sizeof text, "CONNECTED: %u.%u.%u.%u", (ip >> 24) & 0xFFu,
                      (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu);
    else if (linkUp)
        std::snprintf(text, sizeof text, "CONNECTED: COM %d", comPort);
    else if (connectWanted == 0 || connectionType == ConnEthernet || !attempt)
        std::snprintf(text, sizeof text, "OFFLINE: ---");
    else if (!ConnectAttemptText(now, text, sizeof text))
        return 0;
    // while attempts go on the cell reads as the sequencer's connect text,
    // never a "CONNECTED" left from the link that dropped
    SetTreeCellAttribute(panel10, PANEL10_TREE, item, statusColumn, ATTR_LABEL_TEXT, text);
    return 0;
}

void RequestLinkDrop(void)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->abortRequest = 1;
    ci->linkUp = 1;
    ci->offlineMode = 1;
    ci->timerStep = StepOffline;
    ReleasePointerTostrToConnectInfo();
}

void WaitBrieflyForIdleWorker(void)
{
    Delay(0.2);
    // The wait is at most 0.2 s plus five rounds of 0.2 s, about 1.2 s, not counting the time
    // spent processing events.
    for (int round = 0; round < 5; ++round) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        const bool idle = ci->jobRunning == JobNone;
        ReleasePointerTostrToConnectInfo();
        if (idle)
            break;
        ProcessSystemEvents();
        Delay(0.2);
    }
}

void WaitUntilAbortTaken(void)
{
    for (;;) {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        const bool pending = ci->abortRequest != 0;
        ReleasePointerTostrToConnectInfo();
        // The loop also stops when the serial worker is gone or the program is ending, because
        // then nothing would clear the abort.
        if (!pending || !SerialWorkerExists() || EndRequested())
            return;
        ProcessSystemEvents();
        SyncWait(Timer(), 0.01);
    }
}

void RequestConnection(void)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->offlineMode = 0;
    ci->connectWanted = 1;
    ci->jobRequest = JobConnect;
    ci->reportConnectFailure = 1;
    ReleasePointerTostrToConnectInfo();
}
