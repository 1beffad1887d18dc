// Time per read exchange of the RS-232 link worker against the device
// simulator pacing its bytes at 9600 baud, beside the wire time of one
// exchange (6 request + 6 answer bytes, 10 bits each); then the same read
// with one answer late by more than a window, against the clean one.
#include <cstdio>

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
    std::printf("RS-232 link\n");
    bool done = bench::ReadCleanAndLate(sim, devsim::kSingle, kParameters, kWireMs, 100, 130);
    bench::StopRs232Worker();
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();
    return done ? 0 : 1;
}
