// The replies a chain of cameras has yet to send, each with the moment it
// leaves, in the order they leave. The line's behaviour is applied here: the
// reply delay, and the faults that concern every reply (a silent line, a
// line that garbles each reply).
#ifndef CAMSIM_REPLY_QUEUE_H
#define CAMSIM_REPLY_QUEUE_H

#include <cstdint>
#include <deque>
#include <optional>

#include "visca/message.h"

namespace camsim {

enum class Fault : std::uint8_t {
    none,
    silent,  // nothing is ever answered, nothing carried out
    syntax,  // every command and inquiry gets a syntax error (z0 60 02 FF)
    busy,    // every command gets ACK, then "not executable" (z0 6y 41 FF)
    garbage, // every reply is replaced by bytes that are no reply
    flood,   // answers as normal, and sends unasked ACKs at a high rate (flood.h)
};

// What the garbage fault sends instead of each reply.
inline constexpr std::uint8_t garbageBytes[] = {0x00, 0x5A, 0xA5, 0xFF};

// What a camera decided with a reply, beyond its bytes: the refusals a
// controller is graded for, as the camera model made them.
enum class Refusal : std::uint8_t {
    none,
    standby,     // a command other than power in standby: not executable
    bufferFull,  // both sockets held: command buffer full
    cancelEmpty, // a cancel of a socket that held no command
};

struct TimedReply {
    std::uint64_t atMs = 0;  // when it leaves
    visca::Message message;
    std::uint64_t tag = 0;   // the tag of the message it answers
    std::uint8_t from = 0;   // camera address 1..7, 8 for the chain's broadcast answers
    bool unasked = false;    // answers no message (the flood fault)
    std::uint32_t marks = 0; // the tool's own: what it did to the reply on its way (camsim: faults met)
    Refusal refusal = Refusal::none; // the camera's decision, none for bytes a fault replaced
};

class ReplyQueue {
public:
    // At most this many replies wait; more are dropped and counted.
    static constexpr std::size_t capacity = 4096;

    ReplyQueue(std::uint32_t delayMs, Fault fault) noexcept : delayMs_(delayMs), fault_(fault) {}

    // A reply the camera gives at atMs; it leaves after the reply delay.
    void post(std::uint64_t atMs, const visca::Message &message, std::uint64_t tag, std::uint8_t from,
              Refusal refusal = Refusal::none);
    std::optional<std::uint64_t> nextDueMs() const noexcept;
    // The first reply due at or before nowMs, if any, taken out of the queue.
    std::optional<TimedReply> takeDue(std::uint64_t nowMs);
    std::uint64_t dropped() const noexcept { return dropped_; }
    Fault fault() const noexcept { return fault_; }

private:
    std::uint32_t delayMs_;
    Fault fault_;
    std::deque<TimedReply> queue_;
    std::uint64_t dropped_ = 0;
};

} // namespace camsim

#endif
