#pragma once
// Judges a device scan by what the simulator recorded of its own answers,
// not by how many devices a loaded machine let through: an answer that
// surely came inside the scan's answer window and was still not taken is a
// fault; one that may have come late is the load.
//
// The window of a request opens when the scan sends it and closes no sooner
// than ScanAnswerPolls polls of 5 ms later. The scan sends a request only
// when it is done with the one before: once that one's answer had started
// to arrive, or once its window had closed. So the moment a request went out
// is bounded from below (the first one by the scan's start), and an answer
// whose last byte went out before that bound plus the window was inside it.
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "connection/CtrlConnectivity.h"
#include "devsim/devsim.h"

namespace scanwindow {

using Clock = std::chrono::steady_clock;
inline constexpr Clock::duration kWindow = std::chrono::milliseconds(5) * ScanAnswerPolls;

// The scan's probes of the device list's devices that the simulator saw,
// in order: parameter 1 or 2 at an address, with answer times.
struct Probe {
    int address;
    unsigned parameter;
    bool answered;
    bool inside;  // the answer surely came inside the window
};

inline std::vector<Probe> Probes(const devsim::Simulator &sim, devsim::Mode mode, Clock::time_point scanStart)
{
    std::vector<Probe> probes;
    Clock::time_point bound = scanStart;
    for (const devsim::Exchange &x : sim.Exchanges()) {
        const devsim::Request rq = devsim::ParseRequest(mode, x.request.data());
        const bool answered = x.answered.has_value() && x.answerStarted.has_value();
        // A probe the simulator took apart (a bus frame cut into single
        // frames) still went out after the bound.
        if (rq.checksumOk && rq.read && (rq.number == 1 || rq.number == 2))
            probes.push_back({x.address, rq.number, answered, answered && *x.answered <= bound + kWindow});
        Clock::time_point next = bound + kWindow;
        if (answered && *x.answerStarted < next)
            next = *x.answerStarted;
        if (next > bound)
            bound = next;
    }
    return probes;
}

// What the scan did wrong by the simulator's record: answers that came in
// time and were not taken, and devices of the simulator (addresses) that
// are not listed although no late answer of theirs, nor a pass that ended
// early on one, accounts for it. listed(address) tells whether the scan
// listed the device at that address (devsim::kSingle off the bus). Empty
// when nothing.
inline std::string Faults(const devsim::Simulator &sim, devsim::Mode mode, Clock::time_point scanStart,
                          const std::vector<int> &addresses, const std::function<bool(int address)> &listed)
{
    const std::vector<Probe> probes = Probes(sim, mode, scanStart);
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
                   << (probed ? "every answer in time" : "never asked") << "\n";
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
                   << ": answered inside the window and not taken\n";
    }
    return faults.str();
}

// The simulator's record, for a failure message: each request with its
// answer and the times (ms after the scan's start) it was whole, and its
// answer started and ended going out.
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
    return out.str();
}

}  // namespace scanwindow
