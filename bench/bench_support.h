#pragma once
// What the benchmarks share: a home of their own, the device simulator on a
// port link, the shared records, and the RS-232 link worker with a read job.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "connection/CtrlConnectivityFunct.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "platform/util/paths.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// A fresh temporary folder as user and machine store and as the folder of
// the port links; removed when the benchmark ends.
class Home {
public:
    Home()
    {
        char pattern[] = "/tmp/veltrano-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "no temporary folder\n");
            return;
        }
        path_ = pattern;
        setenv("VELTRANO_HOME", pattern, 1);
        setenv("VELTRANO_MACHINE_DIR", pattern, 1);
        setenv("VELTRANO_PORTS", "links", 1);
        MakeDirectories(PortDirectory());
    }
    ~Home()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    Home(const Home &) = delete;
    Home &operator=(const Home &) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

// The single device on an RS-232 port link, its bytes paced at 9600 baud;
// parameter n holds n, parameter 1 holds 1234.
inline devsim::Options PacedSingleDevice(int com, int parameters)
{
    devsim::Options o;
    o.mode = devsim::Mode::Rs232_14Bit;
    o.portDir = PortDirectory();
    o.com = com;
    o.pace = true;
    o.baud = 9600;
    for (int n = 1; n <= parameters; ++n)
        o.devices[devsim::kSingle].params[n].value = static_cast<unsigned>(n == 1 ? 1234 : n);
    return o;
}

inline bool StartSimulator(devsim::Simulator &sim)
{
    std::string error;
    if (sim.Start(&error))
        return true;
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return false;
}

// The shared records and their locks, with the name of the port in use
// written to usedPortText (UsedPortTextSize bytes).
inline void SetUpRecords(char *usedPortText)
{
    CreateThreadSafeVariablesAndLocks();
    ComInfo *info = GetPointerTostrCOMInfo();
    info->pUsedPortText = usedPortText;
    info->usedPortTextSize = UsedPortTextSize;
    ReleasePointerTostrCOMInfo();
}

// Polls the connection record until done(record) holds or the time is up.
template <typename F> bool WaitFor(F done, double seconds)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done(GetstrToConnectInfo()))
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The RS-232 link worker started on com; false when the link is not up and
// idle within five seconds.
inline bool ConnectRs232(int com)
{
    InitStrucToConnectInfo();
    GetPointerTostrToConnectInfo()->nextPort = com;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS232(0);
    if (WaitFor([](const ConnectInfo &ci) { return ci.linkUp == 1 && ci.jobRunning == JobNone; }, 5))
        return true;
    std::fprintf(stderr, "no link\n");
    return false;
}

inline void StopRs232Worker()
{
    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 1;
    CmtReleaseLock(wMutualExcl);
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId, 0);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId);
}

// Entries for parameters 1..count, each with the given flags.
inline std::vector<ParaListEntry> ReadList(int count, uint32_t flags)
{
    std::vector<ParaListEntry> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        list[static_cast<size_t>(i)] = ParaListEntry{i + 1, 0, flags};
    return list;
}

// Runs a read job over list on the link worker; true when it ended in the
// step after it within the time given. *seconds: how long it took.
inline bool RunReadJob(std::vector<ParaListEntry> &list, double timeout, double *seconds)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = 5;
    ci->pList = list.data();
    ci->listCount = static_cast<int>(list.size());
    auto start = Clock::now();
    ci->jobRequest = JobReadList;
    ReleasePointerTostrToConnectInfo();
    bool done = WaitFor([](const ConnectInfo &c) { return c.timerStep != 5; }, timeout);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (done && GetstrToConnectInfo().timerStep == 6)
        return true;
    std::fprintf(stderr, "the read job did not complete\n");
    return false;
}

} // namespace bench
