#pragma once
// What the device simulator's exchange log tells of a link worker's job,
// counted the same way on a busy machine as on an idle one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "devsim/devsim.h"
#include "support/com_trace.h"

// The exchanges (indexes into the simulator's record) at one address of a
// read job for one two-word entry (high, high + 1) that the worker did not
// take: a high word is taken when the low word follows it, the low word
// when nothing follows and the job completed. Besides the device's
// silences these are any answers that came too late for the worker.
inline std::vector<size_t> TwoWordReadsNotTaken(const std::vector<devsim::Exchange> &xs, devsim::Mode mode,
                                                int address, unsigned high, bool completed)
{
    std::vector<size_t> asked;
    for (size_t i = 0; i < xs.size(); ++i) {
        const unsigned number = devsim::ParseRequest(mode, xs[i].request.data()).number;
        if (xs[i].address == address && (number == high || number == high + 1))
            asked.push_back(i);
    }
    const auto number = [&](size_t k) { return devsim::ParseRequest(mode, xs[asked[k]].request.data()).number; };
    std::vector<size_t> notTaken;
    for (size_t k = 0; k < asked.size(); ++k) {
        const bool last = k + 1 == asked.size();
        const bool taken = number(k) == high ? !last && number(k + 1) == high + 1 : last && completed;
        if (!taken)
            notTaken.push_back(asked[k]);
    }
    return notTaken;
}

inline int FailedTwoWordReads(const devsim::Simulator &sim, devsim::Mode mode, int address,
                              unsigned high, bool completed)
{
    return static_cast<int>(TwoWordReadsNotTaken(sim.Exchanges(), mode, address, high, completed).size());
}

// The numbers the simulator was asked for, sorted, a request repeated right
// behind itself counted once: the worker asks again when an answer reached
// it too late. A repeat of one whose answer the worker had read (by the
// serial layer's trace, started with comtrace::Start) is named in *inHand.
inline std::vector<unsigned> NumbersAsked(const devsim::Simulator &sim, devsim::Mode mode, std::string *inHand)
{
    const std::vector<devsim::Exchange> all = sim.Exchanges();
    const std::vector<bool> had = comtrace::InHand(all, comtrace::Events(sim), devsim::FrameLength(mode));
    std::vector<unsigned> numbers;
    for (size_t i = 0; i < all.size(); ++i) {
        const unsigned number = devsim::ParseRequest(mode, all[i].request.data()).number;
        if (i > 0 && devsim::ParseRequest(mode, all[i - 1].request.data()).number == number) {
            if (had[i - 1])
                *inHand += "number " + std::to_string(number) + " asked again after the worker read its answer\n";
            continue;
        }
        numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The last exchanges the simulator saw, one line each, for a failure's
// message: milliseconds before the last one, read or write, number, data,
// and how many bytes came back how late (0 bytes: the device stayed silent).
inline std::string DescribeExchanges(const devsim::Simulator &sim, devsim::Mode mode, size_t last = 40)
{
    const std::vector<devsim::Exchange> all = sim.Exchanges();
    std::string text = "communication (" + std::to_string(all.size()) + " exchanges, the last " +
                       std::to_string(std::min(last, all.size())) + "):\n";
    if (all.empty())
        return text;
    const auto end = all.back().time;
    for (size_t i = all.size() > last ? all.size() - last : 0; i < all.size(); ++i) {
        const devsim::Exchange &x = all[i];
        char line[120];
        if (x.request.size() != devsim::FrameLength(mode)) {
            std::snprintf(line, sizeof line, "  %6lld ms  %zu bytes, no frame\n",
                          static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(x.time - end).count()),
                          x.request.size());
        } else {
            const devsim::Request r = devsim::ParseRequest(mode, x.request.data());
            const long long after =
                x.answered ? std::chrono::duration_cast<std::chrono::milliseconds>(*x.answered - x.time).count() : -1;
            std::snprintf(line, sizeof line, "  %6lld ms  %s %u = %u, answer %zu bytes after %lld ms\n",
                          static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(x.time - end).count()),
                          r.read ? "read " : "write", r.number, r.data, x.answer.size(), after);
        }
        text += line;
    }
    return text;
}
