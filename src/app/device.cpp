#include "app/device.h"

// Stand-ins until the online and fault views exist; they replace these.
int CheckOnlineParameter(int, int, int *, int)
{
    return 0;
}

int CheckFaultParameter(int, int, int *, std::FILE *, int)
{
    return 0;
}
