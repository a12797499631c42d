// A report card for each controller of the bridge, by camsim's rules
// (cards/), graded from the router's events. The card charges a controller
// only for what it did:
//   - each message is checked as it came (the received event): its bytes
//     against the catalogue, a broadcast, an address no camera has, and
//     over VISCA over IP its header, its sequence number, a RESET first;
//   - before-ack is decided once the previous message's first answer has
//     reached the controller, against the camera's own time: a message
//     counts as sent before the answer only when it came sooner after the
//     previous one than the camera took to answer it on the line, so that
//     the time a message waited in the bridge's queue is never the
//     controller's. A message never answered (a timeout) was waited for as
//     long as the reply timeout; one that never reached the camera, or that
//     the camera went away from, charges nothing for what followed it;
//   - buffer-full and cancel-empty come from the camera's error replies
//     that reached the controller as answers to its own messages, and
//     buffer-full only when its own commands held both sockets; a reply
//     given to every controller, or the bridge's own answer, charges
//     nobody;
//   - drive-left-running is decided from the commands, since the bridge
//     has no camera model: a pan/tilt, zoom or focus drive the controller
//     sent (to the camera that last had one of that kind started) runs
//     until a command of the same kind (a stop, a move to a position, a
//     preset recall) or standby, from anyone; one refused with an error
//     did not start. When the camera goes away no drive is known to run.
// Its bad input (garbage, floods dropped from its queue, replies it did not
// read) is counted on the card apart.
//
// A card is printed when its controller leaves, and every card when the
// bridge stops: as text, or as a JSON card event with camsim's card
// members.
#ifndef PTZBRIDGE_APP_BRIDGE_CARDS_H
#define PTZBRIDGE_APP_BRIDGE_CARDS_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card.h"
#include "ptzbridge_app/options.h"
#include "route/router.h"
#include "visca/catalogue.h"
#include "visca/frame.h"
#include "visca/over_ip.h"
#include "visca/reply.h"
#include "watcher.h"

namespace ptzbridge::app {

// How the bridge grades each rule of the shared table, or why it cannot;
// the README lists them.
struct GradedRule {
    cards::Rule rule;
    bool graded;
    std::string_view how; // how the bridge decides it, or why it does not
};
std::span<const GradedRule> gradedRules() noexcept;

struct BridgeCardOptions {
    std::uint64_t replyTimeoutMs = 1000; // the router's: a message on the line this long has no answer
    std::uint8_t cameras = 0;            // of the chain, when the bridge knows it (the built-in one); 0: unknown
};

// As the command line sets them: the reply timeout, and the built-in
// chain's cameras.
BridgeCardOptions cardOptionsOf(const Options &options);

class BridgeCards final : public Watcher {
public:
    using Output = std::function<void(const std::string &line)>;
    // Each line printed goes to out, to standard output when none is given.
    BridgeCards(const BridgeCardOptions &options, bool json, Output out = {});

    void events(const route::Router &router, const std::vector<route::Event> &events) override;
    void notice(const Notice &notice, std::uint64_t nowMs) override;
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs) override;
    void stopped(const route::Router &router, std::uint64_t nowMs) override;

    // Every card so far, of the controllers gone too, in the order they
    // first came: a JSON array of camsim's card objects. From any thread.
    std::string cardsJson() const;
    // A copy of every card so far, in the same order.
    std::vector<cards::Card> cards() const;
    // --grade: whether a card has a breach, or (strict) advice.
    bool failed(Grade grade) const;

private:
    struct Suspect { // a message sent while the one before it waited for its answer
        std::uint64_t ms = 0;
        std::vector<std::uint8_t> bytes;
        std::optional<cards::IpHeader> header;
    };
    // A message of the controller's, from its arrival to its first answer.
    struct Waiting {
        std::uint64_t sentMs = 0;
        std::optional<std::uint64_t> forwardedMs; // when it went on the line
        std::optional<std::uint64_t> seemedMs;    // when a reply given to everyone could pass for its answer
        std::vector<std::uint8_t> bytes;          // as the controller sent it
        std::optional<cards::IpHeader> header;
        std::uint8_t camera = 0; // on the line
        visca::Op op = visca::Op::inquire;
        const void *kind = nullptr; // cards::commandKind
        bool command = false;       // answered with an ACK and a completion
        bool resend = false;        // the same number and message sent again over IP
        bool startsDrive = false;
        std::vector<Suspect> suspects;
    };
    struct Refused {
        std::uint64_t ms = 0;
        std::vector<std::uint8_t> bytes;
        const void *kind = nullptr;
        std::optional<cards::IpHeader> header;
    };
    struct Tracked {
        std::size_t card = 0; // in cards_
        std::string name;
        bool datagram = false;
        bool headerPort = false;   // a udp: listener, which takes the header
        std::uint8_t camera = 0;   // 1..7: that camera alone, as address 1
        std::deque<Waiting> waiting;
        std::array<std::optional<Refused>, visca::highestAddress + 1> refused{};
        std::array<std::optional<std::uint64_t>, visca::highestAddress + 1> lastInquiryUs{};
        visca::ip::SequenceCheck order;
        bool reset = false;  // a RESET came
        bool headed = false; // a message with the header came
        std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> last; // number and bytes
        bool leaving = false;
        std::uint64_t leftMs = 0;
    };
    enum class LineKind : std::uint8_t { command, inquiry, cancel, interfaceClear };
    struct OnLine {
        std::optional<route::ControllerId> id; // none: the bridge's own IF_Clear
        std::uint8_t camera = 0;
        LineKind kind = LineKind::command;
        std::uint8_t socket = 0; // a cancel's
    };
    struct Drive {
        std::optional<route::ControllerId> owner;
        std::vector<std::uint8_t> bytes;
    };

    void take(const route::Router &router, const route::Event &e);
    // The controller's tracking, made at its first deed when create.
    Tracked *tracked(const route::Router &router, const route::Event &e, bool create);
    // A drive the message started did not start: it was refused, or never
    // reached the camera.
    void notStarted(route::ControllerId id, const Waiting &w);
    void received(Tracked &t, route::ControllerId id, const route::Event &e);
    void checkHeader(Tracked &t, const route::Event &e, const std::vector<std::uint8_t> &bytes,
                     const cards::IpHeader &header);
    void forwarded(const route::Event &e);
    void replied(const route::Event &e);
    void firstAnswer(Tracked &t, route::ControllerId id, const route::Event &e, const visca::Reply &r);
    // The first answer, or the end of the wait: before-ack for each message
    // sent sooner after it than the camera took (cameraMs); none: nothing
    // is charged.
    void resolve(Tracked &t, std::deque<Waiting>::iterator w, std::optional<std::uint64_t> cameraMs);
    std::deque<Waiting>::iterator onLineOf(Tracked &t);
    void leftRefused(Tracked &t, std::uint64_t ms, std::uint8_t camera, const std::string &why);
    void leave(route::ControllerId id, std::uint64_t ms, const std::string &when);
    void print(const cards::Card &card, std::uint64_t ms);
    cards::Card &cardOf(const Tracked &t) { return cards_[t.card]; }

    BridgeCardOptions options_;
    bool json_;
    Output out_;
    mutable std::mutex mutex_;
    std::deque<cards::Card> cards_;
    std::map<route::ControllerId, Tracked> live_;
    std::optional<OnLine> onLine_;
    std::array<std::array<std::optional<route::ControllerId>, 16>, visca::highestAddress + 1> owners_{};
    std::array<std::array<Drive, 3>, visca::highestAddress + 1> drives_{};
    // The controller whose message was just received: the router's answer
    // to it, or its drop, is the next event when there is one.
    struct Fresh {
        route::ControllerId id = 0;
        bool waits = false; // its message waits for an answer (it has a camera)
    };
    std::optional<Fresh> fresh_;
};

} // namespace ptzbridge::app

#endif
