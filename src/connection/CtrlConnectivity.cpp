#include "connection/CtrlConnectivity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connection/comm.h"
#include "connection/linkworker_common.h"
#include "connection/rs232.h"
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"
#include "platform/serial/rs232.h"
#include "platform/ui/userint.h"
#include "platform/util/threadpool.h"
#include "platform/util/utility.h"
#include "protocol/qvmr.h"

// Between windows the line is let settle, at most for one window: until a
// frame still arriving has ended (its rest waited for at most
// ScanArrivingWait) and no byte has come for two byte times. A byte takes
// 1.04 ms at 9600 baud, a 7-byte frame 7.3 ms.
constexpr double ScanSettleLimit = ScanAnswerWindow;
constexpr double ScanArrivingWait = 2 * ScanAnswerPoll;
constexpr double ScanQuietTime = 0.002;

// ---- Shared state, one short section each -----------------------------------

static int ScanEndAddress(void)
{
    int end = GetPointerTostrCOMInfo()->endAddress;
    ReleasePointerTostrCOMInfo();
    if (end > ScanMaxBusAddress)
        end = ScanMaxBusAddress;
    return end < 0 ? 0 : end;
}

static void AddScanDone(int count)
{
    GetPointerTostrCOMInfo()->scanDone += count;
    ReleasePointerTostrCOMInfo();
}

static int WorkerJobRunning(void)
{
    int job = GetPointerTostrToConnectInfo()->jobRunning;
    ReleasePointerTostrToConnectInfo();
    return job;
}

// Takes the token when it is offered; false when it is not.
static bool TryTakeToken(void)
{
    int *token = GetPointerToenThreadToDo();
    bool taken = *token == 1;
    if (taken)
        *token = 0;
    ReleasePointerToenThreadToDo();
    return taken;
}

static void PollPause(double seconds)
{
    SyncWait(Timer(), seconds);
    ProcessSystemEvents();
    ProcessDrawEvents();
}

// Waits for the worker's token before an address. Returns -1 on the end
// request, else 0 (token taken, no worker, or the wait gave up). A wait that
// gives up clears *waitForToken: the worker is stuck (in a pop-up) and the
// rest of the pass probes without it. The port lock still guards the link's
// port.
static int WaitForToken(bool *waitForToken)
{
    double start = Timer();
    for (;;) {
        // a pass that meets the machine going to sleep ends as at the end
        if (EndRequested() || MachineAsleep())
            return -1;
        if (!*waitForToken || !SerialWorkerExists() || TryTakeToken())
            return 0;
        if (Timer() - start >= ScanTokenWaitLimit) {
            *waitForToken = false;
            return 0;
        }
        PollPause(0.01);
    }
}

// On the link's port: no probe while the worker connects or confirms (its
// probe goes out without the port lock).
static void WaitWhileWorkerConnects(void)
{
    double start = Timer();
    for (;;) {
        int job = WorkerJobRunning();
        if ((job != JobConnect && job != JobConfirmConnect) || !SerialWorkerExists() ||
            EndRequested() || Timer() - start >= ScanTokenWaitLimit)
            return;
        PollPause(0.01);
    }
}

// ---- Device list ------------------------------------------------------------

// Removes the "NO DEVICE" lines of the list in place; returns its new length.
static size_t DropNoDeviceLines(char *list, size_t used)
{
    size_t kept = 0;
    for (size_t start = 0; start < used;) {
        const char *lineEnd = std::strstr(list + start, "\r\n");
        size_t end = lineEnd ? static_cast<size_t>(lineEnd - list) + 2 : used;
        std::string line(list + start, end - start);
        if (line.find("DEVICE:NO DEVICE") == std::string::npos) {
            std::memmove(list + kept, list + start, end - start);
            kept += end - start;
        }
        start = end;
    }
    list[kept] = '\0';
    return kept;
}

// Appends one line; a line that does not fit is logged and dropped, so the
// list never runs past its size. A found device's line takes the room of
// "NO DEVICE" lines first.
static void AppendDeviceLine(const char *line, bool device)
{
    size_t lineLength = std::strlen(line);
    char *list = GetPointerTopSzComDevList();
    const void *end = std::memchr(list, '\0', ComDevListSize);
    size_t used = end ? static_cast<size_t>(static_cast<const char *>(end) - list) : ComDevListSize - 1;
    bool fits = used + lineLength <= ComDevListSize - 1;
    if (!fits && device) {
        used = DropNoDeviceLines(list, used);
        fits = used + lineLength <= ComDevListSize - 1;
    }
    if (fits) {
        std::memcpy(list + used, line, lineLength);
        list[used + lineLength] = '\0';
    }
    ReleasePointerTopSzComDevList();
    if (!fits) {
        std::string text = "FUNCT: 'ScanPortsSearchDevices' device list full, line dropped: ";
        text.append(line, lineLength >= 2 ? lineLength - 2 : lineLength);
        text += "\n";
        WriteComLog(text.c_str(), 0);
    }
}

// ---- Frames -----------------------------------------------------------------

int SetHeader(int kind, unsigned char *frame)
{
    if (kind == 0)
        frame[0] |= 0x81;
    else if (kind == 1)
        frame[0] = static_cast<unsigned char>((frame[0] | 0x80) & ~0x01);
    else
        return -1;
    return 0;
}

int SetRecord(int busAddress, int number, int value, unsigned char *frame)
{
    static const unsigned char flags[4] = {0x40, 0x20, 0x10, 0x08};
    int first = 1;
    if (busAddress != ScanNoBusAddress) {
        frame[1] = static_cast<unsigned char>(busAddress & 0xFF);
        first = 2;
    }
    unsigned word = static_cast<unsigned>(value) & 0xFFFF;
    unsigned char bytes[4] = {
        static_cast<unsigned char>((number >> 8) & 0xFF),
        static_cast<unsigned char>(number & 0xFF),
        static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word & 0xFF),
    };
    for (int i = 0; i < 4; i++) {
        if (bytes[i] > 0x7F) {
            bytes[i] ^= 0xFF;
            frame[0] |= flags[i];
        }
        frame[first + i] = bytes[i];
    }
    return 0;
}

int SetChecksum(unsigned char *frame, int flag, int busAddress)
{
    bool bus = busAddress != ScanNoBusAddress;
    int covered = bus ? ScanFrameBus - 1 : ScanFrameSingle - 1;
    unsigned sum = bus ? 0x6F : 0;
    for (int i = 0; i < covered; i++)
        sum += frame[i];
    unsigned char checksum = static_cast<unsigned char>(sum & 0x7F);
    if (flag == 1)
        return frame[covered] == checksum ? 0 : -1;
    frame[covered] = checksum;
    return 0;
}

int ReadRecord(int busAddress, int *number, int *value, const unsigned char *frame, int sign)
{
    static const unsigned char flags[4] = {0x40, 0x20, 0x10, 0x08};
    int first = 1;
    if (busAddress != ScanNoBusAddress) {
        if (frame[1] != static_cast<unsigned char>(busAddress & 0xFF))
            return -1;
        first = 2;
    }
    unsigned char bytes[4];
    for (int i = 0; i < 4; i++)
        bytes[i] = (frame[0] & flags[i]) ? frame[first + i] ^ 0xFF : frame[first + i];
    *number = bytes[0] * 256 + bytes[1];
    int data = bytes[2] * 256 + bytes[3];
    if (sign == 1 && (data & 0x8000))
        data -= 0x10000;
    *value = data;
    return 0;
}

int CheckHeader(int kind, unsigned char header)
{
    if (kind == 1 && (header & 0x01) == 0)
        return -1;
    if ((header & 0x80) == 0)
        return -1;
    int error = (header & 0x06) >> 1;
    if (error == 1 || error == 2)
        return -1;
    return 0;
}

// An answer counts only when it is a whole, correct frame for the parameter
// asked, not the request coming back from an echoing adapter, and (for the
// device number) not 0. A single device's frame width is decided as the
// link decides it: a complement flag in the answer to parameter 1 means
// 16-bit frames, else the 14-bit join (so that menu and link agree on the
// device number); bus frames are always 16-bit.
static bool AnswerAccepted(ComScanItem *item, const unsigned char *request, int *value)
{
    int busAddress = item->frameLength == ScanFrameSingle ? ScanNoBusAddress : item->probeAddress;
    const unsigned char *reply = item->replyBuffer;
    if (std::memcmp(reply, request, static_cast<size_t>(item->frameLength)) == 0)
        return false;
    unsigned char copy[ScanFrameBus];
    std::memcpy(copy, reply, sizeof copy);
    if (SetChecksum(copy, 1, busAddress) != 0 || check_frame_bytes(copy, item->frameLength) != 0 ||
        CheckHeader(1, copy[0]) != 0)
        return false;
    if (busAddress == ScanNoBusAddress && item->probeParameter == 1)
        item->protocol16Bit = AnswerShowsSixteenBit(copy[0]);
    int number = 0;
    if (busAddress == ScanNoBusAddress && !item->protocol16Bit) {
        read_adresse_data(&number, copy[1], copy[2], 0);
        read_adresse_data(value, copy[3], copy[4], 0);
    } else if (ReadRecord(busAddress, &number, value, copy, 0) != 0) {
        return false;
    }
    if (number != item->probeParameter)
        return false;
    return item->probeParameter != 1 || *value > 0;
}

// ---- Request and answer -----------------------------------------------------

static bool EchoSuppressionOn(void)
{
    int echo = GetPointerTostrToConnectInfo()->echoActive;
    ReleasePointerTostrToConnectInfo();
    return echo != 0;
}

// A whole, correct answer to an earlier request: another bus address or
// another parameter number than the one asked now.
static bool IsLateAnswer(const ComScanItem *item, const unsigned char *frame)
{
    const bool bus = item->frameLength == ScanFrameBus;
    const int busAddress = bus ? item->probeAddress : ScanNoBusAddress;
    unsigned char copy[ScanFrameBus] = {};
    std::memcpy(copy, frame, static_cast<size_t>(item->frameLength));
    // A spoiled frame is no one's answer: it is refused, not passed over.
    if ((copy[0] & 0x80) == 0 || SetChecksum(copy, 1, busAddress) != 0 ||
        check_frame_bytes(copy, item->frameLength) != 0)
        return false;
    if (bus && copy[1] != static_cast<unsigned char>(busAddress))
        return true;
    int number = 0, value = 0;
    ReadRecord(busAddress, &number, &value, copy, 0);
    return number != item->probeParameter;
}

// The address (1 off the bus) of an answer to one of this pass's probes:
// a whole, correct read answer for parameter 1 or 2 (in *number) from an
// address asked already. 0 when frame is none.
static int ProbeAnswerAddress(const ComScanItem *item, const unsigned char *frame, int *number)
{
    const bool bus = item->frameLength == ScanFrameBus;
    const int address = bus ? frame[1] : 1;
    if (address < 1 || address > item->highestAsked)
        return 0;
    const int busAddress = bus ? address : ScanNoBusAddress;
    unsigned char copy[ScanFrameBus] = {};
    std::memcpy(copy, frame, static_cast<size_t>(item->frameLength));
    if (SetChecksum(copy, 1, busAddress) != 0 || check_frame_bytes(copy, item->frameLength) != 0 ||
        CheckHeader(1, copy[0]) != 0)
        return 0;
    int value = 0;
    ReadRecord(busAddress, number, &value, copy, 0);
    return *number == 1 || *number == 2 ? address : 0;
}

// A late answer to one of this pass's probes, passed over: unless it
// answers the very request asked now, it took part of this window; and
// its address answered after its own window had ended, unless it is
// notLate, the address being asked in the window (0 outside windows).
static void NoteLateAnswer(ComScanItem *item, const unsigned char *frame, int notLate)
{
    int number = 0;
    const int address = ProbeAnswerAddress(item, frame, &number);
    if (address == 0)
        return;
    if (address != item->probeAddress || number != item->probeParameter)
        item->otherAnswerSeen = 1;
    if (address != notLate)
        item->answeredLate[address] = 1;
}

// Reads from the port, keeping count of the bytes still missing from the
// last frame begun: a header byte (the only one with bit 7 set) begins a
// frame.
static int ReadBytes(ComScanItem *item, char *bytes, int count)
{
    const int got = ComRd(item->comNumber, bytes, count);
    for (int i = 0; i < got; i++) {
        if ((static_cast<unsigned char>(bytes[i]) & 0x80) != 0)
            item->missingBytes = item->frameLength - 1;
        else if (item->missingBytes > 0)
            item->missingBytes--;
    }
    return got;
}

// Empties the input queue between windows. A frame still arriving, and
// frames that follow it back to back, are let finish first (the line is
// settled once quiet for two byte times), so that no rest of theirs runs
// into the next window and spoils the frames there; the late answers in
// what was read are noted (see NoteLateAnswer for notLate).
static void SettleLine(ComScanItem *item, int notLate)
{
    const int length = item->frameLength;
    char bytes[512];
    int got = 0;
    const double start = Timer();
    for (;;) {
        const int queued = std::min(GetInQLen(item->comNumber), static_cast<int>(sizeof bytes) - got);
        if (queued > 0)
            got += std::max(ReadBytes(item, bytes + got, queued), 0);
        const double left = ScanSettleLimit - (Timer() - start);
        if (got == 0 || left <= 0 || got == static_cast<int>(sizeof bytes))
            break;
        const int wanted = item->missingBytes > 0 ? item->missingBytes : 1;
        const double wait = std::min(left, item->missingBytes > 0 ? ScanArrivingWait : ScanQuietTime);
        if (ComWaitInQ(item->comNumber, wanted, wait) <= 0)
            break;
    }
    for (int at = 0; at + length <= got; at++) {
        const unsigned char *frame = reinterpret_cast<const unsigned char *>(bytes + at);
        int number = 0;
        if ((frame[0] & 0x80) != 0 && ProbeAnswerAddress(item, frame, &number) != 0) {
            NoteLateAnswer(item, frame, notLate);
            at += length - 1;
        }
    }
    item->missingBytes = 0;
    item->carried = 0;
    item->skipRest = 0;
    FlushInQ(item->comNumber);
}

// Whether exactly the same frame again is all that is queued behind frame
// (on a paced line it may still be arriving); takes it off the queue when
// it is.
static bool RepeatedBehind(ComScanItem *item, const unsigned char *frame)
{
    const int length = item->frameLength;
    ComWaitInQ(item->comNumber, length, ScanArrivingWait);
    if (GetInQLen(item->comNumber) != length)
        return false;
    unsigned char again[ScanFrameBus] = {};
    if (ReadBytes(item, reinterpret_cast<char *>(again), length) != length)
        return false;
    return std::memcmp(again, frame, static_cast<size_t>(length)) == 0;
}

// In a window asked again, the rest of the earlier ask's answer that the
// flush cut off may come first: bytes without the header bit ahead of the
// first frame are skipped, at most a frame's length less one. A header
// byte read on the way is kept for the frame it begins.
static void SkipCutOffRest(ComScanItem *item)
{
    while (item->skipRest > 0 && GetInQLen(item->comNumber) > 0) {
        char c = 0;
        if (ReadBytes(item, &c, 1) != 1)
            return;
        if ((static_cast<unsigned char>(c) & 0x80) != 0) {
            item->carry = static_cast<unsigned char>(c);
            item->carried = 1;
            item->skipRest = 0;
            return;
        }
        item->skipRest--;
    }
}

// Judges what is queued after a request, taking whole frames off the queue
// one at a time: 1 the answer (copied into replyBuffer), 0 wait on, -1 no
// answer will count. A late answer to an earlier request is dropped and the
// wait goes on, so that one slow answer does not cost the next address as
// well; an answer with more bytes behind it counts as none, unless the
// request is asked again and they are the same answer again (the first
// ask's answer came late, behind its window). The request coming back is an echoing adapter's: on the bus pass
// with echo suppression on the answer must follow it, as the RS-485 link
// takes it; elsewhere the link would never take what answers behind an
// echo, so the address gives no answer and the echo is noted for the user.
static int TakeQueuedAnswer(ComScanItem *item, const unsigned char *request, bool suppressed,
                            bool *echoTaken)
{
    const int length = item->frameLength;
    SkipCutOffRest(item);
    for (int queued = GetInQLen(item->comNumber) + item->carried; queued >= length;
         queued = GetInQLen(item->comNumber)) {
        unsigned char frame[ScanFrameBus] = {};
        const int have = item->carried;
        frame[0] = item->carry;
        item->carried = 0;
        if (ReadBytes(item, reinterpret_cast<char *>(frame + have), length - have) != length - have)
            return -1;
        // More than the answer behind it: two answers, or noise, as the
        // link's reply handler would refuse them.
        const bool more = queued > length;
        if (std::memcmp(frame, request, static_cast<size_t>(length)) == 0) {
            if (!suppressed) {
                item->echoSeen = 1;
                return -1;
            }
            *echoTaken = true;
            continue;
        }
        if (IsLateAnswer(item, frame)) {
            NoteLateAnswer(item, frame, item->probeAddress);
            continue;
        }
        if (more && !(item->askedAgain && RepeatedBehind(item, frame)))
            return -1;
        if (suppressed && !*echoTaken)
            return -1; // the link would never take it
        std::memcpy(item->replyBuffer, frame, static_cast<size_t>(length));
        return 1;
    }
    return 0;
}

int ReadParameter(ComScanItem *item, unsigned char *request)
{
    int length = item->frameLength;
    int busAddress = length == ScanFrameSingle ? ScanNoBusAddress : item->probeAddress;
    std::memset(request, 0, static_cast<size_t>(length));
    SetHeader(0, request);
    SetRecord(busAddress, item->probeParameter, 0, request);
    SetChecksum(request, 0, busAddress);
    item->replyComplete = 0;
    item->otherAnswerSeen = 0;
    item->answerArriving = 0;
    // Echo suppression is the bus's: a single device answers alone.
    const bool suppressed = length == ScanFrameBus && EchoSuppressionOn();

    if (item->isLinkPort) {
        WaitWhileWorkerConnects();
        LockPort();
    }
    // What came after the last window is no answer to this request, but a
    // late answer in it names an address to ask again.
    SettleLine(item, 0);
    item->skipRest = item->askedAgain ? length - 1 : 0;
    ComWrt(item->comNumber, reinterpret_cast<const char *>(request), length);
    // The polls keep a grid from the request, so that waking late does not
    // add up: the window ends ScanAnswerWindow after the send. Inside a poll
    // the port is waited on, so an answer is taken when its last byte
    // arrives.
    const double sentAt = Timer();
    bool echoTaken = false;
    bool decided = false;
    for (item->pollCount = 0; item->pollCount < ScanAnswerPolls; item->pollCount++) {
        ProcessSystemEvents();
        ProcessDrawEvents();
        const double pollEnd = sentAt + ScanAnswerPoll * (item->pollCount + 1);
        int taken = 0;
        for (;;) {
            const double left = pollEnd - Timer();
            const int wanted = length - item->carried;
            if (ComWaitInQ(item->comNumber, wanted, left > 0 ? left : 0) < wanted)
                break;
            taken = TakeQueuedAnswer(item, request, suppressed, &echoTaken);
            if (taken != 0 || left <= 0)
                break;
        }
        if (taken != 0) {
            item->replyComplete = taken == 1;
            decided = true;
            break;
        }
        // A line that hung up does not shorten the window.
        SyncWait(sentAt, ScanAnswerPoll * (item->pollCount + 1));
    }
    // An answer still arriving as the window ends is no answer, but the
    // request is asked again for it. What was queued behind a decided
    // answer belongs to that decision.
    if (!decided && (GetInQLen(item->comNumber) > 0 || item->carried))
        item->answerArriving = 1;
    SettleLine(item, decided ? item->probeAddress : 0);
    if (item->isLinkPort)
        UnlockPort();
    return item->replyComplete ? 0 : -1;
}

// ---- One pass ---------------------------------------------------------------

static void LogProbe(const ComScanItem *item, bool bus)
{
    char text[160];
    char address[16];
    if (bus)
        std::snprintf(address, sizeof address, "%d", item->probeAddress);
    else
        std::snprintf(address, sizeof address, " NO ADRESS ");
    std::snprintf(text, sizeof text,
                  "CtrlConnectivityFunct LINE: %d: THREAD ID: %d PORT: %s Device Adr: %s Para Nr: %d\n",
                  bus ? 467 : 477, CurrentThreadId(), item->comName, address,
                  item->probeParameter);
    WriteComLog(text, 0);
}

static void ReportDevice(const ComScanItem *item, bool bus, int deviceNumber, int softwareId)
{
    char line[96];
    if (bus)
        std::snprintf(line, sizeof line, "COM%d|ADR:[%d]|DEVICE:[%d]|FW:[%d]|", item->comNumber,
                      item->probeAddress, deviceNumber, softwareId);
    else
        std::snprintf(line, sizeof line, "COM%d|ADR:NO_BUS|DEVICE:[%d]|FW:[%d]|", item->comNumber,
                      deviceNumber, softwareId);
    std::string text = std::string("CONNECT: ") + line + "\n";
    WriteComLog(text.c_str(), 0);
    AppendDeviceLine((std::string(line) + "\r\n").c_str(), true);
}

static void ReportNoDevice(const ComScanItem *item, bool bus, int lastAddress)
{
    char line[96];
    if (bus)
        std::snprintf(line, sizeof line, "COM%d|ADR:1-%d|DEVICE:NO DEVICE|\r\n", item->comNumber,
                      lastAddress);
    else
        std::snprintf(line, sizeof line, "COM%d|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n",
                      item->comNumber);
    AppendDeviceLine(line, false);
}

// Asks for probeParameter, and once more when the window ended without
// its own answer while another request's answer took part of it or an
// answer was still arriving: on a shared line a late answer holds back the
// answers behind it.
static int AskWithRepeat(ComScanItem *item, unsigned char *request)
{
    item->askedAgain = 0;
    if (ReadParameter(item, request) == 0)
        return 0;
    if ((!item->otherAnswerSeen && !item->answerArriving) || EndRequested())
        return -1;
    item->askedAgain = 1;
    return ReadParameter(item, request);
}

// Probes one address (1 for the single device): its device number, then
// its software id. 1 when the device was listed, 0 when not, -1 on the end
// request during the wait for the token.
static int ProbeAddress(ComScanItem *item, bool bus, int address, bool *waitForToken,
                        unsigned char *request)
{
    item->probeAddress = address;
    item->probeParameter = 1;
    item->askedAgain = 0;
    item->highestAsked = std::max(item->highestAsked, address);
    LogProbe(item, bus);
    if (WaitForToken(waitForToken) != 0)
        return -1;

    int deviceNumber = 0;
    if (AskWithRepeat(item, request) != 0 || !AnswerAccepted(item, request, &deviceNumber))
        return 0;
    // A software id that does not come in time is asked once more; when it
    // stays away the address is passed by and the pass goes on, so that the
    // devices behind it are still found.
    item->probeParameter = 2;
    bool answered = false;
    for (int ask = 0; ask < ScanSoftwareIdAsks && !answered && !EndRequested(); ask++) {
        item->askedAgain = ask > 0;
        answered = ReadParameter(item, request) == 0;
    }
    int softwareId = 0;
    if (!answered || !AnswerAccepted(item, request, &softwareId))
        return 0;
    ReportDevice(item, bus, deviceNumber, softwareId);
    return 1;
}

int ScanPortsSearchDevices(ComScanItem *item)
{
    if (item->frameLength != ScanFrameSingle && item->frameLength != ScanFrameBus)
        return -1;
    bool bus = item->frameLength == ScanFrameBus;

    // The worker may be in the middle of an exchange on its port.
    if (item->isLinkPort)
        LockPort();
    FlushInQ(item->comNumber);
    FlushOutQ(item->comNumber);
    if (item->isLinkPort)
        UnlockPort();
    item->missingBytes = 0;

    int last = bus ? ScanEndAddress() : 1;
    int found = 0;
    bool waitForToken = true;
    bool ended = false;
    unsigned char request[ScanFrameBus] = {};
    // Per address of this pass: listed, and how often asked again for a
    // late answer.
    bool listed[ScanMaxBusAddress + 1] = {};
    int lateAsks[ScanMaxBusAddress + 1] = {};
    item->highestAsked = 0;
    std::memset(item->answeredLate, 0, sizeof item->answeredLate);

    // An address whose answer came after its window is asked again before
    // the pass goes on, each time such an answer is seen, up to
    // ScanLateAsks times; it is listed when the answer to a repeat comes.
    auto askLateAddresses = [&]() {
        for (bool again = true; again && !ended && !EndRequested();) {
            again = false;
            for (int address = 1; address <= item->highestAsked && !ended; address++) {
                if (!item->answeredLate[address] || listed[address] || lateAsks[address] >= ScanLateAsks)
                    continue;
                item->answeredLate[address] = 0;
                lateAsks[address]++;
                again = true;
                const int got = ProbeAddress(item, bus, address, &waitForToken, request);
                ended = got < 0;
                listed[address] = got > 0;
                found += got > 0;
            }
        }
    };

    for (int address = 1; address <= last; address++) {
        const int got = ProbeAddress(item, bus, address, &waitForToken, request);
        if (got < 0)
            break;
        listed[address] = got > 0;
        found += got;

        AddScanDone(1);
        if (EndRequested())
            break;
        askLateAddresses();
        if (ended)
            break;
        ProcessSystemEvents();
        ProcessDrawEvents();
    }
    // Answers that came after the pass's last window.
    if (!ended && !EndRequested()) {
        if (item->isLinkPort)
            LockPort();
        SettleLine(item, 0);
        if (item->isLinkPort)
            UnlockPort();
        askLateAddresses();
    }
    if (found == 0)
        ReportNoDevice(item, bus, last);
    return found;
}

// ---- Port thread and scan ---------------------------------------------------

// An adapter that echoes while echo suppression is off: its bus devices
// cannot be linked, and the user is told what to switch on.
static void NoteEcho(const ComScanItem *item)
{
    std::string text;
    if (item->echoSeen && !EchoSuppressionOn())
        text = std::string(item->comName) +
               " echoes every request: switch \"Echo\" on (Options, RS485) to reach its devices";
    SetPortNotice(item->comNumber, PortNoticeEcho, text);
}

int ComPortCheckThread(void *functionData)
{
    ComScanItem *item = static_cast<ComScanItem *>(functionData);
    bool opened = false;
    if (!item->isLinkPort)
        opened = OpenComConfig(item->comNumber, "", 9600, 0, 8, 1, 512, 512) == 0;
    if (!item->isLinkPort)
        LogPortBlocker(item->comNumber);
    if (item->isLinkPort || opened) {
        item->frameLength = ScanFrameSingle;
        if (ScanPortsSearchDevices(item) > 0) {
            AddScanDone(ScanEndAddress());
        } else {
            ProcessDrawEvents();
            ProcessSystemEvents();
            item->frameLength = ScanFrameBus;
            ScanPortsSearchDevices(item);
        }
        if (opened)
            CloseCom(item->comNumber);
        NoteEcho(item);
    }
    item->threadState.store(ScanThreadFinished);
    return 0;
}

// The include list's entries that name a port. A ticked Bluetooth port
// stands there under its coloured label ("\033fg3399CCCOM5 (BT)"): the port
// name is taken from inside it.
static std::vector<std::string> IncludedPorts(const std::string &list)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t com = entry.find("COM");
        if (com != std::string::npos) {
            size_t stop = com + 3;
            while (stop < entry.size() && entry[stop] >= '0' && entry[stop] <= '9')
                stop++;
            names.push_back(entry.substr(com, stop - com).substr(0, ScanComNameSize - 1));
        }
        start = end + 1;
    }
    return names;
}

static void ScanFinished(void)
{
    WriteComLog("COM-PortThreads are stoped\n", 0);
    GetPointerTostrCOMInfo()->scanRunning = 0;
    ReleasePointerTostrCOMInfo();
}

int CtrlConnectivity(int /*unused*/)
{
    std::string usedPortText;
    std::string includeList;
    ComInfo *info = GetPointerTostrCOMInfo();
    if (info->pUsedPortText)
        usedPortText = info->pUsedPortText;
    if (info->pInclComPorts)
        includeList = info->pInclComPorts;
    ReleasePointerTostrCOMInfo();

    std::vector<std::string> names = IncludedPorts(includeList);
    if (names.empty()) {
        ScanFinished();
        return 0;
    }

    ComScanList list;
    list.count = static_cast<int>(names.size());
    std::unique_ptr<ComScanItem[]> items(new ComScanItem[names.size()]());
    list.items = items.get();

    int endAddress = ScanEndAddress();
    info = GetPointerTostrCOMInfo();
    info->scanTotal = list.count * (endAddress + 1);
    info->scanDone = 0;
    bool end = info->endRequest != 0;
    if (!end)
        info->scanRunning = 1;
    ReleasePointerTostrCOMInfo();

    if (!end) {
        WriteComLog("COM-PortThreads are runing\n", 0);
        CmtThreadPoolHandle pool = 0;
        bool havePool = CmtNewThreadPool(list.count, &pool) == 0;
        for (int i = 0; i < list.count; i++) {
            ComScanItem &item = list.items[i];
            std::snprintf(item.comName, sizeof item.comName, "%s", names[static_cast<size_t>(i)].c_str());
            item.isLinkPort = usedPortText == item.comName;
            item.comNumber = std::atoi(item.comName + 3);
            item.threadState.store(ScanThreadRunning);
            if (!havePool ||
                CmtScheduleThreadPoolFunction(pool, ComPortCheckThread, &item,
                                              &item.threadFunctionId) != 0)
                item.threadState.store(ScanThreadCollected);
        }

        for (;;) {
            ProcessSystemEvents();
            int collected = 0;
            for (int i = 0; i < list.count; i++) {
                ComScanItem &item = list.items[i];
                if (item.threadState.load() == ScanThreadFinished) {
                    CmtWaitForThreadPoolFunctionCompletion(pool, item.threadFunctionId,
                                                           OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
                    CmtReleaseThreadPoolFunctionID(pool, item.threadFunctionId);
                    item.threadState.store(ScanThreadCollected);
                }
                if (item.threadState.load() == ScanThreadCollected)
                    collected++;
            }
            if (collected == list.count)
                break;
            SyncWait(Timer(), 0.01);
        }
        if (havePool)
            CmtDiscardThreadPool(pool);
    }

    items.reset();
    ScanFinished();
    return 0;
}

int ComPortSearchThreadNV(int /*unused*/)
{
    return 0;
}
