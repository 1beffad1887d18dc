/*
 * Defines the variables behind the accessor families, the two locks, the worker quit flags and the
 * machine-asleep flag. Each variable is a static holder, and the generated functions forward to
 * it. CreateThreadSafeVariablesAndLocks has to run before any accessor or lock is used, and
 * DiscardThreadSafeVariablesAndLocks only after every user has stopped. LockPort and UnlockPort
 * put a ticket queue in front of wMutexActivCom, so waiters get the port in order of arrival.
 */
#include "connection/threadsafe_vars.h"
#include "connection/machine_sleep.h"

#include <atomic>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

// Generates the four forwarding functions of a variable named Name from its holder.
#define VT_DEFINE_TSV_BASE(Holder, Type, Name)                        \
    int Initialize##Name(void) { return Holder.Initialize(); }       \
    int Uninitialize##Name(void) { return Holder.Uninitialize(); }   \
    Type *GetPointerTo##Name(void) { return Holder.GetPointer(); }   \
    int ReleasePointerTo##Name(void) { return Holder.ReleasePointer(); }

// Adds the static holder and the whole-value SetName and GetName on top of the base family.
#define VT_DEFINE_TSV(Type, Name)                                 \
    static ThreadSafeVar<Type> tsv_##Name;                        \
    VT_DEFINE_TSV_BASE(tsv_##Name, Type, Name)                    \
    int Set##Name(Type value) { return tsv_##Name.Set(value); }   \
    Type Get##Name(void) { return tsv_##Name.Get(); }

// The device-list text is an array holder, so it gets only the base family: no whole-copy Set or
// Get.
static ThreadSafeArray<char, ComDevListSize> tsv_pSzComDevList;
VT_DEFINE_TSV_BASE(tsv_pSzComDevList, char, pSzComDevList)
VT_DEFINE_TSV(ComInfo, strCOMInfo)
VT_DEFINE_TSV(ActComPortBus, strActComPortBus)
VT_DEFINE_TSV(int, wSrcComThrdState)
VT_DEFINE_TSV(int, wActualUsedComPort)
VT_DEFINE_TSV(int, wThreadLogHnd)
VT_DEFINE_TSV(ConnectInfo, strToConnectInfo)
VT_DEFINE_TSV(int, enThreadToDo)

CmtThreadLockHandle wMutexActivCom = 0;
CmtThreadLockHandle wMutualExcl = 0;

namespace {

// Tickets in the order of arrival; a plain lock lets the worker take it
// again within microseconds of its release, ahead of a waiting scan.
struct PortQueue {
    std::mutex lock;
    std::condition_variable turn;
    // nextTicket is the next ticket handed out and serving the ticket allowed to proceed; e.g.
    // with serving 3, the callers holding 4 and 5 wait through two unlocks.
    unsigned long nextTicket = 0;
    unsigned long serving = 0;
};

PortQueue &portQueue()
{
    // A function-local static is built on first use, so the queue exists before any LockPort,
    // whatever the order of static initialisation.
    static PortQueue queue;
    return queue;
}

}

void LockPort(void)
{
    PortQueue &q = portQueue();
    {
        std::unique_lock<std::mutex> guard(q.lock);
        const unsigned long ticket = q.nextTicket++;
        // The predicate makes the wait hold across spurious wakeups and across notifications meant
        // for other tickets.
        q.turn.wait(guard, [&] { return q.serving == ticket; });
    }
    // The platform lock is taken after the queue mutex is released, so a ticket holder waiting
    // here does not block others drawing tickets.
    CmtGetLock(wMutexActivCom);
}

void UnlockPort(void)
{
    CmtReleaseLock(wMutexActivCom);
    PortQueue &q = portQueue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        // serving advances only after the platform lock is released, so the next ticket holder
        // finds it free.
        ++q.serving;
    }
    // Every waiter is woken, because only the one whose ticket now matches may proceed; the rest
    // wait again.
    q.turn.notify_all();
}

// Each flag starts at 1, meaning no worker exists until a start clears it.
int g_RS232_Existing = 1;
int g_RS485_Existing = 1;
int g_ETHERNET_Existing = 1;

int ReadQuitFlag(const int *flag)
{
    CmtGetLock(wMutualExcl);
    int value = *flag;
    CmtReleaseLock(wMutualExcl);
    return value;
}

bool SerialWorkerExists(void)
{
    CmtGetLock(wMutualExcl);
    bool exists = g_RS232_Existing == 0 || g_RS485_Existing == 0;
    CmtReleaseLock(wMutualExcl);
    return exists;
}

namespace {
// An atomic needs no lock; the flag is set and read from any thread.
std::atomic<int> s_machineAsleep{0};
}

void SetMachineAsleep(int asleep)
{
    s_machineAsleep = asleep ? 1 : 0;
}

bool MachineAsleep(void)
{
    return s_machineAsleep != 0;
}

bool EndRequested(void)
{
    // strCOMInfo is held only while endRequest is copied.
    int end = GetPointerTostrCOMInfo()->endRequest;
    ReleasePointerTostrCOMInfo();
    return end != 0;
}

int CreateThreadSafeVariablesAndLocks(void)
{
    // Variables are created in this order; on the first failure its status is returned and those
    // already created stay.
    int (*const create[])(void) = {
        InitializepSzComDevList,      InitializestrCOMInfo,
        InitializestrActComPortBus,   InitializewSrcComThrdState,
        InitializewActualUsedComPort, InitializewThreadLogHnd,
        InitializestrToConnectInfo,   InitializeenThreadToDo,
    };
    for (auto fn : create) {
        int status = fn();
        if (status < 0)
            return status;
    }
    // The locks are created after the variables, and wMutualExcl first; both must exist before the
    // flags are written under wMutualExcl below.
    int status = CmtNewLock(nullptr, 0, &wMutualExcl);
    if (status < 0)
        return status;
    status = CmtNewLock(nullptr, 0, &wMutexActivCom);
    if (status < 0)
        return status;

    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 1;
    g_RS485_Existing = 1;
    g_ETHERNET_Existing = 1;
    CmtReleaseLock(wMutualExcl);

    ActComPortBus *bus = GetPointerTostrActComPortBus();
    // The text is zeroed, so it starts as an empty string.
    bus->pText = static_cast<char *>(std::calloc(ActComPortBusTextSize, 1));
    bus->count = 0;
    ReleasePointerTostrActComPortBus();

    *GetPointerTowSrcComThrdState() = 0;
    ReleasePointerTowSrcComThrdState();
    return 0;
}

int DiscardThreadSafeVariablesAndLocks(void)
{
    ActComPortBus *bus = GetPointerTostrActComPortBus();
    // The pointer is nulled after the free, so a later reader of the record sees no text rather
    // than freed memory.
    std::free(bus->pText);
    bus->pText = nullptr;
    bus->count = 0;
    ReleasePointerTostrActComPortBus();

    // Each handle is set to 0 after its discard.
    CmtDiscardLock(wMutexActivCom);
    wMutexActivCom = 0;
    CmtDiscardLock(wMutualExcl);
    wMutualExcl = 0;

    UninitializeenThreadToDo();
    UninitializewSrcComThrdState();
    UninitializepSzComDevList();
    UninitializestrCOMInfo();
    UninitializestrActComPortBus();
    UninitializewActualUsedComPort();
    UninitializewThreadLogHnd();
    UninitializestrToConnectInfo();
    return 0;
}
