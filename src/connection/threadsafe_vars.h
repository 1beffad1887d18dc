#pragma once
// The thread-safe variables, the two locks and the worker quit flags shared
// by the user interface, the sequencer, the search and scan threads and the
// link worker.
//
// Lock order, wherever sections nest:
//   wMutexActivCom -> strToConnectInfo -> strCOMInfo -> wThreadLogHnd,
//   and pSzComDevList -> wThreadLogHnd.
// wMutualExcl guards only the quit flags; nothing else is taken while it is
// held. wThreadLogHnd is innermost: every context may log while holding any
// of the others.
#include "connection/CtrlConnectivityFunct.h"
#include "connection/connect.h"
#include "platform/util/threadsafe.h"

// Size of the device-list text: room for 127 bus devices (lines of at most
// 48 characters) on each of eight ports, with their "NO DEVICE" lines.
constexpr unsigned ComDevListSize = 65536;
// Size of the strActComPortBus text allocated at start-up.
constexpr unsigned ActComPortBusTextSize = 1024;

struct ActComPortBus {
    char *pText;
    int count;
};

// Accessor family of a variable V: InitializeV, UninitializeV,
// GetPointerToV (takes V's lock), ReleasePointerToV (releases it), and for
// scalars and records SetV / GetV (whole copies under the lock).
#define VT_DECLARE_TSV_BASE(Type, Name) \
    int Initialize##Name(void);         \
    int Uninitialize##Name(void);       \
    Type *GetPointerTo##Name(void);     \
    int ReleasePointerTo##Name(void);

#define VT_DECLARE_TSV(Type, Name)  \
    VT_DECLARE_TSV_BASE(Type, Name) \
    int Set##Name(Type value);      \
    Type Get##Name(void);

VT_DECLARE_TSV_BASE(char, pSzComDevList) // device-list text, ComDevListSize chars
VT_DECLARE_TSV(ComInfo, strCOMInfo)
VT_DECLARE_TSV(ActComPortBus, strActComPortBus)
VT_DECLARE_TSV(int, wSrcComThrdState)
VT_DECLARE_TSV(int, wActualUsedComPort)
VT_DECLARE_TSV(int, wThreadLogHnd)
VT_DECLARE_TSV(ConnectInfo, strToConnectInfo)
VT_DECLARE_TSV(int, enThreadToDo)

// Serialises request/answer exchanges on the link's open port. Taken only
// through LockPort / UnlockPort.
extern CmtThreadLockHandle wMutexActivCom;

// Takes wMutexActivCom first-come-first-served: a scan thread waiting for
// the link's port gets it before the worker's next exchange. Not recursive.
void LockPort(void);
void UnlockPort(void);
// Guards the three quit flags.
extern CmtThreadLockHandle wMutualExcl;

// Quit flags of the link workers: 0 = may run, 1 = none or must end.
// Read and written only while wMutualExcl is held.
extern int g_RS232_Existing;
extern int g_RS485_Existing;
extern int g_ETHERNET_Existing;

// A quit flag's value, read under wMutualExcl.
int ReadQuitFlag(const int *flag);

// Whether an RS-232 or RS-485 link worker runs (its quit flag is 0).
bool SerialWorkerExists(void);

// Whether the search record asks the search and scan threads to end.
bool EndRequested(void);

// Creates the variables in start-up order, then wMutualExcl and
// wMutexActivCom; gives strActComPortBus its zeroed text with count 0 and
// sets wSrcComThrdState to 0. Returns 0, or the first failing status.
int CreateThreadSafeVariablesAndLocks(void);

// Frees the strActComPortBus text, discards wMutexActivCom, wMutualExcl and
// then the variables in shutdown order. Returns 0.
int DiscardThreadSafeVariablesAndLocks(void);
