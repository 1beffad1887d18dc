#pragma once
#include <cstddef>
// The connection record shared by the user interface, the sequencer and the
// link worker, the parameter value in transfer, the job codes and the
// link-state display.
//
// The record lives in the thread-safe variable strToConnectInfo
// (connection/threadsafe_vars.h); every access goes through
// GetPointerTostrToConnectInfo / ReleasePointerTostrToConnectInfo.
#include <cstdint>

// List flags of a ParaListEntry.
constexpr uint32_t LF_TWO_WORD = 0x01;    // travels as two words: N (high), N + 1 (low)
constexpr uint32_t LF_PARAFILE = 0x02;    // belongs to the parameter file
constexpr uint32_t LF_MODIFIED = 0x04;    // changed by the user, not yet confirmed
constexpr uint32_t LF_UNAVAILABLE = 0x08; // unknown to the device, or never read
constexpr uint32_t LF_SKIP_READ = 0x10;   // read jobs leave it out

// A parameter value in transfer.
struct ParaListEntry {
    int32_t paraNumber;  // parameter number = device address
    int32_t digitValue;  // raw value; two words: high << 14 | low (14-bit), high << 16 | low (16-bit)
    uint32_t listFlags;  // LF_ bits
};

// Job codes of jobRequest and jobRunning.
constexpr int JobNone = -1;
constexpr int JobConnect = 0;
constexpr int JobConfirmConnect = 1;
constexpr int JobReadList = 2;
constexpr int JobWriteKnown = 3; // every entry not flagged LF_UNAVAILABLE
constexpr int JobWriteAll = 4;

// Connection types.
constexpr int ConnRs232 = 0;
constexpr int ConnRs485 = 1;
constexpr int ConnEthernet = 2;

struct ConnectInfo {
    int32_t comPort;
    int32_t replyPending;
    int32_t linkUp;
    int32_t replyNumber;
    int32_t replyValue;
    int32_t dumpReady;
    int32_t listCount;
    int32_t jobRunning;
    int32_t timerStep;
    int32_t errorCount;
    int32_t jobRequest;
    int32_t singleIndex;
    int32_t treeFillMode;
    int32_t singleWritePending;
    int32_t timerBusy;
    int32_t offlineMode;
    int32_t progressPercent;
    int32_t fileHasService;
    int32_t fileHasOnline;
    int32_t fileHasFault;
    int32_t downloadPending;
    int32_t connectWanted;
    int32_t reportConnectFailure;
    int32_t valuesFromFile;
    int32_t toolTipsOn;
    int32_t abortRequest;
    int32_t writeInterrupted;
    int32_t protocol16Bit;
    int32_t replyError2;
    int32_t connectionType;
    int32_t busAddress;
    int32_t echoActive;
    int32_t lastRs232Port;
    int32_t lastRs485Port;
    int32_t busAddressLimit;
    int32_t nextPort;
    int32_t nextBusAddress;   // 255 = single device, no bus
    char *pDumpText;          // owned by the parameter-file writer
    char *pOzcName;           // 20 bytes, allocated by start-up; kept by the reset
    char *pSpareBuffer;       // 1024 bytes, allocated by start-up; kept by the reset
    uint32_t ipAddress;       // a << 24 | b << 16 | c << 8 | d; kept by the reset
    uint16_t udpPort;         // kept by the reset
    int32_t udpSocket;        // -1 = none
    ParaListEntry *pList;     // list in transfer, not owned
    int32_t cyclicList;
    int32_t listKind;
    int32_t copyShown;
    int32_t pauseRequest;
};

// What a worker reports at the end of a job; StepAfterJob turns it into the
// sequencer step and the next job request.
enum JobOutcome {
    OutcomeListCompleted,    // list job 2, 3 or 4 done
    OutcomeListFailed,       // list job hit its error limit or was aborted
    OutcomeConnectConfirmed, // probe answered with parameter 1 and a device number
    OutcomeProbeRejected,    // wrong answer, or abort during a connection attempt
    OutcomeProbeUnanswered   // probe again
};

// Applies the step rule to a record the caller holds locked. Returns 0, or
// -1 for an unknown outcome (record untouched).
int StepAfterJob(ConnectInfo *ci, int outcome);

// Index of the first entry whose paraNumber is number: stores it in *index
// and returns 0; -1 when none matches (*index untouched).
int FindNumberInStrucParList(const ParaListEntry *list, unsigned count, int number,
                             unsigned *index);

// Resets strToConnectInfo to its reset values. Keeps pOzcName, pSpareBuffer,
// ipAddress and udpPort. Returns 0.
int InitStrucToConnectInfo(void);

// Shows the link state in the root item of the parameter tree: image and
// status cell (column 1). Returns 0.
int ShowStatusConnect(void);

// The text of a connection attempt for the root's status cell: "CONNECT
// COM3", on a bus "CONNECT COM3...Addr.:5" (the address at most the end
// address). False for an Ethernet link, whose cell shows no attempt.
bool ConnectAttemptText(const ConnectInfo &ci, char *text, std::size_t size);

// Tree image indexes of the root item.
constexpr int ImageDeviceOffline = 6;
constexpr int ImageDeviceConnected = 8;

// ---- handing the link worker a new target -----------------------------------
// The commands that do so (the RS-485 port ring, the Ethernet device choice)
// have switched the sequencer off; they switch it on after the request.

// Abort, link-up and offline marks and the offline step, in one access: the
// worker drops its link or connection attempt.
void RequestLinkDrop(void);

// Waits 0.2 s, then at most five rounds of 0.2 s (processing events) for the
// worker to become idle; goes on regardless after that.
void WaitBrieflyForIdleWorker(void);

// Online, connection wanted, a connect job and a reported failure, in one
// access.
void RequestConnection(void);

// Waits, serving events, until the serial worker has acted on a pending
// abort (a scan defers that until it ends), so that a connection requested
// afterwards is not undone by it. Returns at once without a serial worker.
void WaitUntilAbortTaken(void);
