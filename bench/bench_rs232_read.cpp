// Time per read exchange of the RS-232 link worker against the device
// simulator pacing its bytes at 9600 baud, beside the wire time of one
// exchange (6 request + 6 answer bytes, 10 bits each).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "connection/CtrlConnectivityFunct.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "platform/util/paths.h"

namespace {

constexpr int kCom = 31;
constexpr int kParameters = 500;
constexpr double kWireMs = 12 * 10 * 1000.0 / 9600;

template <typename F> bool WaitFor(F done, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        ConnectInfo ci = GetstrToConnectInfo();
        if (done(ci))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StopWorker()
{
    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 1;
    CmtReleaseLock(wMutualExcl);
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId, 0);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId);
}

} // namespace

int main()
{
    char home[] = "/tmp/veltrano-bench-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("VELTRANO_HOME", home, 1);
    setenv("VELTRANO_MACHINE_DIR", home, 1);
    setenv("VELTRANO_PORTS", "links", 1);
    MakeDirectories(PortDirectory());

    devsim::Options o;
    o.mode = devsim::Mode::Rs232_14Bit;
    o.portDir = PortDirectory();
    o.com = kCom;
    o.pace = true;
    o.baud = 9600;
    for (int n = 1; n <= kParameters; ++n)
        o.devices[devsim::kSingle].params[n].value = static_cast<unsigned>(n == 1 ? 1234 : n);
    devsim::Simulator sim(o);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }

    CreateThreadSafeVariablesAndLocks();
    InitStrucToConnectInfo();
    char usedPortText[UsedPortTextSize] = {};
    GetPointerTostrCOMInfo()->pUsedPortText = usedPortText;
    ReleasePointerTostrCOMInfo();
    GetPointerTostrCOMInfo()->usedPortTextSize = UsedPortTextSize;
    ReleasePointerTostrCOMInfo();

    GetPointerTostrToConnectInfo()->nextPort = kCom;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS232(0);
    if (!WaitFor([](const ConnectInfo &ci) { return ci.linkUp == 1 && ci.jobRunning == JobNone; }, 5)) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }

    std::vector<ParaListEntry> list(kParameters);
    for (int i = 0; i < kParameters; ++i)
        list[static_cast<size_t>(i)] = ParaListEntry{i + 1, 0, LF_UNAVAILABLE};
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = 5;
    ci->pList = list.data();
    ci->listCount = kParameters;
    auto start = std::chrono::steady_clock::now();
    ci->jobRequest = JobReadList;
    ReleasePointerTostrToConnectInfo();
    bool done = WaitFor([](const ConnectInfo &c) { return c.timerStep != 5; }, 60);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int step = GetstrToConnectInfo().timerStep;
    StopWorker();
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();
    std::filesystem::remove_all(home);

    if (!done || step != 6) {
        std::fprintf(stderr, "the read job did not complete\n");
        return 1;
    }
    double perExchange = seconds * 1000.0 / kParameters;
    std::printf("read of %d parameters at 9600 baud (paced): %.2f s\n", kParameters, seconds);
    std::printf("per exchange: %.2f ms, wire time of one exchange: %.2f ms, ratio %.3f (target <= 1.25)\n",
                perExchange, kWireMs, perExchange / kWireMs);
    return 0;
}
