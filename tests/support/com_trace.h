#pragma once
// Whether the program had a device's answer in hand, judged by what the
// program itself wrote to and read from the port (the serial layer's trace),
// not by the simulator's clock: on a loaded machine the kernel may hold
// bytes on their way through the pseudo-terminal longer than the program
// waits, so an answer the simulator gave early may still reach the program
// too late. Missing an answer it had in hand is the program's fault.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devsim/devsim.h"
#include "platform/serial/rs232_testing.h"
#include "support/time_scale.h"

namespace comtrace {

inline int ComNumber(const devsim::Simulator &sim)
{
    return std::stoi(sim.ComName().substr(3));
}

// Records the simulator's port from now on; start it where the simulator's
// exchanges are cleared, so that both begin with the same request.
inline void Start(devsim::Simulator &sim)
{
    sim.ClearExchanges();
    ComTraceStart(ComNumber(sim));
}

inline std::vector<ComTraceEvent> Events(const devsim::Simulator &sim)
{
    return ComTrace(ComNumber(sim));
}

// One request the program wrote, what it read before it wrote again, and
// the simulator's exchange for it (-1 when the simulator has none: the
// request was still on its way, or it was not one frame to the simulator).
// The program's writes are matched to the exchanges in order by their bytes.
// The program's own times: when it wrote the request and when it first
// flushed its input after it, which for a probe of the scan is where it
// gave up waiting (or had judged what it read).
struct Window {
    std::string request;
    std::string read;
    std::vector<ComTraceEvent> reads; // each read of those, with its time
    int exchange = -1;
    std::chrono::steady_clock::time_point wrote{};
    std::optional<std::chrono::steady_clock::time_point> flushed;
};

inline std::vector<Window> Windows(const std::vector<devsim::Exchange> &xs, const std::vector<ComTraceEvent> &trace)
{
    std::vector<Window> windows;
    for (const ComTraceEvent &e : trace) {
        if (e.kind == 'w') {
            Window w;
            w.request = e.bytes;
            w.wrote = e.time;
            windows.push_back(std::move(w));
        } else if (e.kind == 'r' && !windows.empty()) {
            windows.back().read += e.bytes;
            windows.back().reads.push_back(e);
        } else if (e.kind == 'f' && !windows.empty() && !windows.back().flushed) {
            windows.back().flushed = e.time;
        }
    }
    size_t next = 0; // the first window not yet matched
    for (size_t i = 0; i < xs.size(); ++i) {
        const std::string request(xs[i].request.begin(), xs[i].request.end());
        size_t w = next;
        while (w < windows.size() && windows[w].request != request)
            ++w;
        if (w == windows.size())
            continue; // not written as one frame (taken apart, noise)
        windows[w].exchange = static_cast<int>(i);
        next = w + 1;
    }
    return windows;
}

// Waits until the simulator has taken the last request the program wrote
// since Start (bounded, so a request that never arrives fails the caller's
// judgement rather than the wait): the kernel may still hold it on its way
// through the pseudo-terminal when the program has already given up on it,
// and a count of the simulator's record would then miss it.
inline bool AwaitLastRequestTaken(const devsim::Simulator &sim)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(10));
    for (;;) {
        const std::vector<Window> windows = Windows(sim.Exchanges(), Events(sim));
        if (windows.empty() || windows.back().exchange >= 0)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether the program read the simulator's answer in the window, whole and
// at the start of a frame (behind an echo or a late answer, not across one).
inline bool InHand(const Window &window, const std::vector<devsim::Exchange> &xs, size_t frameLength)
{
    if (window.exchange < 0 || frameLength == 0)
        return false;
    const devsim::Exchange &x = xs[static_cast<size_t>(window.exchange)];
    const std::string answer(x.answer.begin(), x.answer.end());
    if (answer.empty())
        return false;
    for (size_t at = 0; at + answer.size() <= window.read.size(); at += frameLength)
        if (window.read.compare(at, answer.size(), answer) == 0)
            return true;
    return false;
}

// For each exchange, in order: whether the program had its answer in hand.
inline std::vector<bool> InHand(const std::vector<devsim::Exchange> &xs, const std::vector<ComTraceEvent> &trace,
                                size_t frameLength)
{
    std::vector<bool> inHand(xs.size(), false);
    for (const Window &w : Windows(xs, trace))
        if (w.exchange >= 0)
            inHand[static_cast<size_t>(w.exchange)] = InHand(w, xs, frameLength);
    return inHand;
}

inline std::vector<bool> InHand(const devsim::Simulator &sim, devsim::Mode mode)
{
    return InHand(sim.Exchanges(), Events(sim), devsim::FrameLength(mode));
}

// One port's events from the file a separate program process wrote them
// to (VELTRANO_COM_TRACE): lines "COM<n> w|r|f <hex bytes>".
inline std::vector<ComTraceEvent> FromFile(const std::string &path, const std::string &comName)
{
    std::vector<ComTraceEvent> events;
    std::ifstream in(path);
    const std::string prefix = comName + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1)
            continue;
        ComTraceEvent e{line[prefix.size()], {}, {}};
        for (size_t at = prefix.size() + 2; at + 1 < line.size(); at += 2)
            e.bytes += static_cast<char>(std::stoi(line.substr(at, 2), nullptr, 16));
        events.push_back(std::move(e));
    }
    return events;
}

// The trace, one event a line, for a failure's message.
inline std::string Describe(const std::vector<ComTraceEvent> &trace, const std::string &comName, size_t last = 80)
{
    std::string text = "the program's side of " + comName + " (" + std::to_string(trace.size()) +
                       " events, the last " + std::to_string(std::min(last, trace.size())) + "):\n";
    static const char digits[] = "0123456789abcdef";
    const size_t first = trace.size() > last ? trace.size() - last : 0;
    for (size_t i = first; i < trace.size(); ++i) {
        // ms after the first event shown, on the program's clock
        char at[32];
        std::snprintf(at, sizeof at, "%9.3f ",
                      std::chrono::duration<double, std::milli>(trace[i].time - trace[first].time).count());
        text += std::string("  ") + at + (trace[i].kind == 'w' ? "wrote " : trace[i].kind == 'r' ? "read  " : "flushed");
        for (unsigned char c : trace[i].bytes) {
            text += ' ';
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        text += '\n';
    }
    return text;
}

inline std::string Describe(const devsim::Simulator &sim, size_t last = 80)
{
    return Describe(Events(sim), sim.ComName(), last);
}

}  // namespace comtrace
