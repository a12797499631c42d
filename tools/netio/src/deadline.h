// A connect waits in short slices against one deadline, so that a stop
// request is seen within a slice and an interrupted wait does not start its
// timeout again.
#ifndef NETIO_DEADLINE_H
#define NETIO_DEADLINE_H

#include <algorithm>
#include <chrono>
#include <optional>

namespace netio {

constexpr int connectSliceMs = 50;

inline std::chrono::steady_clock::time_point deadlineIn(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Whole milliseconds left, rounded up so that a wait never ends early; 0 once past.
inline int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Calls waitOnce(ms) with slices of at most connectSliceMs until it returns
// non-zero (its result: ready above 0, failed below; a wait interrupted by a
// signal must give 0), timeoutMs have passed since the call (0) or
// stopRequested() turns true (nullopt).
template <class WaitOnce>
std::optional<int> waitInSlices(int timeoutMs, bool (*stopRequested)() noexcept, WaitOnce waitOnce) {
    const auto deadline = deadlineIn(timeoutMs);
    for (;;) {
        if (stopRequested != nullptr && stopRequested()) {
            return std::nullopt;
        }
        const int left = std::min(remainingMs(deadline), connectSliceMs);
        if (left <= 0) {
            return 0;
        }
        if (const int rc = waitOnce(left); rc != 0) {
            return rc;
        }
    }
}

} // namespace netio

#endif
