// The bridge between controllers and one camera line, with no I/O and no
// clock of its own: the caller hands in what arrives, with the moment it
// arrived, and takes out what to send. Messages and replies are VISCA
// (visca/frame.h, visca/reply.h); a datagram controller's VISCA-over-IP
// header (visca/over_ip.h) is read and written here.
//
// The line carries one message at a time: the next one goes out once the
// one before has its first answer (an ACK, an error, or an inquiry's or
// socket-less command's completion), or after replyTimeoutMs without one.
// Controllers with messages waiting take turns, one message each.
//
// Each reply goes to the controller that owns it:
//   - an ACK or error answering the message on the line, to its sender;
//     an ACK makes that sender the owner of the socket it names;
//   - a completion or error on a socket, to the owner of that socket, and
//     the socket is free again;
//   - an inquiry's answer (a socket-0 completion), to the one who asked;
//   - a cancel's reply, to the cancel's sender and to the owner of the
//     socket it names, each with its own sequence number;
//   - a reply nobody owns (Network Change, an ACK or completion nobody
//     waits for) is counted and given to every controller of that camera,
//     but Network Change never to a VISCA-over-IP controller, since an IP
//     camera does not send it.
// A camera's IF_Clear, once answered, frees all its sockets.
//
// From a controller, only well-formed messages for a camera reach the line:
//   - bytes with no camera address or no terminator, datagrams with a bad
//     header, and messages for an address the controller does not see are
//     counted as garbage and dropped;
//   - a message longer than 16 bytes is answered by the bridge with the
//     message length error, a malformed one with the syntax error;
//   - broadcasts (88 ...) are never forwarded: on a shared line an Address
//     Set would renumber the chain under the other controllers, and an
//     IF_Clear to all would empty their sockets. From an IP controller
//     (TCP, UDP) every broadcast is answered with the syntax error of the
//     controller's first camera (90 60 02 FF), since VISCA over IP allows
//     none. A serial controller (a pty) sets its chain up with both, as
//     camera makers ask, so the bridge answers them for it as the chain
//     would:
//       - Address Set (88 30 01 FF) with 88 30 0N FF, N the cameras it
//         sees plus one: the chain's length (setChainLength) when it sees
//         the whole chain, 1 when it sees one camera as address 1. The
//         cameras keep the addresses they have, which are the ones Address
//         Set would give. While the length is not known, and for an
//         Address Set from another address than 1, it stays refused;
//       - IF_Clear to all (88 01 00 01 FF) with the same bytes, as the
//         chain passes it on, and no camera is cleared: the bridge cannot
//         empty one controller's sockets alone, and a controller that
//         clears at start owns none (on a pty, one that opens the line
//         again is a new controller). Commands it has in sockets go on,
//         and their completions still reach it.
//     Any other broadcast stays refused with the syntax error.
// A controller's messages wait in a queue of its own, queueLimit at most;
// what overflows is dropped and counted. Its replies wait in an outbox of
// outboxLimit; a controller that does not take them loses the newest, and
// nobody else is held up.
//
// A camera line that goes away (cameraLost) takes nothing more: each
// message a controller sends, or had waiting, is answered by the bridge
// with "command not executable" on socket 0 (y0 60 41 FF), since none of
// it reached the camera. The message on the line and the commands holding
// sockets get nothing: whether the camera carried them out is not known,
// and the bridge does not guess; each is told as abandoned. Once the line
// is back (cameraBack), the bridge's own IF_Clear goes to each camera the
// controllers addressed before any controller's message.
//
// A controller sees either one camera of the chain as address 1 (camera
// 1..7: the bridge writes the address into messages and back into
// replies), or the chain's addresses unchanged (camera 0).
#ifndef PTZBRIDGE_ROUTE_ROUTER_H
#define PTZBRIDGE_ROUTE_ROUTER_H

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "visca/frame.h"
#include "visca/message.h"

namespace ptzbridge::route {

using ControllerId = std::uint32_t;

enum class Framing : std::uint8_t {
    stream,   // a byte stream of raw VISCA (TCP), cut into messages here
    datagram, // one message per datagram, with the VISCA-over-IP header or bare
};

struct ControllerSetup {
    Framing framing = Framing::stream;
    std::uint8_t camera = 0; // 1..7: that camera alone, as address 1; 0: every address as it is
    std::string name;        // "tcp 127.0.0.1:40312", for the events
    bool serial = false;     // a serial controller (a pty): its Address Set and IF_Clear to all are answered
};

struct RouterOptions {
    std::size_t maxControllers = 16;
    std::size_t queueLimit = 8;   // messages waiting for the line, per controller
    std::size_t outboxLimit = 64; // replies waiting to be taken, per controller
    std::uint64_t replyTimeoutMs = 1000;
};

// What happened to one controller's input and replies.
struct Counts {
    std::uint64_t messages = 0;       // well-formed messages taken in
    std::uint64_t forwarded = 0;      // put on the camera line
    std::uint64_t replies = 0;        // replies put in its outbox, the bridge's own included
    std::uint64_t unowned = 0;        // of them, replies nobody owned
    std::uint64_t garbage = 0;        // dropped: no address, no terminator, bad header, not its camera
    std::uint64_t refused = 0;        // answered by the bridge: too long, malformed, broadcast, unknown type
    std::uint64_t overflow = 0;       // dropped because its queue was full
    std::uint64_t repliesDropped = 0; // dropped because its outbox was full
    std::uint64_t timeouts = 0;       // its messages the camera never answered
    std::uint64_t resets = 0;         // sequence number resets
    std::uint64_t unavailable = 0;    // answered "not executable" while the camera was away
    std::uint64_t abandoned = 0;      // its messages and commands the camera went away from
};

// Each count with the name the JSON gives it ("replies_dropped"), in the
// order the counts are written.
std::vector<std::pair<std::string_view, std::uint64_t>> namedCounts(const Counts &c);

enum class EventKind : std::uint8_t {
    received,    // a message as a controller sent it, before anything is decided on it; a
                 // VISCA-over-IP control command (a RESET) too, its payload type 02 00
    forwarded,   // a message put on the camera line
    reply,       // a camera reply given to the controller that owns it
    unowned,     // a camera reply nobody owns, given to the controllers of its camera
    bridgeReply, // an answer the bridge gave itself (refusal, RESET)
    garbage,     // controller input dropped
    overflow,    // a message dropped from a full queue
    outboxFull,  // a reply dropped for a controller that does not take them
    timeout,     // the message on the line had no answer in time
    cameraGarbage, // bytes from the camera that are no reply
    undelivered, // a reply for a controller that has gone
    unavailable, // a message answered "not executable" while the camera is away
    abandoned,   // a message on the line, or a command in a socket, when the camera went away
};

struct Event {
    EventKind kind = EventKind::forwarded;
    std::uint64_t atMs = 0;
    std::optional<ControllerId> controller;
    std::vector<std::uint8_t> bytes;          // the message or reply as the camera line carries it
    std::optional<std::uint32_t> sequence;    // VISCA over IP: the number it carries
    std::string detail;                       // why, for the refusals and drops
    std::optional<std::uint64_t> bridgeMs;    // forwarded: how long it waited in the bridge
    std::optional<std::uint64_t> cameraMs;    // reply: since the message it answers went on the line
    std::string name;                         // the controller's, filled in by the router
    // VISCA over IP with the header: the payload type of the controller's
    // datagram, on a received event and on the bridge's control replies
    // (a RESET's 02 00, or the type it did not know).
    std::optional<std::uint16_t> payloadType = std::nullopt;
    // reply, unowned, bridge-reply, unavailable: the VISCA bytes the
    // controller is sent (without the header; its camera as address 1 on an
    // @N endpoint), where bytes is what the camera line carries
    std::vector<std::uint8_t> toController = {};
    // Each event that a camera reply brought: which one, counted from 1 in
    // the order they came, so that a reply given to several controllers
    // is told apart from several replies
    std::optional<std::uint64_t> cameraReply = std::nullopt;
};

std::string describeEvent(EventKind kind);
// What an event's bytes mean: a message by the catalogue, a reply by its
// kind ("control reply" for a VISCA-over-IP control reply); empty for none.
std::string describeBytes(const Event &e);

class Router {
public:
    explicit Router(const RouterOptions &options = {});

    // A new controller, or nothing with why when maxControllers are there.
    std::optional<ControllerId> add(const ControllerSetup &setup, std::string &why);
    // Its waiting messages are dropped; replies owned by it are dropped
    // when they come. Its message on the line stays there until answered.
    void remove(ControllerId id);
    bool has(ControllerId id) const { return controllers_.count(id) != 0; }
    // The cameras of the chain (1..7), for the answer to a serial
    // controller's Address Set; until it is set, that stays refused.
    void setChainLength(std::uint8_t cameras);

    // Stream bytes, or one whole datagram, from a controller.
    void fromController(ControllerId id, std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
    // The next message for the camera when the line is free; it is then on
    // the line from nowMs.
    std::optional<visca::Message> nextForCamera(std::uint64_t nowMs);
    // One whole message from the camera line (a stream is cut with
    // visca::FrameSplitter's cutLong).
    void fromCamera(std::span<const std::uint8_t> message, std::uint64_t nowMs);
    // Frees the line of a message left unanswered past the timeout.
    void advanceTo(std::uint64_t nowMs);
    // When advanceTo next has something to do.
    std::optional<std::uint64_t> nextDeadlineMs() const noexcept;
    bool lineBusy() const noexcept { return onLine_.has_value(); }
    // The message on the line is a controller's command or cancel, which
    // may start or leave a drive; not an inquiry, and not an IF_Clear (a
    // controller's, or the bridge's own once the camera is back).
    bool lineMayDrive() const noexcept {
        return onLine_ && (onLine_->kind == MessageKind::command || onLine_->kind == MessageKind::cancel);
    }

    // The camera line has gone: nothing is forwarded until cameraBack.
    void cameraLost(std::uint64_t nowMs);
    // The camera line is back: an IF_Clear to each camera addressed before
    // (camera 1 when none was) goes out ahead of every controller's message.
    void cameraBack(std::uint64_t nowMs);
    bool cameraAway() const noexcept { return away_; }

    // What waits to be sent to a controller: one datagram, or a run of
    // stream bytes, each; pop the front once it has gone.
    std::deque<std::vector<std::uint8_t>> *outbox(ControllerId id);
    const Counts *counts(ControllerId id) const;
    const std::string *name(ControllerId id) const;
    // How the controller came, while it is there.
    const ControllerSetup *setup(ControllerId id) const;
    std::vector<ControllerId> controllers() const;
    std::vector<Event> takeEvents();
    std::uint64_t unownedReplies() const noexcept { return unowned_; }
    std::uint64_t cameraGarbage() const noexcept { return cameraGarbage_; }

private:
    // Where a reply goes back to: a controller, and how its message came.
    struct Origin {
        ControllerId id = 0;
        std::optional<std::uint32_t> sequence; // VISCA over IP; none for stream and bare
        std::optional<std::uint64_t> sentMs;   // when its message went on the line
    };
    // The bridge's own messages (its IF_Clears) come from no controller.
    static constexpr ControllerId bridgeId = 0;
    enum class MessageKind : std::uint8_t { command, inquiry, cancel, interfaceClear };
    struct Waiting {
        visca::Message message; // as the camera line carries it
        Origin origin;
        std::uint64_t atMs = 0;
    };
    struct OnLine {
        Waiting waiting;
        MessageKind kind = MessageKind::command;
        std::uint8_t camera = 0;
        std::uint8_t socket = 0; // a cancel's
        std::uint64_t sentMs = 0;
    };
    struct Controller {
        ControllerSetup setup;
        visca::FrameSplitter splitter{visca::FrameSplitter::Overlong::keepLong};
        std::deque<Waiting> queue;
        std::deque<std::vector<std::uint8_t>> outbox;
        std::optional<std::uint32_t> lastSequence;
        Counts counts;
    };
    // Sockets 0..15 of cameras 1..7 ([0] unused).
    using Owners = std::array<std::array<std::optional<Origin>, 16>, visca::highestAddress + 1>;

    void fromDatagram(Controller &c, ControllerId id, std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
    void take(Controller &c, ControllerId id, std::span<const std::uint8_t> message, Origin origin,
              std::uint64_t nowMs, std::optional<std::uint16_t> payloadType = std::nullopt);
    // Answers from the bridge itself: a VISCA reply, or a control reply.
    void answer(Controller &c, const Origin &origin, std::span<const std::uint8_t> reply, std::uint64_t nowMs,
                std::string why);
    // The answer a serial controller's broadcast gets from the bridge, as
    // the chain would give it; nothing, with why, for a refused one.
    std::optional<visca::Message> chainAnswer(const Controller &c, std::span<const std::uint8_t> message,
                                              std::string &why) const;
    void control(Controller &c, ControllerId id, std::uint32_t sequence, std::span<const std::uint8_t> payload,
                 std::uint64_t nowMs, std::string why, std::uint16_t requestType);
    void deliver(const Origin &origin, std::span<const std::uint8_t> reply, std::uint64_t nowMs, EventKind kind);
    void toEveryone(std::uint8_t camera, std::span<const std::uint8_t> reply, bool networkChange,
                    std::uint64_t nowMs);
    void push(Controller &c, ControllerId id, std::vector<std::uint8_t> bytes, std::uint64_t nowMs);
    void event(Event e);
    // "Not executable" from the bridge, for a message the camera never saw.
    void unavailable(Controller &c, const Origin &origin, std::span<const std::uint8_t> message,
                     std::uint64_t nowMs);

    RouterOptions options_;
    std::map<ControllerId, Controller> controllers_;
    ControllerId nextId_ = 1;
    ControllerId lastServed_ = 0;
    std::optional<OnLine> onLine_;
    Owners owners_{};
    std::vector<Event> events_;
    // The names of the last controllers gone, for the events of replies
    // they owned.
    std::deque<std::pair<ControllerId, std::string>> departed_;
    std::uint64_t unowned_ = 0;
    std::uint64_t cameraGarbage_ = 0;
    // The camera replies taken, and whether the events now come from one.
    std::uint64_t cameraReplies_ = 0;
    bool inCameraReply_ = false;
    bool away_ = false;
    std::optional<std::uint8_t> chainLength_;
    // The cameras messages were put on the line for, and the bridge's own
    // IF_Clears waiting to go out once the line is back.
    std::array<bool, visca::highestAddress + 1> addressed_{};
    std::deque<visca::Message> clears_;
};

} // namespace ptzbridge::route

#endif
