// Monotonic deadlines shared by every blocking wait of the library.
#pragma once

#include <chrono>

namespace qdn::platform {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}
    static Deadline afterMs(long ms) { return Deadline(std::chrono::milliseconds(ms < 0 ? 0 : ms)); }

    // Milliseconds left, never negative; what a poll() may wait at most.
    int remainingMs() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        if (left <= 0) return 0;
        return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }
    bool expired() const { return Clock::now() >= end_; }

private:
    Clock::time_point end_;
};

}  // namespace qdn::platform
