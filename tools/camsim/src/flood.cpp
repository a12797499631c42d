/*
 * Makes bursts of acknowledgements once aim has been called. takeDue gives one per call until
 * left_ runs out, then nextBurst sets the next time.
 */
#include "camsim/flood.h"

#include <algorithm>

#include "visca/reply.h"

namespace camsim {

void Flood::aim(std::uint64_t nowMs, std::uint64_t tag) noexcept {
    // Only the first aim sets the time; later ones just change the tag.
    if (!aimed_) {
        dueMs_ = nowMs;
    }
    aimed_ = true;
    tag_ = tag;
}

std::optional<std::uint64_t> Flood::nextDueMs() const noexcept {
    if (!aimed_) {
        return std::nullopt;
    }
    return dueMs_;
}

void Flood::nextBurst(std::uint64_t nowMs) noexcept {
    left_ = perBurst;
    // Always later than nowMs, so repeated takeDue calls at one moment come to an end.
    dueMs_ = std::max(dueMs_ + burstMs, nowMs + 1);
}

std::optional<TimedReply> Flood::takeDue(std::uint64_t nowMs, std::uint8_t address) {
    if (!aimed_ || nowMs < dueMs_) {
        return std::nullopt;
    }
    if (address == 0) {
        nextBurst(nowMs);
        return std::nullopt;
    }
    TimedReply reply{dueMs_, visca::ackMessage(address, 1), tag_, address, true};
    ++sent_;
    if (--left_ == 0) {
        nextBurst(nowMs);
    }
    return reply;
}

} // namespace camsim
