#pragma once
// Judges a device scan by what the simulator answered and what the program
// itself wrote and read (tests/support/com_trace.h), not by how many devices
// a loaded machine let through. The scan's window is judged from the
// program's own clock: a probe it gave up on must have waited the whole
// window after its write, whatever the load; an answer it had in hand and
// still did not take is a fault; a device is missing rightly only where an
// answer of its own reached the program after a whole window.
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

// The scan waits ten polls of 5 ms for an answer: the test's own figure,
// so that a window the program cuts short is seen.
constexpr double kWindowMs = 50.0;

// What the program wrote is a probe of the scan: a read request for the
// device number or the software id, 6 bytes off the bus or 7 on it.
inline std::optional<devsim::Request> AsProbe(const std::string &bytes)
{
    if (bytes.size() != size_t(ScanFrameSingle) && bytes.size() != size_t(ScanFrameBus))
        return std::nullopt;
    const devsim::Mode mode = bytes.size() == size_t(ScanFrameBus) ? devsim::Mode::Rs485 : devsim::Mode::Rs232_16Bit;
    const devsim::Request rq = devsim::ParseRequest(mode, reinterpret_cast<const uint8_t *>(bytes.data()));
    if (!rq.checksumOk || !rq.read || (rq.number != 1 && rq.number != 2))
        return std::nullopt;
    return rq;
}

// How long the program waited after writing: to the flush that ended the
// window, in ms (-1 when it never flushed).
inline double WaitedMs(const comtrace::Window &w)
{
    return w.flushed ? std::chrono::duration<double, std::milli>(*w.flushed - w.wrote).count() : -1.0;
}

// The scan's probes, as the program wrote them, in order: parameter 1 or 2
// at an address (devsim::kSingle off the bus), whether the program read the
// simulator's answer inside the probe's window, and how long it waited.
// Start the port's trace where the simulator's exchanges are cleared
// (comtrace::Start).
struct Probe {
    int address;
    unsigned parameter;
    bool inside; // the program had the answer in hand in time
    double waitedMs;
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
                              comtrace::InHand(w, xs, length), WaitedMs(w)});
    }
    return probes;
}

// Whether what the program read in the window lets it decide before the
// window ends: the request coming back (an echoing adapter), or bytes that
// are no whole correct frame of the pass (noise, or answers of another
// width running into each other). Late answers to earlier requests do
// not: the program waits on behind them.
inline bool DecidedEarly(const comtrace::Window &w)
{
    const size_t length = w.request.size();
    const devsim::Mode mode = length == size_t(ScanFrameBus) ? devsim::Mode::Rs485 : devsim::Mode::Rs232_16Bit;
    if (w.read.size() % length != 0)
        return true;
    for (size_t at = 0; at + length <= w.read.size(); at += length) {
        const std::string frame = w.read.substr(at, length);
        if (frame == w.request)
            return true;
        bool spoiled = (frame[0] & 0x80) == 0;
        for (size_t i = 1; i < length; ++i)
            spoiled = spoiled || (frame[i] & 0x80) != 0;
        if (spoiled || !devsim::ParseRequest(mode, reinterpret_cast<const uint8_t *>(frame.data())).checksumOk)
            return true;
    }
    return false;
}

// Every probe of either pass on the simulator's port that the program gave
// up on without the answer in hand before the whole window had passed since
// its write: a window cut short, or a probe that did not wait at all. Empty
// when none.
inline std::string ShortWaits(const devsim::Simulator &sim)
{
    // Clock readings round; a window cut short is short by far more.
    constexpr double kToleranceMs = 0.5;
    const double windowMs = kWindowMs;
    const std::vector<devsim::Exchange> xs = sim.Exchanges();
    std::ostringstream faults;
    for (const comtrace::Window &w : comtrace::Windows(xs, comtrace::Events(sim))) {
        const std::optional<devsim::Request> rq = AsProbe(w.request);
        if (!rq || comtrace::InHand(w, xs, w.request.size()) || DecidedEarly(w))
            continue;
        const double waited = WaitedMs(w);
        if (waited < windowMs - kToleranceMs)
            faults << sim.ComName() << (w.request.size() == size_t(ScanFrameBus) ? " address " + std::to_string(rq->bus) : std::string(" single device"))
                   << " parameter " << rq->number << ": gave up "
                   << (waited < 0 ? std::string("without a flush") : std::to_string(waited) + " ms")
                   << " after the write, inside the " << windowMs << " ms window\n";
    }
    return faults.str();
}

// What the scan did wrong: probes given up inside the window, answers it
// read in time and did not take, and devices of the simulator (addresses)
// that are not listed although no answer of theirs reached the program
// after a whole window. listed(address) tells whether the scan listed the
// device at that address (devsim::kSingle off the bus). Empty when nothing.
inline std::string Faults(const devsim::Simulator &sim, devsim::Mode mode, const std::vector<int> &addresses,
                          const std::function<bool(int address)> &listed)
{
    const std::vector<Probe> probes = Probes(sim, mode);
    std::ostringstream faults;
    faults << ShortWaits(sim);
    for (int address : addresses) {
        if (listed(address))
            continue;
        bool late = false, probed = false;
        for (const Probe &p : probes) {
            if (p.address == address) {
                probed = true;
                late = late || !p.inside;
            }
        }
        if (!late)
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
