// Time per read exchange of the RS-485 link worker against a bus device of
// the simulator pacing its bytes at 9600 baud, beside the wire time of one
// exchange (7 request + 7 answer bytes, 10 bits each); then the same read
// with one answer late by more than two windows, against the clean one.
#include <cstdio>

#include "bench_support.h"

namespace {

constexpr int kCom = 32;
constexpr int kBusAddress = 5;
constexpr int kParameters = 500;
constexpr double kWireMs = 14 * 10 * 1000.0 / 9600;

} // namespace

int main()
{
    bench::Home home;
    if (!home.Ok())
        return 1;
    devsim::Options o = bench::PacedSingleDevice(kCom, kParameters);
    o.mode = devsim::Mode::Rs485;
    o.devices[kBusAddress] = o.devices[devsim::kSingle];
    o.devices.erase(devsim::kSingle);
    devsim::Simulator sim(o);
    if (!bench::StartSimulator(sim))
        return 1;

    char usedPortText[UsedPortTextSize] = {};
    bench::SetUpRecords(usedPortText);
    if (!bench::ConnectRs485(kCom, kBusAddress))
        return 1;
    std::printf("RS-485 link, bus address %d\n", kBusAddress);
    bool done = bench::ReadCleanAndLate(sim, kBusAddress, kParameters, kWireMs, 100, 200);
    bench::StopWorker(&g_RS485_Existing, rs485ThreadId);
    sim.Stop();
    DiscardThreadSafeVariablesAndLocks();
    return done ? 0 : 1;
}
