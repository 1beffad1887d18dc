#pragma once
// Every state of what a test watches in the user-interface model, taken on
// the thread that changed the model right after each change: a value that
// stands only for a moment is caught whatever the load of the machine.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/uimodel.h"

class ShownHistory {
public:
    // sample reads the model (never under its lock) and returns one line.
    explicit ShownHistory(std::function<std::string()> sample) : sample_(std::move(sample))
    {
        subscription_ = ui::Subscribe([this] { Take(); });
        Take();
    }
    ~ShownHistory() { ui::Unsubscribe(subscription_.exchange(0)); }
    ShownHistory(const ShownHistory &) = delete;
    ShownHistory &operator=(const ShownHistory &) = delete;

    // A line of the test's own between the states, e.g. "answered".
    void Mark(const std::string &mark)
    {
        std::lock_guard<std::mutex> guard(lock_);
        states_.push_back("-- " + mark);
    }

    // The states in order, each taken when it differed from the one before.
    std::vector<std::string> States() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return states_;
    }

    std::string Text() const
    {
        std::string text;
        for (const std::string &s : States())
            text += "  " + s + "\n";
        return text;
    }

private:
    void Take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const int s = subscription_.load())
            ui::DrainChanges(s);
        std::string now = sample_();
        if (last_ != now) {
            states_.push_back(now);
            last_ = std::move(now);
        }
    }

    std::function<std::string()> sample_;
    std::atomic<int> subscription_{0};
    mutable std::mutex lock_;
    std::vector<std::string> states_;
    std::string last_ = "\x01";
};
