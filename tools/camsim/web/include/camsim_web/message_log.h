// The last messages camsim received, each with the controller that sent it
// and the replies that answered it, for the web page. A reply is matched to
// its message the way a controller would: by its way back (the message's
// tag) and its camera, an ACK and a first answer to the oldest message
// still waiting for one, a completion or an error on socket y to the
// command that the ACK of socket y answered.
#ifndef CAMSIM_WEB_MESSAGE_LOG_H
#define CAMSIM_WEB_MESSAGE_LOG_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "camsim/reply_queue.h"
#include "visca/catalogue.h"

namespace camsim::webpage {

struct LoggedReply {
    std::uint64_t timeMs = 0;
    std::string bytes;   // hex
    std::string meaning;
};

struct LoggedMessage {
    std::uint64_t timeMs = 0;
    std::string controller;
    std::uint8_t camera = 0;  // the header's address: 1..7, 8 for a broadcast, 0 unreadable
    std::string bytes;        // hex
    std::string meaning;
    bool answered = false;    // a camera took it
    std::vector<LoggedReply> replies;
    // What it still waits for.
    enum class Waiting : std::uint8_t { firstReply, end, nothing } waiting = Waiting::firstReply;
    std::uint8_t socket = 0;  // with Waiting::end: the socket its ACK named
    std::uint64_t tag = 0;
    bool cancel = false;      // a cancel (8x 2z FF), answered on the socket it names
};

class MessageLog {
public:
    static constexpr std::size_t kept = 40;

    // meaning: what it means as the report says it; empty: the catalogue's.
    void message(std::uint64_t timeMs, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                 bool answered, std::uint64_t tag, const std::string &controller, std::string meaning = {});
    // A reply as it leaves; unasked replies (the flood fault) are not logged.
    void reply(std::uint64_t timeMs, const TimedReply &reply);

    // Oldest first.
    const std::deque<LoggedMessage> &messages() const noexcept { return messages_; }
    // Replies that matched no message kept here.
    std::uint64_t unmatched() const noexcept { return unmatched_; }

private:
    LoggedMessage *oldestWaiting(std::uint64_t tag, std::uint8_t camera, LoggedMessage::Waiting what,
                                 std::uint8_t socket = 0);
    std::deque<LoggedMessage> messages_;
    std::uint64_t unmatched_ = 0;
};

} // namespace camsim::webpage

#endif
