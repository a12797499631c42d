// The flood fault: besides its answers, the camera sends ACKs that nobody
// asked for (z0 41 FF) at a steady rate, to the sender of the last message
// it received, from that message on. They leave in short bursts, so that
// the rate costs a loop iteration every burst, not every reply.
#ifndef CAMSIM_FLOOD_H
#define CAMSIM_FLOOD_H

#include <cstdint>
#include <optional>

#include "camsim/reply_queue.h"

namespace camsim {

class Flood {
public:
    static constexpr std::uint32_t perSecond = 5000;
    static constexpr std::uint64_t burstMs = 10;
    static constexpr std::uint32_t perBurst = perSecond * burstMs / 1000;

    // A message came at nowMs with tag: the flood goes to its sender, and
    // starts with the first one.
    void aim(std::uint64_t nowMs, std::uint64_t tag) noexcept;
    // When the next burst is due; nothing before the first message.
    std::optional<std::uint64_t> nextDueMs() const noexcept;
    // One unasked reply due by nowMs, from the camera at address (none
    // when it has no address: that burst is dropped).
    std::optional<TimedReply> takeDue(std::uint64_t nowMs, std::uint8_t address);
    std::uint64_t sent() const noexcept { return sent_; }

private:
    // The burst is over: the next is due one burst later, or, when the
    // loop fell behind, next millisecond (missed bursts are not made up).
    void nextBurst(std::uint64_t nowMs) noexcept;

    bool aimed_ = false;
    std::uint64_t tag_ = 0;
    std::uint64_t dueMs_ = 0;
    std::uint32_t left_ = perBurst;
    std::uint64_t sent_ = 0;
};

} // namespace camsim

#endif
