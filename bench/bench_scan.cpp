// Time of one scan of a silent port (nothing answers) with the end address
// at 127: one single-device probe and 127 bus probes, each given up after
// its window of ten 5 ms polls. Printed per silent address against that
// window, as a ratio measured in the same run.
#include "connection/CtrlConnectivity.h"
#include "connection/comm.h"
#include "platform/util/utility.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

namespace fs = std::filesystem;

int main()
{
    bench::Home home;
    if (!home.Ok())
        return 1;
    fs::path oldDir = fs::current_path();
    fs::current_path(home.Path());

    // A bus with no device on it: every request goes unanswered.
    devsim::Options o;
    o.mode = devsim::Mode::Rs485;
    o.portDir = PortDirectory();
    o.com = 1;
    devsim::Simulator silent(o);
    if (!bench::StartSimulator(silent))
        return 1;

    char usedPort[UsedPortTextSize] = "COM-1";
    bench::SetUpRecords(usedPort);
    OpenComLog();
    char include[] = "COM1;";
    ComInfo *info = GetPointerTostrCOMInfo();
    info->pInclComPorts = include;
    info->endAddress = 127;
    ReleasePointerTostrCOMInfo();

    const int runs = 3;
    std::vector<double> seconds;
    std::string list;
    for (int run = 0; run < runs; run++) {
        *GetPointerTopSzComDevList() = '\0';
        ReleasePointerTopSzComDevList();
        double start = Timer();
        CtrlConnectivity(0);
        seconds.push_back(Timer() - start);
        list = GetPointerTopSzComDevList();
        ReleasePointerTopSzComDevList();
    }
    long requests = silent.Requests();
    std::sort(seconds.begin(), seconds.end());

    const int probes = 1 + 127;
    std::printf("scan of one silent port, end address 127 (%d probes; the bus saw %ld whole requests in %d runs)\n",
                probes, requests, runs);
    std::printf("  scan time min %.2f s, median %.2f s, max %.2f s\n", seconds.front(),
                seconds[seconds.size() / 2], seconds.back());
    const double perAddress = seconds[seconds.size() / 2] / probes;
    std::printf("  per silent address %.1f ms (min %.1f, max %.1f)\n", 1000.0 * perAddress,
                1000.0 * seconds.front() / probes, 1000.0 * seconds.back() / probes);
    // A silent address costs its window of ten 5 ms polls, late answers or
    // not elsewhere on the bus.
    const double window = 0.050;
    std::printf("  scan per silent address / window  %.3f (target: its %.0f ms window)\n", perAddress / window,
                1000.0 * window);
    std::printf("  device list:\n%s", list.c_str());

    GetPointerTostrCOMInfo()->pInclComPorts = nullptr;
    ReleasePointerTostrCOMInfo();
    CloseComLog();
    DiscardThreadSafeVariablesAndLocks();
    silent.Stop();
    fs::current_path(oldDir);
    return 0;
}
