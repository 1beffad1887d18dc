#pragma once
// The device scan: on every port of the include list it asks for a single
// device (address 255, 6-byte frames) and, when none answers, for every bus
// address from 1 to the end address (7-byte frames). Each finding, and each
// empty pass, becomes one line of the device list pSzComDevList:
//
//   COM3|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|       single device
//   COM3|ADR:[5]|DEVICE:[1234]|FW:[56]|          bus device at address 5
//   COM3|ADR:NO_BUS|DEVICE:NO DEVICE|            nothing on the single pass
//   COM3|ADR:1-127|DEVICE:NO DEVICE|             nothing on the bus pass
//
// each line ended by CR LF. The port that the link worker holds is shared:
// the scan neither opens nor closes it, probes it under wMutexActivCom, and
// every port thread waits for the worker's token enThreadToDo before each
// address while a serial worker exists.
#include <atomic>

// Bus address that stands for "single device, no bus".
constexpr int ScanNoBusAddress = 255;
// Highest bus address the bus pass tries, whatever the end address says.
constexpr int ScanMaxBusAddress = 127;
// Frame lengths of the two passes.
constexpr int ScanFrameSingle = 6;
constexpr int ScanFrameBus = 7;
// An answer is waited for in polls of 5 ms on a grid from the request, so
// the window ends 50 ms after the send however late the polls wake.
constexpr int ScanAnswerPolls = 10;
constexpr double ScanAnswerPoll = 0.005;
constexpr double ScanAnswerWindow = ScanAnswerPolls * ScanAnswerPoll;
// Requests for the software id of an address whose device number came.
constexpr int ScanSoftwareIdAsks = 2;
// Times in a pass an address is asked again because an answer of it came
// after its window: once for each such answer, at most this often.
constexpr int ScanLateAsks = 3;
// Longest wait for the worker's token (or for its connection attempt) before
// a port thread probes without it: a worker held in a pop-up offers none.
constexpr double ScanTokenWaitLimit = 2.0;
// Size of comName: at most 11 characters.
constexpr int ScanComNameSize = 12;

// threadState values.
constexpr int ScanThreadRunning = 0;
constexpr int ScanThreadFinished = 1;
constexpr int ScanThreadCollected = 2;

// One included port, owned by CtrlConnectivity for the length of a scan.
struct ComScanItem {
    char comName[ScanComNameSize]; // "COM" + number
    int comNumber;
    int isLinkPort;                 // 1 = the port the link worker holds
    int threadFunctionId;           // pool id of the port thread
    unsigned char replyBuffer[ScanFrameBus]; // the last answer
    int frameLength;                // ScanFrameSingle or ScanFrameBus
    int replyComplete;              // 1 = a whole answer is waiting
    int probeAddress;               // current bus address, 1-based
    int probeParameter;             // 1 device number, 2 software id
    int pollCount;                  // polls of the current request
    int protocol16Bit;              // single device: width its answer to parameter 1 showed
    int echoSeen;                   // a request came back (an echoing adapter)
    int askedAgain;                 // the request is the last one asked once more
    // What the last window showed besides its own answer: another
    // request's answer on the line, or bytes still arriving at its end.
    int otherAnswerSeen;
    int answerArriving;
    int highestAsked;               // highest address asked in this pass
    int missingBytes;               // bytes still to come of the last frame begun
    int skipRest;                   // bytes of a cut-off answer still skippable
    unsigned char carry;            // a header byte read ahead of its frame
    int carried;                    // 1 while carry holds one
    // Addresses whose answer came after their window had ended (seen in a
    // later window, or between windows): each is asked again (ScanLateAsks).
    unsigned char answeredLate[ScanMaxBusAddress + 1];
    std::atomic<int> threadState;   // ScanThread*, written by the port thread
};

struct ComScanList {
    ComScanItem *items;
    int count;
};

// Runs one scan over the include list of strCOMInfo and returns when every
// port thread has finished; called by the search thread. Returns 0.
int CtrlConnectivity(int unused);

// Pool function of one port; functionData is its ComScanItem. Returns 0.
int ComPortCheckThread(void *functionData);

// One pass over the item's port with its frameLength: the number of devices
// found (0 when none: a "NO DEVICE" line was written), -1 for another
// frame length.
int ScanPortsSearchDevices(ComScanItem *item);

// Sends the read request for probeParameter at probeAddress (built into
// request, 6 or 7 bytes) and polls for the answer: 0 when an answer frame
// arrived (it is in replyBuffer), -1 when none did. Late answers to earlier
// requests are passed over and noted (otherAnswerSeen, answeredLate), as
// is an answer still arriving when the window ends (answerArriving); an
// echo of the request counts only on the bus pass with echo suppression
// on, where the answer must follow it.
int ReadParameter(ComScanItem *item, unsigned char *request);

// ORs bit 7 and, for kind 0 (read), bit 0 into frame[0]; kind 1 (write)
// clears bit 0. 0, or -1 for another kind.
int SetHeader(int kind, unsigned char *frame);

// Writes the body: single device (busAddress 255) bytes 1..4 = number and
// value; bus byte 1 = the bus address, bytes 2..5 = number and value. Bytes
// above 0x7F go complemented and are flagged 0x40, 0x20, 0x10, 0x08 in the
// header. Returns 0.
int SetRecord(int busAddress, int number, int value, unsigned char *frame);

// Checksum of a single-device frame (bytes 0..4) or a bus frame (bytes
// 0..5 plus 0x6F), 7 bits, in the byte after them. flag 1 compares instead
// of writing: -1 when the frame's checksum is wrong. Returns 0.
int SetChecksum(unsigned char *frame, int flag, int busAddress);

// Reads number and value back (the frame stays as it is); sign 1 makes a
// value with bit 15 set negative. 0, or -1 when a bus frame carries another
// bus address than busAddress.
int ReadRecord(int busAddress, int *number, int *value, const unsigned char *frame, int sign);

// Checks an answer header; kind 1 = answer to a read (bit 0 must be set).
// -1 without the start bit or with a device error (bad checksum or unknown
// number, in bits 2..1: bit 3 is the data-low complement flag); else 0.
int CheckHeader(int kind, unsigned char header);

// Thread-function stub that nothing uses. Returns 0.
int ComPortSearchThreadNV(int unused);
