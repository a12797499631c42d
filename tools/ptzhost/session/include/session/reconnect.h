// The link's state while the session gets a lost camera back
// (--reconnect), and the backoff between attempts:
//
//   up --(the link fails; over UDP: nothing heard for --reply-timeout
//         while a reply is owed)--> away
//   away --(attempt due, fails)--> away, the wait doubled
//   away --(attempt due, succeeds)--> up
//
// The first attempt comes firstWaitMs after the loss; each one that fails
// doubles the wait, up to longestWaitMs; one attempt takes at most
// attemptMs (a TCP connect, the answer to the UDP sequence number reset).
// Times are on the clock the session times replies on.
#ifndef PTZHOST_SESSION_RECONNECT_H
#define PTZHOST_SESSION_RECONNECT_H

#include <cstdint>
#include <string>

#include "records/records.h"

namespace ptzhost {

class Reconnect {
public:
    static constexpr std::int64_t firstWaitMs = 250;
    static constexpr std::int64_t longestWaitMs = 1000;
    static constexpr std::int64_t attemptMs = 300;

    bool away() const noexcept { return away_; }
    // The link failed at nowMs for reason; closed: the camera closed it.
    LinkRecord lost(std::int64_t nowMs, const std::string &reason, bool closed);
    bool due(std::int64_t nowMs) const noexcept { return away_ && nowMs >= dueMs_; }
    std::int64_t dueMs() const noexcept { return dueMs_; }
    // The attempt made at nowMs failed for reason.
    LinkRecord failed(std::int64_t nowMs, const std::string &reason);
    // The attempt made at nowMs got the camera back.
    LinkRecord back(std::int64_t nowMs);
    // A frame written while away, dropped unsent.
    void dropped() noexcept {
        ++dropped_;
        ++droppedInAll_;
    }

    // What made the camera go away, and whether it closed the connection:
    // the way out's words when the run ends while it is away.
    const std::string &reason() const noexcept { return reason_; }
    // Over the run: how often the camera went away, the frames dropped.
    std::uint64_t losses() const noexcept { return losses_; }
    std::uint64_t droppedInAll() const noexcept { return droppedInAll_; }
    bool closed() const noexcept { return closed_; }

private:
    bool away_ = false;
    bool closed_ = false;
    std::string reason_;
    std::int64_t lostMs_ = 0;
    std::int64_t dueMs_ = 0;
    std::int64_t waitMs_ = firstWaitMs;
    std::uint64_t attempts_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t losses_ = 0;
    std::uint64_t droppedInAll_ = 0;
};

} // namespace ptzhost

#endif
