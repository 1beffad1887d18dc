#include "connection/SearchForConnectionsThread.h"

#include "connection/threadsafe_vars.h"

// STAND-IN for the search: it reports its end at once, so that the program
// runs offline and shuts down cleanly.
int SearchForPermanentConnection(void * /*unused*/)
{
    ComInfo *info = GetPointerTostrCOMInfo();
    info->searchThreadDone = 1;
    ReleasePointerTostrCOMInfo();
    return 0;
}

// STAND-IN: there is never a link to drop.
int DisconnectConnectDeviceFromActiveConnection(int /*mode*/)
{
    return -1;
}
