#pragma once
// Whether the program had a device's answer in hand, judged by what the
// program itself wrote to and read from the port (the serial layer's trace),
// not by the simulator's clock: on a loaded machine the kernel may hold
// bytes on their way through the pseudo-terminal longer than the program
// waits, so an answer the simulator gave early may still reach the program
// too late. Missing an answer it had in hand is the program's fault.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/devsim.h"
#include "platform/serial/rs232_testing.h"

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

// For each exchange, in order: whether the program, after it wrote that
// request and before it wrote again, read the simulator's answer whole and
// at the start of a frame (behind an echo or a late answer, not across
// one). The program's writes are matched to the exchanges in order by their
// bytes.
inline std::vector<bool> InHand(const std::vector<devsim::Exchange> &xs, const std::vector<ComTraceEvent> &trace,
                                size_t frameLength)
{
    std::vector<bool> inHand(xs.size(), false);
    size_t next = 0; // the first trace event not yet matched
    for (size_t i = 0; i < xs.size(); ++i) {
        const std::string request(xs[i].request.begin(), xs[i].request.end());
        const std::string answer(xs[i].answer.begin(), xs[i].answer.end());
        size_t w = next;
        while (w < trace.size() && !(trace[w].kind == 'w' && trace[w].bytes == request))
            ++w;
        if (w == trace.size())
            continue; // not written as one frame (taken apart, noise)
        next = w + 1;
        std::string read;
        for (size_t k = w + 1; k < trace.size() && trace[k].kind != 'w'; ++k)
            if (trace[k].kind == 'r')
                read += trace[k].bytes;
        if (answer.empty() || frameLength == 0)
            continue;
        for (size_t at = 0; at + answer.size() <= read.size(); at += frameLength)
            if (read.compare(at, answer.size(), answer) == 0)
                inHand[i] = true;
    }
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
    for (size_t i = trace.size() > last ? trace.size() - last : 0; i < trace.size(); ++i) {
        text += std::string("  ") + (trace[i].kind == 'w' ? "wrote " : trace[i].kind == 'r' ? "read  " : "flushed");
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
