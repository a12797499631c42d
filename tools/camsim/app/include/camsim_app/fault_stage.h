// The message path between the endpoints and the chain of cameras, with the
// faults that act on it: messages on their way in (deaf-after-reply,
// busy-inquiry, the power on that brings a network change), replies on
// their way out (latency, jitter, slow-inquiry, no-completion, the network
// change). Every reply leaves through here, at its moment, on the caller's
// clock; the replies of one message keep their order, so that a completion
// never overtakes its ACK. With no fault on, replies pass as the chain
// gives them. disconnect-after is decided here too (hear()), for every
// endpoint to carry out.
#ifndef CAMSIM_APP_FAULT_STAGE_H
#define CAMSIM_APP_FAULT_STAGE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim/reply_queue.h"
#include "camsim_app/faults.h"
#include "camsim_app/pace.h"
#include "visca/catalogue.h"

namespace camsim::app {

struct Delivered {
    visca::Decoded decoded;
    bool answered = false; // a camera took it (or a fault answered for it)
    bool dropped = false;  // a fault took it before any camera saw it
    bool faultAnswered = false; // a fault answered it in the camera's place (busy-inquiry)
    Refusal refusal = Refusal::none; // what the camera decided on it at once (standby)
};

// disconnect-after, decided here for every endpoint: a controller is heard
// for so many messages and no more. Each endpoint carries the decision out
// its own way (TCP closes the connection, UDP and the pty stop hearing).
enum class Hearing : std::uint8_t {
    heard,     // taken
    lastHeard, // taken, and the last: the fault is met
    deaf,      // past the count: not taken
};
// One more message from the controller, whose count of messages taken is
// `messages`. A copy camsim's duplicate fault made is heard while its
// sender is, and not counted.
Hearing hear(Faults &faults, std::uint32_t &messages, std::string_view controller, bool copy = false);


class FaultStage {
public:
    // The controller a tag belongs to, as the fault log names it.
    using NameOf = std::function<std::string(std::uint64_t tag)>;

    // The camera's pace and the reply delay act here too, before the
    // faults' delays: the chain it is given should add no delay of its own.
    FaultStage(Faults &faults, Chain &chain, NameOf nameOf, Pace pace = Pace(false, 0),
               std::uint32_t replyDelayMs = 0);

    // The network change every camera announces as it starts, on the line
    // with this tag (a pseudo-terminal).
    void start(std::uint64_t nowMs, std::uint64_t tag);
    // One message from a controller, at nowMs.
    Delivered receive(std::uint64_t nowMs, std::span<const std::uint8_t> message, std::uint64_t tag);
    // The next moment a reply is due here or in the chain.
    std::optional<std::uint64_t> nextEventMs() const noexcept;
    // Every reply due by nowMs, in order.
    void takeDue(std::uint64_t nowMs, std::vector<TimedReply> &out);

    // The controllers (by tag) a camera sends no network change to: those
    // over IP, for an IP camera.
    void noNetworkChangeTo(std::function<bool(std::uint64_t tag)> to) { noNetworkChangeTo_ = std::move(to); }
    // Whether a reply to the message with the tag waits here to leave.
    bool owes(std::uint64_t tag) const noexcept;

    // At most this many replies wait here; more are dropped and counted.
    static constexpr std::size_t capacity = 4096;
    std::uint64_t dropped() const noexcept { return dropped_; }

private:
    struct PowerOn {
        std::uint64_t tag;
        std::uint8_t camera;
    };
    void met(FaultKind kind, std::uint64_t tag);
    // The replies the chain gives by nowMs; those to the message with the
    // tag, given now, leave paceMs later (each after the first 1 ms more).
    // The camera's refusal among them goes to `refusal`.
    void fromChain(std::uint64_t nowMs, std::optional<std::uint64_t> tag = std::nullopt, std::uint32_t paceMs = 0,
                   Refusal *refusal = nullptr);
    // A reply given at its moment, put in its place with the delays in force.
    void schedule(TimedReply reply);
    void afterPowerOn(const TimedReply &completion);

    Faults &faults_;
    Chain &chain_;
    NameOf nameOf_;
    Pace pace_;
    std::uint32_t replyDelayMs_;
    std::function<bool(std::uint64_t tag)> noNetworkChangeTo_;
    std::deque<TimedReply> queue_;
    std::vector<PowerOn> powerOns_;
    std::optional<std::uint64_t> lastReplyMs_;
    std::uint64_t dropped_ = 0;
};

} // namespace camsim::app

#endif
