/*
 * Follows the router's events and keeps a report card for each controller, charging it for
 * breaches of the protocol's rules. received checks a message as it was sent and queues it as
 * waiting; forwarded marks it as on the line; replied finds its first answer, and resolve then
 * decides whether later messages came too soon. Drives, socket owners and the message on the line
 * are shared by all controllers, since the camera's state is common to them. The public methods
 * take mutex_, while the helpers below them expect it held, except leave, which locks for itself.
 * Events must come in the router's order, because several decisions rest on which event directly
 * follows another.
 */
#include "bridge_cards.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "cards/card_text.h"
#include "cards/checks.h"
#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace ptzbridge::app {
namespace {

using route::EventKind;
namespace ip = visca::ip;

// rfind with start position 0 can match only at the beginning, so a long text is not searched
// through.
bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool knownType(std::uint16_t type) noexcept {
    // The switch has no default and lists the known types; a number cast from the wire that equals
    // none of them falls out to false.
    switch (static_cast<ip::PayloadType>(type)) {
    case ip::PayloadType::command:
    case ip::PayloadType::inquiry:
    case ip::PayloadType::reply:
    case ip::PayloadType::deviceSetting:
    case ip::PayloadType::controlCommand:
    case ip::PayloadType::controlReply: return true;
    }
    return false;
}

std::string msText(std::uint64_t ms) { return std::to_string(ms) + " ms"; }

using cards::Rule;

constexpr GradedRule gradedTable[] = {
    {Rule::beforeAck, true,
     "a message to a camera sent before the controller's previous message to it had its first answer, and no "
     "later after it than the camera took to answer that one on the line: the time a message waits in the "
     "bridge's queue is not the controller's. One never answered was waited for --reply-timeout; one that never "
     "reached the camera, or that the camera went away from, charges nothing for what followed it"},
    {Rule::bufferFull, true,
     "the camera's z0 60 03 FF answering the controller's own command while its own commands held both sockets"},
    {Rule::refusedNotResent, true,
     "a command refused with z0 60 03 FF, not sent again before another command of the same kind to that camera, "
     "or before the controller left or the bridge stopped"},
    {Rule::unknownMessage, true, "the message as the controller sent it, against the catalogue, as camsim does"},
    {Rule::wrongLength, true, "the message as the controller sent it, against the catalogue, as camsim does"},
    {Rule::badParameter, true, "the message as the controller sent it, against the catalogue, as camsim does"},
    {Rule::tooLong, true, "the message as the controller sent it, as camsim does"},
    {Rule::standbyCommand, false, "the bridge has no camera model: it does not know a camera's power"},
    {Rule::cancelEmpty, true, "the camera's z0 6z 05 FF answering the controller's cancel of socket z"},
    {Rule::driveLeftRunning, true,
     "from the commands: a pan/tilt, zoom or focus drive the controller sent, and the last of its kind sent to "
     "that camera, not refused and not ended by a command of the same kind (a stop, a move to a position, a "
     "preset recall) or standby from anyone, when the controller disconnects or the bridge stops; none is known "
     "to run once the camera has gone away"},
    {Rule::sequenceOrder, true,
     "each UDP controller's numbers, as camsim checks them; the same number with the same message is a re-send"},
    {Rule::headerLength, true, "a datagram the bridge dropped for its length"},
    {Rule::unknownPayloadType, true, "a datagram the bridge answered 0F 02 for its payload type"},
    {Rule::payloadTypeMismatch, true, "the header's payload type against the message, as camsim does"},
    {Rule::broadcastOverIp, true, "any 88 ... from a UDP controller, with the header or bare"},
    {Rule::noSuchCamera, true,
     "on an @N listener an address other than 1; with --camera sim an address past --cameras; elsewhere the "
     "bridge does not know the chain and charges none"},
    {Rule::broadcastCommand, true, "from a TCP or pty controller, a broadcast other than Address Set and IF_Clear"},
    {Rule::noAddressSet, false,
     "the bridge has set the chain up and forwards neither Address Set nor IF_Clear to all: a controller "
     "that leaves them out misses nothing"},
    {Rule::noReset, true, "a UDP controller's first message with the header, with no RESET before it"},
    {Rule::bareOnHeaderPort, true, "a bare datagram on a udp: listener (on udp-bare: it is right)"},
    {Rule::fasterThanFrames, true,
     "an inquiry to a camera less than a video frame after the one before it, as the controller sent them"},
};
// Stops the build when a rule is added without a row here. It compares the number of rows, not
// their order or whether one is repeated.
static_assert(std::size(gradedTable) == static_cast<std::size_t>(Rule::count));

} // namespace

std::span<const GradedRule> gradedRules() noexcept { return gradedTable; }

BridgeCardOptions cardOptionsOf(const Options &o) {
    // A count of 0 means the size of the chain is unknown, and received then accepts any address.
    // Only the built-in chain has a count to check against.
    return {o.replyTimeoutMs, o.camera.kind == CameraKind::sim ? o.cameras : std::uint8_t{0}};
}

BridgeCards::BridgeCards(const BridgeCardOptions &options, bool json, Output out)
    : options_(options), json_(json), out_(std::move(out)) {
    // Without an output the lines go to stdout, flushed one by one so that a reader on a pipe sees
    // each card at once.
    if (!out_) {
        out_ = [](const std::string &line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
    }
}

// Takes a whole batch under one lock, then closes the cards of controllers that notice marked as
// leaving. That happens after the lock is released, because leave takes the same mutex and would
// deadlock. It also cannot happen within the walk over live_, from which leave erases.
void BridgeCards::events(const route::Router &router, const std::vector<route::Event> &events) {
    std::vector<std::pair<route::ControllerId, std::uint64_t>> gone;
    std::uint64_t lastMs = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const route::Event &e : events) {
            take(router, e);
            lastMs = e.atMs;
        }
        // The link between a message and the answer directly after it holds within one batch only;
        // a leftover must not claim the first event of the next.
        fresh_.reset();
        for (const auto &[id, t] : live_) {
            if (t.leaving) {
                // The card closes no earlier than the batch's last event: a notice at 5000 ms with
                // a last event at 5010 ms closes it at 5010. An empty batch leaves lastMs at 0,
                // and the notice's time is used.
                gone.emplace_back(id, std::max(lastMs, t.leftMs));
            }
        }
    }
    for (const auto &[id, ms] : gone) {
        leave(id, ms, "disconnected");
    }
}

void BridgeCards::notice(const Notice &notice, std::uint64_t nowMs) {
    if (notice.event != "disconnected") {
        return;
    }
    // Its last events come after this notice: the card is closed once
    // they are in.
    const std::lock_guard<std::mutex> lock(mutex_);
    // A notice carries a name and no id, so the live controllers are searched by the name their
    // first event gave them.
    for (auto &[id, t] : live_) {
        if (t.name == notice.controller) {
            t.leaving = true;
            t.leftMs = nowMs;
        }
    }
}

void BridgeCards::line(const std::string &event, const std::string & /*text*/, std::uint64_t /*nowMs*/) {
    if (event != "camera-lost") {
        return;
    }
    // Whether the camera goes on with what it was doing is not known.
    const std::lock_guard<std::mutex> lock(mutex_);
    // With the drives forgotten, a controller that leaves later is not charged for one that may
    // have ended with the connection. The sockets' owners go too, since replies after a
    // reconnection belong to new commands.
    drives_ = {};
    owners_ = {};
}

void BridgeCards::stopped(const route::Router & /*router*/, std::uint64_t nowMs) {
    // The ids are copied first, because leave locks the mutex itself and erases from live_.
    std::vector<route::ControllerId> all;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[id, t] : live_) {
            all.push_back(id);
        }
    }
    for (const route::ControllerId id : all) {
        leave(id, nowMs, "ptzbridge stopped");
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // Prints the cards of controllers that left earlier as well, so the final report is complete
    // in one place.
    for (const cards::Card &card : cards_) {
        print(card, nowMs);
    }
}

std::string BridgeCards::cardsJson() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string json = "[";
    for (const cards::Card &card : cards_) {
        // A size above 1 means that something already follows the opening bracket, so the comma
        // goes between cards only. No cards give [].
        json.append(json.size() > 1 ? "," : "").append(cards::cardJson(card));
    }
    return json + "]";
}

std::vector<cards::Card> BridgeCards::cards() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returns copies, so the caller can read them without the lock while events go on changing the
    // originals.
    return {cards_.begin(), cards_.end()};
}

bool BridgeCards::failed(Grade grade) const {
    if (grade == Grade::none) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // strict lowers the bar to advice, so that advice alone fails the run; breaches leaves advice
    // without effect on the result.
    const cards::Severity atLeast = grade == Grade::strict ? cards::Severity::advice : cards::Severity::breach;
    return std::any_of(cards_.begin(), cards_.end(), [&](const cards::Card &c) { return c.broken(atLeast); });
}

// Finds the controller's record, or makes it together with its card when create is set. Null for
// an event without a controller, and for an unknown one when create is false.
BridgeCards::Tracked *BridgeCards::tracked(const route::Router &router, const route::Event &e, bool create) {
    if (!e.controller) {
        return nullptr;
    }
    const auto it = live_.find(*e.controller);
    if (it != live_.end()) {
        return &it->second;
    }
    if (!create) {
        return nullptr;
    }
    Tracked t;
    // The index is taken before the card is added: the first card gets 0. The card stays in cards_
    // after the record in live_ is erased.
    t.card = cards_.size();
    t.name = e.name;
    cards_.emplace_back(e.name);
    if (const route::ControllerSetup *s = router.setup(*e.controller)) {
        t.datagram = s->framing == route::Framing::datagram;
        t.camera = s->camera;
    } else {
        // Without a setup from the router the name decides. The prefix udp covers both datagram
        // listeners, while headerPort below needs the space after it and so excludes udp-bare.
        t.datagram = startsWith(e.name, "udp");
    }
    // The listener kinds name their controllers: "udp 127.0.0.1:40312"
    // on a udp: listener, "udp-bare ..." on a udp-bare: one.
    t.headerPort = t.datagram && startsWith(e.name, "udp ");
    return &live_.emplace(*e.controller, std::move(t)).first->second;
}

void BridgeCards::take(const route::Router &router, const route::Event &e) {
    // The router's answer to a message it has just received comes right
    // after it; anything else means it waits in the queue.
    const std::optional<Fresh> fresh = std::exchange(fresh_, std::nullopt);
    // Fresh is consumed by whatever event comes next, so this holds for the event directly after a
    // received one, and only if it concerns the same controller.
    const bool isFresh = fresh && e.controller == fresh->id;
    // When the fresh message was queued it is the last one waiting, which is what the uses of
    // freshWaits below rely on. The lookup with at finds the controller because fresh_ is cleared
    // before any is erased.
    const bool freshWaits = isFresh && fresh->waits && !live_.at(fresh->id).waiting.empty();
    // This first switch deals with events that must not create a card; the second one works on the
    // controller's own record.
    switch (e.kind) {
    case EventKind::received:
        if (e.payloadType == static_cast<std::uint16_t>(ip::PayloadType::controlCommand)) {
            return; // a RESET: taken from the bridge's answer to it
        }
        break;
    case EventKind::forwarded: forwarded(e); return;
    case EventKind::reply:
    case EventKind::undelivered: replied(e); return;
    case EventKind::timeout:
    case EventKind::abandoned: {
        // Either way the line is free again, so a late reply must not be taken for the first
        // answer of the message that was given up.
        onLine_.reset();
        // An abandoned event without bytes concerns no single message: the sockets of the whole
        // chain are forgotten.
        if (e.kind == EventKind::abandoned && e.bytes.empty()) {
            owners_ = {};
        }
        // Does not create: a message that timed out has its record already, and one of the
        // bridge's own has no controller.
        Tracked *t = e.controller ? tracked(router, e, false) : nullptr;
        if (t != nullptr && !e.bytes.empty()) {
            const auto w = onLineOf(*t);
            if (w != t->waiting.end()) {
                // A timeout: it was waited for as long as the line holds a
                // message. The camera gone: nothing is known.
                resolve(*t, w, e.kind == EventKind::timeout ? std::optional(options_.replyTimeoutMs) : std::nullopt);
            }
        }
        return;
    }
    case EventKind::cameraGarbage: return;
    default: break;
    }
    // A card is made for what a controller did, not for what it was sent.
    Tracked *t = tracked(router, e, e.kind != EventKind::unowned && e.kind != EventKind::unavailable);
    if (t == nullptr) {
        return;
    }
    cards::Card &card = cardOf(*t);
    switch (e.kind) {
    case EventKind::received: received(*t, *e.controller, e); return;
    case EventKind::unowned: {
        if (e.bytes.empty()) {
            return;
        }
        const std::uint8_t from = visca::decodeReply(e.bytes).address;
        // A reply that nobody owned may have looked to the controller like the answer it was
        // waiting for. The time goes to the first message on the line that could match, and
        // resolve then does not charge what was sent from that moment on. Address 0 fits any
        // camera.
        for (Waiting &w : t->waiting) {
            if (w.forwardedMs && !w.seemedMs && (from == 0 || w.camera == from)) {
                w.seemedMs = e.atMs;
                break;
            }
        }
        return;
    }
    case EventKind::bridgeReply:
        if (e.payloadType) {
            // The bridge's answer to a RESET starts the numbering anew. last is cleared too, or
            // the same number with the same message after the RESET would pass for a re-send and
            // go unchecked.
            if (*e.payloadType == static_cast<std::uint16_t>(ip::PayloadType::controlCommand) &&
                e.bytes.size() == 1 && e.bytes[0] == ip::resetPayload) {
                t->reset = true;
                t->order.reset();
                t->last.reset();
            } else if (!knownType(*e.payloadType)) {
                // The rule shows the type as the two bytes it had on the wire, high byte first:
                // 0x0123 becomes 01 23.
                const std::uint8_t type[] = {static_cast<std::uint8_t>(*e.payloadType >> 8),
                                             static_cast<std::uint8_t>(*e.payloadType & 0xFF)};
                card.noteRule(cards::Rule::unknownPayloadType, e.atMs, type, cards::unknownPayloadType(type),
                              cards::IpHeader{e.sequence.value_or(0), cards::payloadTypeText(*e.payloadType)});
            }
            return;
        }
        [[fallthrough]];
    case EventKind::unavailable:
        // The bridge's own answer, at once: to the message just received,
        // or (the camera gone) to the first still waiting for the line. It
        // never reached the camera: a drive it asked for did not start.
        if (isFresh || e.kind == EventKind::unavailable) {
            // Three cases: a fresh message that was queued is the last one waiting; a fresh one
            // that was not queued leaves nothing to resolve; otherwise it is the first that has
            // not been forwarded.
            auto w = freshWaits ? std::prev(t->waiting.end())
                     : isFresh  ? t->waiting.end()
                                : std::find_if(t->waiting.begin(), t->waiting.end(),
                                               [](const Waiting &x) { return !x.forwardedMs; });
            if (w != t->waiting.end()) {
                // Must come before resolve, which erases the entry that w points to.
                notStarted(*e.controller, *w);
                resolve(*t, w, std::nullopt);
            }
        }
        return;
    case EventKind::garbage:
    case EventKind::overflow:
        card.noteFault(e.kind == EventKind::garbage ? "garbage" : "overflow");
        if (freshWaits) {
            // Never answered, never waited for, never carried out.
            notStarted(*e.controller, t->waiting.back());
            resolve(*t, std::prev(t->waiting.end()), std::nullopt);
        } else if (!isFresh && e.kind == EventKind::garbage && t->datagram &&
                   (e.detail == ip::describeFault(ip::DatagramFault::tooShort) ||
                    e.detail == ip::describeFault(ip::DatagramFault::lengthMismatch))) {
            card.noteRule(cards::Rule::headerLength, e.atMs, e.bytes, e.detail);
        }
        return;
    case EventKind::outboxFull: card.noteFault("replies-dropped"); return;
    default: return;
    }
}

// Checks a message against the rules, then records what later events need: the drive it starts or
// ends, the message it may have been sent too early after, and its own place in the queue.
void BridgeCards::received(Tracked &t, route::ControllerId id, const route::Event &e) {
    cards::Card &card = cardOf(t);
    card.noteMessage();
    const std::vector<std::uint8_t> &bytes = e.bytes;
    const visca::Decoded d = visca::decode(bytes);
    std::optional<cards::IpHeader> header;
    if (e.sequence && e.payloadType) {
        header = cards::IpHeader{*e.sequence, cards::payloadTypeText(*e.payloadType)};
    }
    // Needs both the number and the bytes of the last message with a header, so a bare message is
    // never a re-send. Number 7 twice with the same bytes is one; number 7 with other bytes is
    // checked as a new message.
    const bool resend = header && t.last && t.last->first == *e.sequence && t.last->second == bytes;
    const std::uint8_t to = bytes.empty() ? 0 : visca::headerAddress(bytes[0]);
    // The camera's own address, or 0 for none. On a listener for camera 3, address 1 becomes 3 and
    // any other becomes 0; elsewhere the address stands unless it lies above highestAddress.
    const std::uint8_t camera = t.camera != 0 ? (to == 1 ? t.camera : 0) : (to <= visca::highestAddress ? to : 0);
    const bool wellFormed = d.fault == visca::FrameFault::none && d.row != nullptr;
    // A re-send skips the checks, so that one faulty message is not charged twice.
    if (!resend) {
        if (header) {
            checkHeader(t, e, bytes, *header);
        } else if (t.headerPort) {
            card.noteRule(cards::Rule::bareOnHeaderPort, e.atMs, bytes,
                          "a bare message on a udp: port, which takes the 8-byte header");
        }
        // Judges the address as the controller wrote it, before an @N listener maps it. With 2
        // cameras in the built-in chain address 3 fails; with a count of 0 any address passes.
        const auto hasCamera = [&](std::uint8_t a) {
            return t.camera != 0 ? a == 1 : options_.cameras == 0 || a <= options_.cameras;
        };
        cards::checkMessage(card, e.atMs, bytes, bytes.size(), d, {header, t.datagram}, hasCamera);
        // A refused command stays open until it is settled: the same bytes clear it, another
        // command of its kind charges it, and inquiries or commands of other kinds leave it as it
        // is.
        if (camera != 0 && t.refused[camera]) {
            if (t.refused[camera]->bytes == bytes) {
                t.refused[camera].reset(); // sent again
            } else if (wellFormed && visca::replyShape(*d.row) == visca::ReplyShape::ackCompletion &&
                       cards::commandKind(d) == t.refused[camera]->kind) {
                leftRefused(t, e.atMs, camera,
                            "another " + std::string(d.row->name) + " was sent instead (" + visca::hexBytes(bytes) +
                                ")");
            }
        }
        // Only inquiries are held to the frame interval. Event times are in milliseconds and the
        // limit works in microseconds, hence the factor: 20 ms becomes 20000.
        if (camera != 0 && wellFormed && visca::replyShape(*d.row) == visca::ReplyShape::answer) {
            if (const auto soon = cards::fasterThanFrames(t.lastInquiryUs[camera], e.atMs * 1000)) {
                card.noteRule(cards::Rule::fasterThanFrames, e.atMs, bytes, *soon, header);
            }
        }
    }
    if (header) {
        t.last = std::pair(*e.sequence, bytes);
    }
    // Set before the return below, so that the bridge's answer to a message without a camera is
    // still recognised. The flag says whether an entry joins the queue further down.
    fresh_ = Fresh{id, camera != 0};
    if (camera == 0) {
        return; // no camera's: dropped or refused at once, never waited for
    }
    // The drives, from the commands as they were sent.
    if (wellFormed) {
        if (const auto group = cards::driveGroup(d)) {
            // There is one drive per camera and group, whoever sent it: a start by a second
            // controller takes it over, and a stop by anyone clears it. The first controller is
            // then no longer charged when it leaves.
            Drive &drive = drives_[camera][*group];
            drive = cards::startsDrive(d) ? Drive{id, bytes} : Drive{};
        } else if (d.row->op == visca::Op::power && d.row->value == 3) {
            // This power command ends what the camera was doing, so all its groups are cleared at
            // once.
            drives_[camera] = {};
        }
    }
    // Searches from the back for the latest message still waiting for the same camera; messages to
    // different cameras do not hold each other up.
    const auto before = std::find_if(t.waiting.rbegin(), t.waiting.rend(),
                                     [&](const Waiting &w) { return w.camera == camera; });
    if (before != t.waiting.rend() && !resend && !before->resend) {
        // Only noted for now: whether it came too early depends on how long the camera takes to
        // answer the earlier message, which resolve learns later.
        before->suspects.push_back({e.atMs, bytes, header});
    }
    Waiting w;
    w.sentMs = e.atMs;
    w.bytes = bytes;
    w.header = header;
    w.camera = camera;
    // A message that cannot be decoded gets inquire, so that firstAnswer does not take it for a
    // cancel; command is false for it as well.
    w.op = wellFormed ? d.row->op : visca::Op::inquire;
    w.kind = cards::commandKind(d);
    w.command = wellFormed && visca::replyShape(*d.row) == visca::ReplyShape::ackCompletion;
    w.resend = resend;
    w.startsDrive = cards::startsDrive(d);
    // The queue stays in the order of arrival, which forwarded and onLineOf depend on.
    t.waiting.push_back(std::move(w));
}

void BridgeCards::checkHeader(Tracked &t, const route::Event &e, const std::vector<std::uint8_t> &bytes,
                              const cards::IpHeader &header) {
    cards::Card &card = cardOf(t);
    // headed is set right after this, so a missing RESET is charged at most once for a controller.
    if (!t.headed && !t.reset) {
        card.noteRule(cards::Rule::noReset, e.atMs, bytes, std::string(cards::noResetDetail), header);
    }
    t.headed = true;
    // Read before accept, which can move it on; the message has to name the number that was due.
    const auto expected = t.order.expected();
    if (!t.order.accept(header.sequence)) {
        card.noteRule(cards::Rule::sequenceOrder, e.atMs, bytes, cards::sequenceOrder(header.sequence, expected),
                      header);
        // The order goes on from the number taken.
        t.order.reset();
        t.order.accept(header.sequence);
    }
    if (const auto mismatch = cards::payloadTypeMismatch(static_cast<ip::PayloadType>(*e.payloadType), bytes)) {
        card.noteRule(cards::Rule::payloadTypeMismatch, e.atMs, bytes, *mismatch, header);
    }
}

// Notes what is now on the line, so that replied can tell its answer from replies to commands
// still running, and stamps the controller's waiting message with the time.
void BridgeCards::forwarded(const route::Event &e) {
    if (e.bytes.size() < 3) {
        return;
    }
    OnLine line;
    line.id = e.controller;
    line.camera = visca::headerAddress(e.bytes[0]);
    // The second byte decides: 81 21 FF has a high half of 2 and is a cancel of socket 1. Five
    // bytes with 01 00 01 in the middle are an interface clear; the rest keeps the default kind.
    if (e.bytes[1] == visca::inquiryCategory) {
        line.kind = LineKind::inquiry;
    } else if ((e.bytes[1] >> 4) == 0x2) {
        line.kind = LineKind::cancel;
        line.socket = static_cast<std::uint8_t>(e.bytes[1] & 0x0F);
    } else if (e.bytes.size() == 5 && e.bytes[1] == 0x01 && e.bytes[2] == 0x00 && e.bytes[3] == 0x01) {
        line.kind = LineKind::interfaceClear;
    }
    onLine_ = line;
    // A message of the bridge's own occupies the line too and is recorded above, but no controller
    // waits for it.
    if (!e.controller) {
        return;
    }
    const auto it = live_.find(*e.controller);
    if (it == live_.end()) {
        return;
    }
    // Its messages go on the line in the order they came.
    for (Waiting &w : it->second.waiting) {
        // Matched by order and not by bytes, because the address may have been changed on the way
        // to the camera.
        if (!w.forwardedMs) {
            w.forwardedMs = e.atMs;
            return;
        }
    }
}

void BridgeCards::replied(const route::Event &e) {
    const visca::Reply r = visca::decodeReply(e.bytes);
    // The address indexes owners_, so one outside the chain's range must stop here.
    if (r.address < 1 || r.address > visca::highestAddress) {
        return;
    }
    std::optional<route::ControllerId> &owner = owners_[r.address][r.socket & 0x0F];
    // Whether it is the first answer of the message on the line, as the
    // router decided it: the sockets' owners are followed here as there.
    bool first = false;
    if (onLine_ && onLine_->id == e.controller && onLine_->camera == r.address) {
        // A completion or error for a socket that has an owner ends that earlier command and says
        // nothing about the message on the line. If socket 1 holds a running move, its completion
        // frees the socket while the line's message goes on waiting.
        const bool socketOwned = r.socket != 0 && owner.has_value();
        switch (r.kind) {
        case visca::ReplyKind::ack: first = onLine_->kind != LineKind::inquiry && onLine_->kind != LineKind::cancel; break;
        case visca::ReplyKind::completion: first = !socketOwned && onLine_->kind != LineKind::cancel; break;
        case visca::ReplyKind::error:
            // A cancel is the exception: an error that names its socket answers it, although the
            // socket is still owned by the command being cancelled.
            first = (onLine_->kind == LineKind::cancel && onLine_->socket == r.socket) || !socketOwned;
            break;
        default: break;
        }
    }
    if (!first) {
        // The command that held this socket has ended. Socket 0 stands for none and is left alone.
        if ((r.kind == visca::ReplyKind::completion || r.kind == visca::ReplyKind::error) && r.socket != 0) {
            owner.reset();
        }
        return;
    }
    // Copied before the reset, because the kind is still needed to update the owners.
    const OnLine line = *onLine_;
    onLine_.reset();
    if (r.kind == visca::ReplyKind::ack) {
        // The acknowledged command now holds the socket. For one of the bridge's own the
        // controller is empty, and the socket then counts as unowned.
        owner = e.controller;
    } else if (line.kind == LineKind::interfaceClear && r.kind == visca::ReplyKind::completion) {
        owners_[r.address] = {};
    } else if (line.kind == LineKind::cancel && r.errorCode == visca::commandCancelled) {
        owner.reset();
    }
    // An undelivered reply has moved the owners above, but the controller did not get it, so it
    // does not settle the waiting message.
    if (e.kind != EventKind::reply || !e.controller) {
        return;
    }
    const auto it = live_.find(*e.controller);
    if (it != live_.end()) {
        firstAnswer(it->second, *e.controller, e, r);
    }
}

void BridgeCards::firstAnswer(Tracked &t, route::ControllerId id, const route::Event &e, const visca::Reply &r) {
    const auto w = onLineOf(t);
    if (w == t.waiting.end()) {
        return;
    }
    cards::Card &card = cardOf(t);
    const std::string answer = visca::hexBytes(e.bytes);
    if (r.kind == visca::ReplyKind::error && r.errorCode == visca::commandBufferFull && w->command) {
        // Only its own commands in both sockets are its doing.
        if (owners_[w->camera][1] == id && owners_[w->camera][2] == id) {
            card.noteRule(cards::Rule::bufferFull, e.atMs, w->bytes,
                          "answered " + answer + ": both sockets held by its own commands", w->header);
        }
        // Only one refusal is kept per camera, so an earlier one that is still open is charged
        // before it is overwritten. Had the same bytes been sent again, received would have
        // cleared it already.
        leftRefused(t, e.atMs, w->camera, "another command was refused in its place");
        t.refused[w->camera] = Refused{e.atMs, w->bytes, w->kind, w->header};
    } else if (r.kind == visca::ReplyKind::error && r.errorCode == visca::noSocket && w->op == visca::Op::cancel &&
               w->bytes.size() > 1 && r.socket == (w->bytes[1] & 0x0F)) {
        card.noteRule(cards::Rule::cancelEmpty, e.atMs, w->bytes,
                      "socket " + std::to_string(r.socket) + " held no command (answered " + answer + ")", w->header);
    }
    if (r.kind == visca::ReplyKind::error) {
        // An error as the first answer means the command was not carried out, so its drive must
        // not be charged when the controller leaves.
        notStarted(id, *w);
    }
    // The time counts from when the message went on the line, not from when it was sent: forwarded
    // at 1200 ms and answered at 1230 ms gives 30. The inner min keeps the unsigned difference
    // from wrapping below 0.
    resolve(t, w, e.atMs - std::min(e.atMs, w->forwardedMs.value_or(e.atMs)));
}

void BridgeCards::notStarted(route::ControllerId id, const Waiting &w) {
    if (!w.startsDrive) {
        return;
    }
    for (Drive &drive : drives_[w.camera]) {
        // Clears the drive only while it is still the one this message started; if another has
        // replaced it since, that one stays.
        if (drive.owner == id && drive.bytes == w.bytes) {
            drive = {};
        }
    }
}

std::deque<BridgeCards::Waiting>::iterator BridgeCards::onLineOf(Tracked &t) {
    return std::find_if(t.waiting.begin(), t.waiting.end(), [](const Waiting &w) { return w.forwardedMs.has_value(); });
}

// Settles a waiting message and removes it. cameraMs is how long the camera took, or is empty when
// that is unknown, and then nothing is charged. w is invalid afterwards.
void BridgeCards::resolve(Tracked &t, std::deque<Waiting>::iterator w, std::optional<std::uint64_t> cameraMs) {
    if (cameraMs) {
        for (const Suspect &s : w->suspects) {
            const std::uint64_t after = s.ms - std::min(s.ms, w->sentMs);
            // With a message sent at 1000 ms that the camera took 30 ms to answer, one sent at
            // 1020 came 20 ms after it and is charged, while one at 1050 is not, even if the first
            // was still in the bridge's queue. One sent at or after an apparent answer is not
            // charged either.
            if (after <= *cameraMs && !(w->seemedMs && *w->seemedMs <= s.ms)) {
                cardOf(t).noteRule(cards::Rule::beforeAck, s.ms, s.bytes,
                                   "sent " + msText(after) + " after " + visca::hexBytes(w->bytes) +
                                       ", which had no answer yet (the camera took " + msText(*cameraMs) + ")",
                                   s.header);
            }
        }
    }
    t.waiting.erase(w);
}

void BridgeCards::leftRefused(Tracked &t, std::uint64_t ms, std::uint8_t camera, const std::string &why) {
    std::optional<Refused> &refused = t.refused[camera];
    if (!refused) {
        return;
    }
    cardOf(t).noteRule(cards::Rule::refusedNotResent, ms, refused->bytes, cards::refusedDetail(refused->ms, why),
                       refused->header);
    // Cleared so that one refusal is charged once, however many of the callers reach it.
    refused.reset();
}

// Closes a controller's card: settles its waiting messages, charges drives still running and
// refusals never repeated, then erases its record. Takes the mutex itself, so callers must not
// hold it. An unknown id does nothing.
void BridgeCards::leave(route::ControllerId id, std::uint64_t ms, const std::string &when) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = live_.find(id);
    if (it == live_.end()) {
        return;
    }
    Tracked &t = it->second;
    // A message still on the line was waited for until now; one still in
    // the queue never reached the camera.
    while (!t.waiting.empty()) {
        const Waiting &w = t.waiting.front();
        // The wait is capped at the reply timeout. With 1000 ms, a message forwarded 500 ms before
        // the end counts as 500, and one forwarded 2000 ms before it as 1000. Each call removes
        // the front entry, which ends the loop.
        resolve(t, t.waiting.begin(),
                w.forwardedMs ? std::optional(std::min(options_.replyTimeoutMs, ms - std::min(ms, *w.forwardedMs)))
                              : std::nullopt);
    }
    std::string running;
    std::vector<std::uint8_t> firstBytes;
    for (std::uint8_t camera = 1; camera <= visca::highestAddress; ++camera) {
        for (std::size_t group = 0; group < cards::driveGroups; ++group) {
            Drive &drive = drives_[camera][group];
            if (drive.owner != id) {
                continue;
            }
            // All the drives left running make one charge together; it shows the bytes of the
            // first one found and names each of them in the text.
            if (running.empty()) {
                firstBytes = drive.bytes;
            }
            running.append(running.empty() ? "" : ", ")
                .append(cards::driveNames[group])
                .append(" drive of camera ")
                .append(std::to_string(camera));
            drive = {};
        }
    }
    // The card lives in cards_, so this reference outlasts the record erased below, whereas t does
    // not.
    cards::Card &card = cardOf(t);
    if (!running.empty()) {
        card.noteRule(cards::Rule::driveLeftRunning, ms, firstBytes,
                      when + ": " + running + " still running (no stop sent after it)");
    }
    for (std::uint8_t camera = 1; camera <= visca::highestAddress; ++camera) {
        leftRefused(t, ms, camera, when == "disconnected" ? "the controller disconnected" : when);
    }
    const bool atEnd = when != "disconnected";
    live_.erase(it);
    if (!atEnd) {
        print(card, ms); // at the end every card is printed once, with the others
    }
}

// Runs with the mutex held, so the output function must not call back into this object's locking
// methods.
void BridgeCards::print(const cards::Card &card, std::uint64_t ms) {
    if (json_) {
        // The card's own opening brace is cut off so that its fields follow the event's in a
        // single object: {"a":1} at 5 ms becomes {"event":"card","t_ms":5,"a":1}.
        out_("{\"event\":\"card\",\"t_ms\":" + std::to_string(ms) + "," + cards::cardJson(card).substr(1));
        return;
    }
    const std::vector<std::string> lines = cards::cardLines(card, "bad input");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The program's name goes on the first line only; the following lines belong to the same
        // card.
        out_(i == 0 ? "ptzbridge: " + lines[i] : lines[i]);
    }
}

} // namespace ptzbridge::app
