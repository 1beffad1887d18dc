// Time per read exchange of the RS-232 link worker against the device
// simulator pacing its bytes at 9600 baud, beside the wire time of one
// exchange (6 request + 6 answer bytes, 10 bits each).
#include <cstdio>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kCom = 31;
constexpr int kParameters = 500;
constexpr double kWireMs = 12 * 10 * 1000.0 / 9600;

} // namespace

int main()
{
    bench::Home home;
    if (!home.Ok())
        return 1;
    devsim::Simulator sim(bench::PacedSingleDevice(kCom, kParameters));
    if (!bench::StartSimulator(sim))
        return 1;

    char usedPortText[UsedPortTextSize] = {};
    bench::SetUpRecords(usedPortText);
    if (!bench::ConnectRs232(kCom))
        return 1;

    std::vector<ParaListEntry> list = bench::ReadList(kParameters, LF_UNAVAILABLE);
    double seconds = 0;
    bool done = bench::RunReadJob(list, 60, &seconds);
    bench::StopRs232Worker();
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();

    if (!done)
        return 1;
    double perExchange = seconds * 1000.0 / kParameters;
    std::printf("read of %d parameters at 9600 baud (paced): %.2f s\n", kParameters, seconds);
    std::printf("per exchange: %.2f ms, wire time of one exchange: %.2f ms, ratio %.3f (target <= 1.25)\n",
                perExchange, kWireMs, perExchange / kWireMs);
    return 0;
}
