/*
 * Every accessor here takes strCOMInfo through GetPointerTostrCOMInfo, reads or writes its fields,
 * and releases it before returning, so no caller holds the record across calls. The setters that
 * change the port also refresh its text, and BlockWhen_bThreadsRun loops on ScanBlocks until a
 * scan stops or the end is asked for.
 */
#include "connection/CtrlConnectivityFunct.h"

#include <cstdio>

#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"
#include "platform/util/utility.h"

// Caller holds strCOMInfo.
static void WriteUsedPortText(ComInfo *info)
{
    // Without a buffer or with size 0 the text stays as it was; snprintf cuts a longer text to the
    // size and still ends it with a zero.
    if (info->pUsedPortText && info->usedPortTextSize > 0)
        std::snprintf(info->pUsedPortText, static_cast<size_t>(info->usedPortTextSize), "COM%d",
                      info->usedPort);
}

int SetUsedInfo(int port, int busAddress, int deviceId)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    info->usedPort = port;
    info->usedBusAddress = busAddress;
    info->usedDeviceId = deviceId;
    WriteUsedPortText(info);
    ReleasePointerTostrCOMInfo();
    return 0;
}

int SetUsedComPort(int port)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    info->usedPort = port;
    WriteUsedPortText(info);
    ReleasePointerTostrCOMInfo();
    return 0;
}

// Only the bus address changes, so pUsedPortText, which shows just the port, is not rewritten.
int SetUsedRS485Adr(int busAddress)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    info->usedBusAddress = busAddress;
    ReleasePointerTostrCOMInfo();
    return 0;
}

int GetUsedComPort(void)
{
    int port = GetPointerTostrCOMInfo()->usedPort;
    ReleasePointerTostrCOMInfo();
    return port;
}

int GetUsedRS485Adr(void)
{
    int address = GetPointerTostrCOMInfo()->usedBusAddress;
    ReleasePointerTostrCOMInfo();
    return address;
}

int GetUsedDeviceID(void)
{
    int id = GetPointerTostrCOMInfo()->usedDeviceId;
    ReleasePointerTostrCOMInfo();
    return id;
}

bool ScanBlocks(void)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    bool blocks = info->scanRunning && !info->endRequest;
    ReleasePointerTostrCOMInfo();
    return blocks;
}

int BlockWhen_bThreadsRun(void)
{
    while (ScanBlocks()) {
        // Each wait counts from now, so the checks come at least 10 ms apart.
        SyncWait(Timer(), 0.01);
        ProcessSystemEvents();
    }
    return 0;
}
