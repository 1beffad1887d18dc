#include "connection/connect.h"

#include "connection/threadsafe_vars.h"

int StepAfterJob(ConnectInfo *ci, int outcome)
{
    switch (outcome) {
    case OutcomeListCompleted:
        ci->timerStep += 1;
        ci->jobRequest = JobNone;
        return 0;
    case OutcomeListFailed:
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
        ci->timerStep = 1;
        return 0;
    case OutcomeProbeRejected:
        ci->linkUp = 0;
        ci->jobRequest = JobNone;
        ci->timerStep = 0;
        ci->abortRequest = 0;
        return 0;
    case OutcomeProbeUnanswered:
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
    for (unsigned i = 0; i < count; i++) {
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
