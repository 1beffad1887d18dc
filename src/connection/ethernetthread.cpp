/*
 * The Ethernet link worker: a thread that reads the job requested in the shared record on each
 * loop turn and runs one pass for it (idle, connect, confirm, read list or write list). There is
 * also the switch that stops every link worker, resets the record and starts this one. Each pass
 * holds the record's lock only long enough to copy or set fields (socket, port, address, list
 * flags, job state). Network exchanges and popups run with the lock released. Connect opens a UDP
 * socket and sends a read of parameter 1, and the confirm pass waits for its answer; StepAfterJob
 * moves the record to the next job after each outcome. List jobs walk pList, counting failed
 * exchanges until EthernetErrorLimit or an abort ends them.
 */
#include "connection/ethernetthread.h"

#include <cstdint>
#include <cstring>

#include "app/InitToolbar.h"
#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/linkworker_common.h"
#include "connection/ethernet.h"
#include "connection/fileread_devLst.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"
#include "protocol/UDP_Q16.h"
#include "protocol/Udp.h"

// Thread id of the running worker, handed to StartLinkWorker and StopWorker.
CmtThreadFunctionID EthernetThreadId = 0;

namespace {

// Stands for "nothing received" where no receive ran (the link went down).
constexpr int NothingReceived = 10060;
// A control attribute the switch sets on the toolbar's link controls.
constexpr int ToolbarCtrlAttribute686 = 686;

// Checked before every receive, so that a link dropped by the switch or an abort skips the wait
// instead of running the full answer window.
bool EthLinkUp()
{
    LockedRecord r;
    return r->linkUp == 1;
}

// The socket is taken and set to -1 under the lock and closed outside it, so a second call finds
// -1 and closes nothing.
void CloseSocket()
{
    int s;
    {
        LockedRecord r;
        s = r->udpSocket;
        r->udpSocket = -1;
    }
    if (s >= 0)
        CVI_UDP_Q16_Close(s);
}

// What an exchange needs of the record: the socket, the device's port and
// address text.
struct Peer {
    int socket;
    int port;
    char ip[IpTextSize];
};

// A snapshot taken once per pass: a list job keeps using this socket, port and address even if the
// record changes meanwhile.
Peer TakePeer()
{
    Peer p{};
    LockedRecord r;
    p.socket = r->udpSocket;
    p.port = r->udpPort;
    IpInteger_to_IpString(p.ip, r->ipAddress);
    return p;
}

void SetEntryFlags(int index, uint32_t set, uint32_t clear)
{
    LockedRecord r;
    r->pList[index].listFlags = (r->pList[index].listFlags & ~clear) | set;
}

// One answer window of the carrier: an answer for another parameter number
// is a late one to an earlier request and is passed over while the window
// runs; taken for this request's, it would put the link a request behind
// the device.
int ReceiveAnswer(int socket, int expected, unsigned char read_write, int *value, const char *ip, int port)
{
    // The remaining time is recomputed in milliseconds each turn and rounded, so 0.0004 s left
    // gives 0 and ends the window with NothingReceived. A result of -2 (the answer for another
    // number) starts another receive with the time left.
    const double deadline = Timer() + UdpQ16AnswerTimeoutMs / 1000.0;
    for (;;) {
        const int left = static_cast<int>((deadline - Timer()) * 1000.0 + 0.5);
        if (left <= 0)
            return NothingReceived;
        unsigned char raw[UdpQ16FrameLength] = {};
        int result = CVI_UDP_Q16_Empfangen(socket, expected, read_write, 0, value, raw, ip, port, left);
        if (result != -2)
            return result;
    }
}

// A pass with no job: it marks the worker idle and lets user-interface events run. An abort while
// the link is up closes the socket and clears linkUp and abortRequest. An abort with the link
// already down stays set, and the pass waits EthernetIdlePause.
void EthIdlePass()
{
    int abort, linkUp;
    {
        LockedRecord r;
        abort = r->abortRequest;
        linkUp = r->linkUp;
        r->jobRunning = JobNone;
    }
    ProcessSystemEvents();
    if (abort && linkUp) {
        CloseSocket();
        LockedRecord r;
        r->linkUp = 0;
        r->abortRequest = 0;
        return;
    }
    SyncWait(Timer(), EthernetIdlePause);
}

void EthConnectPass()
{
    int connectWanted;
    {
        LockedRecord r;
        connectWanted = r->connectWanted;
        r->jobRunning = JobConnect;
    }
    // Without a connect wish the request falls back to JobNone, so the next turn idles.
    if (connectWanted == 0) {
        LockedRecord r;
        r->jobRequest = JobNone;
        return;
    }
    // A socket still open would hold the local port.
    CloseSocket();
    Peer peer = TakePeer();
    int s = -1;
    int opened = CVI_UDP_Q16_Init(peer.port, &s);
    // An open failure shows the UDP error text and ends the attempt as a rejected probe.
    if (opened != 0) {
        MessagePopup("UDP Error", UDPErrorString(opened));
        CloseSocket();
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeProbeRejected);
        return;
    }
    {
        LockedRecord r;
        r->udpSocket = s;
    }
    // The probe reads parameter 1; the next loop turn runs EthConfirmPass because of the request
    // set just below.
    CVI_UDP_Q16_Lesen(s, peer.port, peer.ip, 1);
    {
        LockedRecord r;
        r->jobRequest = JobConfirmConnect;
    }
    ProcessSystemEvents();

    // An abort that arrived while events were processed drops the socket just opened.
    bool drop;
    {
        LockedRecord r;
        drop = r->abortRequest && r->linkUp;
    }
    if (drop) {
        CloseSocket();
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeProbeRejected);
    }
}

// The link is confirmed only by an answer for parameter 1 with a value above 0. Any received
// answer is stored in replyValue, even one that rejects the link.
void EthConfirmPass()
{
    {
        LockedRecord r;
        r->jobRunning = JobConfirmConnect;
    }
    Peer peer = TakePeer();
    int value = 0;
    int result = ReceiveAnswer(peer.socket, 1, 0, &value, peer.ip, peer.port);
    {
        LockedRecord r;
        if (result == 0)
            r->replyValue = value;
        if (result == 0 && value > 0) {
            r->replyNumber = 1;
            StepAfterJob(r.get(), OutcomeConnectConfirmed);
            return;
        }
    }
    // No retry: the worker idles until a new connect request.
    CloseSocket();
    {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeProbeRejected);
    }
    // The popup is shown only for an error result, not for an answer of 0 or below.
    if (result != 0)
        MessagePopup("UDP Error", UDPErrorString(result));
}

// The outcome is stepped before the socket closes and linkUp is cleared; a failed read job also
// drops the pending download.
void EthFailListJob(bool readJob)
{
    {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListFailed);
        if (readJob)
            r->downloadPending = 0;
    }
    CloseSocket();
    LockedRecord r;
    r->linkUp = 0;
}

// Counts a failed exchange, or clears the count; true when the job must end.
bool CountAndCheck(bool failed, int i, int n)
{
    LockedRecord r;
    if (failed)
        ++r->errorCount;
    else
        r->errorCount = 0;
    // Progress uses integer division: i = 30 of n = 120 gives 25.
    if (i > 0)
        r->progressPercent = i * 100 / n;
    return r->errorCount >= EthernetErrorLimit || r->abortRequest;
}

// Reads every entry not marked LF_SKIP_READ in list order. A failed read leaves i in place, so the
// same entry is tried again until the error count or an abort ends the job.
void EthReadListJob()
{
    int n;
    {
        LockedRecord r;
        n = r->listCount;
        r->jobRunning = JobReadList;
        r->errorCount = 0;
    }
    Peer peer = TakePeer();
    int i = 0;
    bool ended = false;
    int result = 0;
    int second = 0;
    while (i < n) {
        uint32_t flags;
        {
            LockedRecord r;
            flags = r->pList[i].listFlags;
        }
        if (flags & LF_SKIP_READ) {
            ++i;
            continue;
        }
        second = 0;
        result = ReadList_Ethernet(nullptr, &i, 0, peer.ip);
        // The first read advanced i; stepping back makes the second read (number + 1) land on the
        // same entry, which shifts the first word up 16 bits and adds the second.
        if (result == 0 && (flags & LF_TWO_WORD)) {
            --i;
            second = 1;
            result = ReadList_Ethernet(nullptr, &i, 1, peer.ip);
        }
        if (result == 0) {
            LockedRecord r;
            // After a successful read i points past the entry just read, so i - 1 is that entry.
            const int number = r->pList[i - 1].paraNumber;
            NoteReadAnswered(peer.ip, number + second);
        }
        // -17 (a number the device does not know) is not a failure and clears the error count,
        // like a success.
        if (CountAndCheck(result != 0 && result != -17, i, n)) {
            ended = true;
            break;
        }
    }
    if (i >= n && !ended) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    // A parameter that ends every read, late or answered only with errors,
    // is told as on the serial links; the reconnect's own time-out is told
    // by the connection attempt.
    int aborted, number = 0;
    {
        LockedRecord r;
        aborted = r->abortRequest;
        // The entry at i is the one the job stopped on; second adds 1 when the second word failed.
        if (i < n)
            number = r->pList[i].paraNumber + second;
    }
    EthFailListJob(true);
    // Negative results judge an answer that came; positive ones are the
    // socket's errors.
    const int reason = result == NothingReceived ? GaveUpLate : result < 0 && result != -17 ? GaveUpBadAnswer
                                                                                            : GaveUpOther;
    if (!aborted && number != 0 && reason != GaveUpOther)
        NoteReadGivenUp("UDP Error", peer.ip, number, reason, result);
}

// JobWriteKnown passes over entries marked LF_UNAVAILABLE; JobWriteAll writes them as well. A
// failed write leaves i in place, so that entry is retried.
void EthWriteListJob(int job)
{
    int n;
    {
        LockedRecord r;
        n = r->listCount;
        r->jobRunning = job;
        r->errorCount = 0;
    }
    Peer peer = TakePeer();
    int i = 0;
    while (i < n) {
        uint32_t flags;
        {
            LockedRecord r;
            flags = r->pList[i].listFlags;
        }
        bool failed = false;
        if (job == JobWriteKnown && (flags & LF_UNAVAILABLE)) {
            ++i;
        } else {
            int result = WriteList_Ethernet(nullptr, &i, (flags & LF_TWO_WORD) ? 1 : 0, peer.ip);
            failed = result != 0 && result != -17;
        }
        if (CountAndCheck(failed, i, n))
            break;
    }
    if (i >= n) {
        LockedRecord r;
        StepAfterJob(r.get(), OutcomeListCompleted);
        return;
    }
    EthFailListJob(false);
}

// Does nothing when there is no toolbar or no control with that description.
void PlaceToolbarCtrl(const char *description)
{
    int control = 0;
    if (gToolbar <= 0 || Toolbar_GetCtrlFromDescription(gToolbar, description, &control) != 0)
        return;
    int panel = Toolbar_GetPanel(gToolbar);
    SetCtrlAttribute(panel, control, ATTR_TOP, 9);
    SetCtrlAttribute(panel, control, ToolbarCtrlAttribute686, 12);
}

// The label of the item chosen in the toolbar's device ring; empty when
// there is no ring.
void ChosenDeviceLabel(char (&label)[EthernetLabelSize])
{
    label[0] = '\0';
    int control = 0;
    if (gToolbar <= 0 || Toolbar_GetCtrlFromDescription(gToolbar, "Device", &control) != 0)
        return;
    int panel = Toolbar_GetPanel(gToolbar);
    int index = -1;
    if (GetCtrlIndex(panel, control, &index) == 0 && index >= 0)
        GetLabelFromIndex(panel, control, index, label, EthernetLabelSize);
}

// Finds the device-list row whose column 1 equals the chosen label and takes the address text in
// column 0. No row matching gives a popup and address 0. No list panel or an empty list returns
// and leaves the address as it was.
void TakeChosenAddress()
{
    char label[EthernetLabelSize];
    ChosenDeviceLabel(label);
    int rows = 0;
    if (panelDevList <= 0 || GetNumListItems(panelDevList, DEVLIST_TREE, &rows) != 0 || rows <= 0)
        return;
    for (int row = 0; row < rows; ++row) {
        char rowLabel[EthernetLabelSize] = {};
        GetTreeCellAttribute(panelDevList, DEVLIST_TREE, row, 1, ATTR_LABEL_TEXT, rowLabel, sizeof rowLabel);
        if (std::strcmp(rowLabel, label) != 0)
            continue;
        char address[EthernetLabelSize] = {};
        GetTreeCellAttribute(panelDevList, DEVLIST_TREE, row, 0, ATTR_LABEL_TEXT, address, sizeof address);
        uint32_t value = 0;
        IpString_to_IpInteger(address, &value);
        LockedRecord r;
        r->ipAddress = value;
        return;
    }
    MessagePopup("Error! (ethernet 220)", "           Label hasn't a ip address");
    LockedRecord r;
    r->ipAddress = 0;
}

} // namespace

// Sends the read, waits EthernetRequestWait, then receives only while the link is up. Any result
// other than 0 or -17 leaves index unchanged, so the caller retries that entry.
int ReadList_Ethernet(ConnectInfo * /*ci*/, int *index, int second, const char *ip)
{
    int number, s, port;
    {
        LockedRecord r;
        number = r->pList[*index].paraNumber + (second ? 1 : 0);
        s = r->udpSocket;
        port = r->udpPort;
    }
    CVI_UDP_Q16_Lesen(s, port, ip, number);
    Delay(EthernetRequestWait);

    int result = NothingReceived;
    int value = 0;
    if (EthLinkUp()) {
        ProcessSystemEvents();
        result = ReceiveAnswer(s, number, 0, &value, ip, port);
    }

    LockedRecord r;
    ParaListEntry &e = r->pList[*index];
    if (result == -17) {
        e.listFlags |= LF_UNAVAILABLE;
        ++*index;
    } else if (result == 0) {
        // Example: a first word 0x0001 and a second 0x2345 give 0x00012345.
        if (second)
            e.digitValue = static_cast<int32_t>((static_cast<uint32_t>(e.digitValue) << 16) +
                                                static_cast<uint32_t>(value));
        else
            e.digitValue = value;
        e.listFlags &= ~(LF_MODIFIED | LF_UNAVAILABLE);
        ++*index;
    }
    return result;
}

// Example: two-word value 0x00012345 sends 0x0001 to number and 0x2345 to number + 1. One word
// sends the whole value to number. Each echo is compared with the low 16 bits of what was sent.
int WriteList_Ethernet(ConnectInfo * /*ci*/, int *index, int twoWord, const char *ip)
{
    int number, value, s, port;
    {
        LockedRecord r;
        number = r->pList[*index].paraNumber;
        value = r->pList[*index].digitValue;
        s = r->udpSocket;
        port = r->udpPort;
    }
    struct Word {
        int number;
        int value;
    } words[2] = {{number, value}, {number + 1, value & 0xFFFF}};
    int count = 1;
    if (twoWord) {
        words[0].value = value >> 16;
        count = 2;
    }

    for (int w = 0; w < count; ++w) {
        CVI_UDP_Q16_Schreiben(words[w].number, s, port, ip, words[w].value);
        int result = NothingReceived;
        int echo = 0;
        // Up to EthernetEchoReceives receives while the link is up; each failed one clears
        // LF_UNAVAILABLE.
        for (int failed = 0; failed < EthernetEchoReceives && EthLinkUp(); ++failed) {
            unsigned char raw[UdpQ16FrameLength] = {};
            result = CVI_UDP_Q16_Empfangen(s, words[w].number, 1, 0, &echo, raw, ip, port);
            if (result == 0)
                break;
            if (result == -17) {
                // The device's last word on a number it does not know: no
                // echo follows, and the entry is passed by.
                SetEntryFlags(*index, LF_UNAVAILABLE, 0);
                ++*index;
                return -17;
            }
            SetEntryFlags(*index, 0, LF_UNAVAILABLE);
        }
        // On a failure or mismatch index stays put, so the caller writes the same entry again.
        if (result != 0)
            return result;
        if (echo != (words[w].value & 0xFFFF))
            return EthernetEchoMismatch;
    }

    SetEntryFlags(*index, 0, LF_MODIFIED | LF_UNAVAILABLE);
    ++*index;
    return 0;
}

// One job pass per turn until the quit flag is set; an unknown job waits the idle pause.
int EthernetThread(void * /*unused*/)
{
    while (ReadQuitFlag(&g_ETHERNET_Existing) == 0) {
        ShowStatusConnect();
        int job;
        {
            LockedRecord r;
            job = r->jobRequest;
        }
        switch (job) {
        case JobNone:
            EthIdlePass();
            break;
        case JobConnect:
            EthConnectPass();
            break;
        case JobConfirmConnect:
            EthConfirmPass();
            break;
        case JobReadList:
            EthReadListJob();
            break;
        case JobWriteKnown:
        case JobWriteAll:
            EthWriteListJob(job);
            break;
        default:
            SyncWait(Timer(), EthernetIdlePause);
            break;
        }
    }
    CloseSocket();
    return 0;
}

namespace {

void EthernetSwitchBody(const LinkTarget & /*target*/)
{
    int type;
    {
        LockedRecord r;
        type = r->connectionType;
    }
    // The toolbar is rearranged only when the link was not already Ethernet.
    if (type != ConnEthernet) {
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
        int index;
        if (type == ConnRs485 && (index = ToolbarItem("RS485 Address")) >= 0)
            Toolbar_DeactivateItem(gToolbar, index);
        if ((index = ToolbarItem("Device")) >= 0)
            Toolbar_ActivateItem(gToolbar, index);
        PlaceToolbarCtrl("Link");
        PlaceToolbarCtrl("Device");
        if (gToolbar > 0)
            Toolbar_Display(gToolbar);
    }

    {
        LockedRecord r;
        // With abortRequest and linkUp both set, a running Ethernet worker's idle pass closes its
        // socket.
        r->abortRequest = 1;
        r->linkUp = 1; // so that a running worker drops its link
        r->timerStep = 0;
    }
    // Polls jobRunning up to 100 times with no wait in between.
    for (int read = 0; read < 100; ++read) {
        LockedRecord r;
        if (r->jobRunning == JobNone)
            break;
    }

    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    StopWorker(&g_RS232_Existing, &rs232ThreadId);
    StopWorker(&g_RS485_Existing, &rs485ThreadId);
    StopWorker(&g_ETHERNET_Existing, &EthernetThreadId);
    // When LinkSwitchPending reports true, the switch ends here with every worker stopped and none
    // started.
    if (LinkSwitchPending())
        return;
    // The serial workers closed their ports; one of that number open now
    // is a scan thread's.
    SetUsedInfo(-1, 255, 0);

    {
        // The record is reset, then given back the kept user settings, 16-bit protocol and the
        // Ethernet type.
        LockedRecord r; // the record's lock may be taken again by its holder
        ConnectInfo kept = *r.get();
        InitStrucToConnectInfo();
        r->toolTipsOn = kept.toolTipsOn;
        r->echoActive = kept.echoActive;
        r->lastRs232Port = kept.lastRs232Port;
        r->lastRs485Port = kept.lastRs485Port;
        r->busAddressLimit = kept.busAddressLimit;
        r->protocol16Bit = 1;
        r->connectionType = ConnEthernet;
    }
    // Taken before the worker starts, so its first connect pass sends to this address.
    TakeChosenAddress();

    StartLinkWorker(EthernetThread, &EthernetThreadId, &g_ETHERNET_Existing);
}

} // namespace

// The switch runs through RunLinkSwitch; the connection argument is not used.
void SwitchToEthernet(ConnectInfo * /*ci*/)
{
    RunLinkSwitch(EthernetSwitchBody);
}
