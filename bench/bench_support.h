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
#include "connection/rs485thread.h"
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

// The RS-485 link worker started on com towards the device at busAddress;
// false when the link is not up and idle within five seconds.
inline bool ConnectRs485(int com, int busAddress)
{
    InitStrucToConnectInfo();
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = com;
    ci->nextBusAddress = busAddress;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS485(0);
    if (WaitFor([](const ConnectInfo &c) { return c.linkUp == 1 && c.jobRunning == JobNone; }, 5))
        return true;
    std::fprintf(stderr, "no link\n");
    return false;
}

inline void StopWorker(int *quitFlag, CmtThreadFunctionID id)
{
    CmtGetLock(wMutualExcl);
    *quitFlag = 1;
    CmtReleaseLock(wMutualExcl);
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, id, 0);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, id);
}

inline void StopRs232Worker()
{
    StopWorker(&g_RS232_Existing, rs232ThreadId);
}

// One answer of parameter number late by ms, every other one on time.
inline devsim::Fault LateOnce(int ms)
{
    devsim::Fault late;
    late.delayMs = ms;
    late.count = 1;
    return late;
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

// What the simulator's own record says of a job: the mean time from a
// request's arrival to its answer's last byte, and from that byte to the
// next request.
struct SimulatorTimes {
    int exchanges = 0;
    double exchangeMs = 0;
    double turnaroundMs = 0;
};

inline SimulatorTimes SimulatorTimesOf(const std::vector<devsim::Exchange> &xs)
{
    using Ms = std::chrono::duration<double, std::milli>;
    SimulatorTimes t;
    int turns = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!xs[i].answered)
            continue;
        ++t.exchanges;
        t.exchangeMs += Ms(*xs[i].answered - xs[i].time).count();
        if (i + 1 < xs.size()) {
            ++turns;
            t.turnaroundMs += Ms(xs[i + 1].time - *xs[i].answered).count();
        }
    }
    if (t.exchanges > 0)
        t.exchangeMs /= t.exchanges;
    if (turns > 0)
        t.turnaroundMs /= turns;
    return t;
}

// A read job over parameters 1..count on the link worker: a clean one,
// then one whose parameter lateNumber answers once lateMs late. Prints both
// against the wire time of one exchange; false when a job failed.
inline bool ReadCleanAndLate(devsim::Simulator &sim, int device, int count, double wireMs, int lateNumber,
                             int lateMs)
{
    std::vector<ParaListEntry> list = ReadList(count, LF_UNAVAILABLE);
    double clean = 0;
    sim.ClearExchanges();
    if (!RunReadJob(list, 60, &clean))
        return false;
    const SimulatorTimes own = SimulatorTimesOf(sim.Exchanges());
    sim.SetParamFault(device, lateNumber, LateOnce(lateMs));
    list = ReadList(count, LF_UNAVAILABLE);
    double late = 0;
    if (!RunReadJob(list, 60, &late))
        return false;
    const double perExchange = clean * 1000.0 / count;
    std::printf("read of %d parameters at 9600 baud (paced): %.3f s\n", count, clean);
    std::printf("  per exchange %.2f ms, wire %.2f ms: read / wire %.3f (target <= 1.05)\n", perExchange,
                wireMs, perExchange / wireMs);
    std::printf("  simulator's own exchange (request whole to last answer byte) %.2f ms over %d exchanges;\n"
                "  the program's turn-around (last answer byte to next request) %.2f ms\n",
                own.exchangeMs, own.exchanges, own.turnaroundMs);
    std::printf("  with parameter %d answered once %d ms late: %.3f s, late / clean %.3f (target <= 1.05)\n",
                lateNumber, lateMs, late, late / clean);
    return true;
}

} // namespace bench
