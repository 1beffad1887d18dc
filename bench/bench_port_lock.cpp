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
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/serial/rs232.h"

namespace {

constexpr int kCom = 32;
constexpr int kEntries = 400;

using bench::Clock;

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
    bench::Home home;
    if (!home.Ok())
        return 1;
    devsim::Simulator sim(bench::PacedSingleDevice(kCom, kEntries));
    if (!bench::StartSimulator(sim))
        return 1;

    char usedPortText[UsedPortTextSize] = {};
    bench::SetUpRecords(usedPortText);
    if (!bench::ConnectRs232(kCom))
        return 1;

    std::vector<ParaListEntry> list = bench::ReadList(kEntries, 0);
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

    double seconds = 0;
    bool done = bench::RunReadJob(list, 120, &seconds);
    jobDone = true;
    scan.join();
    bench::StopRs232Worker();
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();

    if (!done)
        return 1;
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
