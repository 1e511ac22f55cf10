#pragma once
// The overall deadline of a connection and the waits cut to it (shared by both network stream
// implementations).
#include <chrono>
#include <climits>

namespace qvx::platform {

using NetClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`: 0 once it has passed, at most INT_MAX.
inline int RemainingMs(NetClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - NetClock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

// The deadline `totalMs` from now; time_point::max() (none) for 0 or less.
inline NetClock::time_point DeadlineAfter(int totalMs) {
    return totalMs > 0 ? NetClock::now() + std::chrono::milliseconds(totalMs) : NetClock::time_point::max();
}

// A wait's own time-out cut to what is left before `deadline`; -1 once it has passed.
inline int BoundedWait(NetClock::time_point deadline, int timeoutMs) {
    if (deadline == NetClock::time_point::max()) return timeoutMs;
    const int left = RemainingMs(deadline);
    if (left == 0) return -1;
    return timeoutMs < left ? timeoutMs : left;
}

}  // namespace qvx::platform
