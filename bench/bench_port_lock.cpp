// The longest wait of a scan thread for the port lock while the RS-232
// worker runs a 400-entry read job at 9600 baud (paced): in milliseconds,
// in mean exchanges, and as the number of worker requests that reached the
// device while the scan waited. The scan thread probes the link's port as
// the scan does: it takes the lock, sends its request, waits for the answer
// and lets go.
#include <algorithm>
#include <atomic>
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
#include "platform/serial/rs232.h"
#include "platform/util/paths.h"

namespace {

constexpr int kCom = 32;
constexpr int kEntries = 400;

using Clock = std::chrono::steady_clock;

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

// One probe of parameter 1 in the 16-bit single-device frame.
void Probe()
{
    static const char request[6] = {char(0x81), 0x00, 0x01, 0x00, 0x00, 0x02};
    ComWrt(kCom, request, 6);
    for (int poll = 0; poll < 10 && GetInQLen(kCom) < 6; ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    FlushInQ(kCom);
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
    for (int n = 1; n <= kEntries; ++n)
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
    ComInfo *info = GetPointerTostrCOMInfo();
    info->pUsedPortText = usedPortText;
    info->usedPortTextSize = UsedPortTextSize;
    ReleasePointerTostrCOMInfo();

    GetPointerTostrToConnectInfo()->nextPort = kCom;
    ReleasePointerTostrToConnectInfo();
    SwitchToRS232(0);
    if (!WaitFor([](const ConnectInfo &ci) { return ci.linkUp == 1 && ci.jobRunning == JobNone; }, 5)) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }

    std::vector<ParaListEntry> list(kEntries);
    for (int i = 0; i < kEntries; ++i)
        list[static_cast<size_t>(i)] = ParaListEntry{i + 1, 0, 0};
    std::atomic<bool> jobDone{false};
    std::vector<double> waits;
    long mostRequests = 0; // worker requests that reached the device during one wait
    std::thread scan([&] {
        while (!jobDone) {
            auto asked = Clock::now();
            long before = sim.Requests();
            LockPort();
            waits.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
            mostRequests = std::max(mostRequests, sim.Requests() - before);
            Probe();
            UnlockPort();
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the token's poll
        }
    });

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->timerStep = 5;
    ci->pList = list.data();
    ci->listCount = kEntries;
    auto start = Clock::now();
    ci->jobRequest = JobReadList;
    ReleasePointerTostrToConnectInfo();
    bool done = WaitFor([](const ConnectInfo &c) { return c.timerStep != 5; }, 120);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    jobDone = true;
    scan.join();
    int step = GetstrToConnectInfo().timerStep;

    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 1;
    CmtReleaseLock(wMutualExcl);
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId, 0);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId);
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();
    std::filesystem::remove_all(home);

    if (!done || step != 6) {
        std::fprintf(stderr, "the read job did not complete\n");
        return 1;
    }
    // The job's time per entry also holds the scan's probes in between.
    double exchange = seconds / (kEntries + static_cast<double>(waits.size()));
    double longest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    std::printf("read job of %d entries at 9600 baud (paced): %.2f s, %zu scan probes beside it\n",
                kEntries, seconds, waits.size());
    std::printf("longest wait of the scan thread for the port lock: %.1f ms = %.2f mean exchanges\n",
                longest * 1000, longest / exchange);
    // The exchange in progress when the scan asks ends during the wait; with
    // a lock served in turn no further one starts before the scan's probe.
    std::printf("most worker requests sent during one wait: %ld exchanges (target <= 1)\n",
                mostRequests);
    return 0;
}
