#pragma once
// Judges a device scan by what the simulator answered and what the program
// read of it (tests/support/com_trace.h), not by how many devices a loaded
// machine let through: an answer the program had in hand inside the scan's
// window and still did not take is a fault; one that reached it too late
// is the load.
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "connection/CtrlConnectivity.h"
#include "devsim/devsim.h"
#include "support/com_trace.h"

namespace scanwindow {

using Clock = std::chrono::steady_clock;

// The scan's probes, as the program wrote them, in order: parameter 1 or 2
// at an address (devsim::kSingle off the bus), and whether the program read
// the simulator's answer inside the probe's window. Start the port's trace
// where the simulator's exchanges are cleared (comtrace::Start).
struct Probe {
    int address;
    unsigned parameter;
    bool inside; // the program had the answer in hand in time
};

inline std::vector<Probe> Probes(const devsim::Simulator &sim, devsim::Mode mode)
{
    const std::vector<devsim::Exchange> xs = sim.Exchanges();
    const size_t length = devsim::FrameLength(mode);
    std::vector<Probe> probes;
    for (const comtrace::Window &w : comtrace::Windows(xs, comtrace::Events(sim))) {
        // A frame of the other pass (single or bus) is none of this device's.
        if (w.request.size() != length)
            continue;
        const devsim::Request rq =
            devsim::ParseRequest(mode, reinterpret_cast<const uint8_t *>(w.request.data()));
        if (rq.checksumOk && rq.read && (rq.number == 1 || rq.number == 2))
            probes.push_back({mode == devsim::Mode::Rs485 ? rq.bus : devsim::kSingle, rq.number,
                              comtrace::InHand(w, xs, length)});
    }
    return probes;
}

// What the scan did wrong: answers it read in time and did not take, and
// devices of the simulator (addresses) that are not listed although no
// answer of theirs that reached the program late, nor a pass that ended
// early on one, accounts for it. listed(address) tells whether the scan
// listed the device at that address (devsim::kSingle off the bus). Empty
// when nothing.
inline std::string Faults(const devsim::Simulator &sim, devsim::Mode mode, const std::vector<int> &addresses,
                          const std::function<bool(int address)> &listed)
{
    const std::vector<Probe> probes = Probes(sim, mode);
    std::ostringstream faults;
    for (int address : addresses) {
        if (listed(address))
            continue;
        bool late = false, endedBefore = false, probed = false;
        for (size_t i = 0; i < probes.size(); ++i) {
            const Probe &p = probes[i];
            if (p.address == address) {
                probed = true;
                late = late || !p.inside;
            } else if (p.parameter == 2 && !p.inside && !listed(p.address)) {
                endedBefore = endedBefore || !probed; // a late software id ends the pass
            }
        }
        if (!late && !(endedBefore && !probed))
            faults << sim.ComName() << " address " << address << ": not listed, "
                   << (probed ? "every answer read in time" : "never asked") << "\n";
    }
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe &p = probes[i];
        // Parameter 1 was taken when parameter 2 of that address followed.
        const bool taken = p.parameter == 1
                               ? i + 1 < probes.size() && probes[i + 1].parameter == 2 &&
                                     probes[i + 1].address == p.address
                               : listed(p.address);
        if (p.inside && !taken)
            faults << sim.ComName() << " address " << p.address << " parameter " << p.parameter
                   << ": the program read the answer inside the window and did not take it\n";
    }
    return faults.str();
}

// The simulator's record, for a failure message: each request with its
// answer and the times (ms after the scan's start) it was whole, and its
// answer started and ended going out; then what the program wrote and read.
inline std::string Record(const devsim::Simulator &sim, Clock::time_point scanStart)
{
    const auto ms = [&](const std::optional<Clock::time_point> &t) {
        return !t ? std::string("-") : std::to_string(std::chrono::duration<double, std::milli>(*t - scanStart).count());
    };
    std::ostringstream out;
    for (const devsim::Exchange &x : sim.Exchanges())
        out << sim.ComName() << " adr " << x.address << " " << devsim::Hex(x.request) << " -> "
            << devsim::Hex(x.answer) << " at " << ms(x.time) << " answer " << ms(x.answerStarted) << ".."
            << ms(x.answered) << "\n";
    return out.str() + comtrace::Describe(sim, 400);
}

}  // namespace scanwindow
