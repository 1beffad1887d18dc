#pragma once
// Judges a device scan by what the simulator answered and what the program
// itself wrote and read (tests/support/com_trace.h), not by how many devices
// a loaded machine let through. The scan's window is judged from the
// program's own clock: a probe it gave up on must have waited the whole
// window after its write, whatever the load; an answer it had in hand and
// still did not take is a fault; and every device that answers is listed
// once: an answer that comes late is asked for again, so no lateness
// excuses a missing one.
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/devsim.h"
#include "support/com_trace.h"

namespace scanwindow {

using Clock = std::chrono::steady_clock;

// The scan waits ten polls of 5 ms for an answer: the test's own figure,
// so that a window the program cuts short is seen.
constexpr double kWindowMs = 50.0;
// A probe off the bus is 6 bytes, on it 7 (the bus address after the
// header); the bus pass asks addresses 1 up to the end address, at most 127.
constexpr size_t kSingleFrame = 6;
constexpr size_t kBusFrame = 7;
constexpr int kHighestBusAddress = 127;

// What the program wrote is a probe of the scan: a read request for the
// device number or the software id, 6 bytes off the bus or 7 on it.
inline std::optional<devsim::Request> AsProbe(const std::string &bytes)
{
    if (bytes.size() != kSingleFrame && bytes.size() != kBusFrame)
        return std::nullopt;
    const devsim::Mode mode = bytes.size() == kBusFrame ? devsim::Mode::Rs485 : devsim::Mode::Rs232_16Bit;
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

// What the program read inside the window: before it gave up (its flush)
// and within the window's time after its write. What it read later came
// too late for this request: while it let an answer still arriving end,
// or between windows.
inline std::string ReadInside(const comtrace::Window &w)
{
    // Clock readings round; a window cut short is short by far more.
    constexpr double kToleranceMs = 0.5;
    std::string read;
    for (const ComTraceEvent &e : w.reads) {
        const double at = std::chrono::duration<double, std::milli>(e.time - w.wrote).count();
        if ((w.flushed && e.time > *w.flushed) || at > kWindowMs + kToleranceMs)
            break;
        read += e.bytes;
    }
    return read;
}

// Whether the program read the simulator's answer to the window's request
// whole inside the window, wherever in what it read: a late answer or an
// echo may come first.
inline bool InWindow(const comtrace::Window &w, const std::vector<devsim::Exchange> &xs)
{
    if (w.exchange < 0)
        return false;
    const devsim::Exchange &x = xs[static_cast<size_t>(w.exchange)];
    return !x.answer.empty() && ReadInside(w).find(std::string(x.answer.begin(), x.answer.end())) != std::string::npos;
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
                              InWindow(w, xs), WaitedMs(w)});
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
    const devsim::Mode mode = length == kBusFrame ? devsim::Mode::Rs485 : devsim::Mode::Rs232_16Bit;
    const std::string read = ReadInside(w);
    if (read.size() % length != 0)
        return true;
    for (size_t at = 0; at + length <= read.size(); at += length) {
        const std::string frame = read.substr(at, length);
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
        if (!rq || InWindow(w, xs) || DecidedEarly(w))
            continue;
        const double waited = WaitedMs(w);
        if (waited < windowMs - kToleranceMs)
            faults << sim.ComName() << (w.request.size() == kBusFrame ? " address " + std::to_string(rq->bus) : std::string(" single device"))
                   << " parameter " << rq->number << ": gave up "
                   << (waited < 0 ? std::string("without a flush") : std::to_string(waited) + " ms")
                   << " after the write, inside the " << windowMs << " ms window\n";
    }
    return faults.str();
}

// What the scan did wrong: probes given up inside the window, answers it
// read in time and did not take, and devices at the given addresses (those
// that answer both numbers) not listed exactly once. listed(address) tells
// how often the scan listed the device at that address (devsim::kSingle
// off the bus). Empty when nothing.
inline std::string Faults(const devsim::Simulator &sim, devsim::Mode mode, const std::vector<int> &addresses,
                          const std::function<int(int address)> &listed)
{
    const std::vector<Probe> probes = Probes(sim, mode);
    std::ostringstream faults;
    faults << ShortWaits(sim);
    for (int address : addresses) {
        const int times = listed(address);
        if (times == 1)
            continue;
        int asks = 0, late = 0;
        for (const Probe &p : probes) {
            asks += p.address == address;
            late += p.address == address && !p.inside;
        }
        faults << sim.ComName() << " address " << address << ": listed " << times << " times, "
               << (asks == 0 ? std::string("never asked")
                             : "asked " + std::to_string(asks) + " times, " + std::to_string(late) +
                                   " of its answers not read inside the window")
               << "\n";
    }
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe &p = probes[i];
        // Parameter 1 was taken when parameter 2 of that address followed.
        const bool taken = p.parameter == 1
                               ? i + 1 < probes.size() && probes[i + 1].parameter == 2 &&
                                     probes[i + 1].address == p.address
                               : listed(p.address) > 0;
        if (p.inside && !taken)
            faults << sim.ComName() << " address " << p.address << " parameter " << p.parameter
                   << ": the program read the answer inside the window and did not take it\n";
    }
    return faults.str();
}

// Whether each bus request the program wrote on the simulator's port
// carries the bus address it asks, by the program's own trace: addresses
// 1 up to the end address (at most 127) first asked in rising order, none
// outside them, so that an address byte left unwritten or a pass that
// stops short or runs past the end is named. Empty when they do.
inline std::string AddressFaults(const devsim::Simulator &sim, int endAddress)
{
    const int last = endAddress < kHighestBusAddress ? endAddress : kHighestBusAddress;
    std::ostringstream faults;
    int next = 1; // the address to be asked first next
    int k = 0;
    for (const ComTraceEvent &e : comtrace::Events(sim)) {
        if (e.kind != 'w' || e.bytes.size() != kBusFrame)
            continue;
        ++k;
        const int address = static_cast<unsigned char>(e.bytes[1]);
        if (address == next) {
            ++next;
        } else if (address < 1 || address >= next) {
            faults << sim.ComName() << " bus request " << k << " ("
                   << devsim::Hex(std::vector<uint8_t>(e.bytes.begin(), e.bytes.end())) << ") carries bus address "
                   << address << " where address " << next << " was to be asked next (end address " << endAddress
                   << ", asked up to " << last << ")\n";
            break;
        }
    }
    if (faults.str().empty() && next != last + 1)
        faults << sim.ComName() << " the bus pass asked addresses 1 to " << next - 1 << ", not 1 to " << last
               << " (end address " << endAddress << ", asked up to " << last << ")\n";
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
