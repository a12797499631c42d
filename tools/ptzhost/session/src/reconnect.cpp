/*
 * Tracks one outage of a link: lost() resets its counts and sets the first wait, failed()
 * lengthens the wait, and back() reports the time away measured from lost().
 */
#include "session/reconnect.h"

#include <algorithm>

namespace ptzhost {

LinkRecord Reconnect::lost(std::int64_t nowMs, const std::string &reason, bool closed) {
    away_ = true;
    closed_ = closed;
    reason_ = reason;
    lostMs_ = nowMs;
    waitMs_ = firstWaitMs;
    dueMs_ = nowMs + waitMs_;
    attempts_ = 0;
    dropped_ = 0;
    ++losses_;
    LinkRecord r;
    r.state = LinkRecord::State::lost;
    r.reason = reason;
    r.nextInMs = waitMs_;
    return r;
}

LinkRecord Reconnect::failed(std::int64_t nowMs, const std::string &reason) {
    ++attempts_;
    // Starting from a wait w, failures give 2w, then 4w, never above longestWaitMs.
    waitMs_ = std::min(waitMs_ * 2, longestWaitMs);
    dueMs_ = nowMs + waitMs_;
    LinkRecord r;
    r.state = LinkRecord::State::retrying;
    r.reason = reason;
    r.attempt = attempts_;
    r.nextInMs = waitMs_;
    return r;
}

LinkRecord Reconnect::back(std::int64_t nowMs) {
    // The successful attempt counts too: after two failures the record says attempt 3.
    ++attempts_;
    away_ = false;
    LinkRecord r;
    r.state = LinkRecord::State::back;
    r.attempt = attempts_;
    r.awayMs = nowMs - lostMs_;
    r.dropped = dropped_;
    return r;
}

} // namespace ptzhost
