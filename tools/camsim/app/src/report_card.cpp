/*
 * Keeps, for each controller, a card of broken rules and a tracker of what it still waits for,
 * both at the same index. A message is checked by itself, then against a command that was refused
 * earlier and against older messages without an answer, and joins its camera's queue if the chain
 * answered it. A reply is matched to an entry of that queue, stamps it as answered, updates which
 * command holds each socket, and may charge a refusal. Messages and replies must therefore come in
 * time order. The socket table goes by camera alone, so it is shared by all controllers.
 */
#include "camsim_app/report_card.h"

#include <algorithm>

#include "camsim_app/faults.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

using visca::FrameFault;
using visca::Op;

constexpr std::size_t mostWaiting = 16; // first answers waited for, per controller and camera

std::string hexOf(std::span<const std::uint8_t> bytes) { return visca::hexBytes(bytes); }

// Equal only when the lengths match as well: a message that merely begins with the other's bytes
// is a different one.
bool sameBytes(const visca::Message &a, std::span<const std::uint8_t> b) noexcept {
    const auto v = a.view();
    return std::equal(v.begin(), v.end(), b.begin(), b.end());
}

} // namespace

// Finds the controller's index, or adds a card and a tracker together, so that one index serves
// both lists. Callers here take their references only after this call, since it may grow the
// lists.
std::size_t Cards::indexOf(const std::string &controller) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i].controller() == controller) {
            return i;
        }
    }
    cards_.emplace_back(controller);
    trackers_.emplace_back();
    return cards_.size() - 1;
}

Card &Cards::of(const std::string &controller) { return cards_[indexOf(controller)]; }

bool Cards::anyBroken(Severity atLeast) const noexcept {
    return std::any_of(cards_.begin(), cards_.end(), [&](const Card &c) {
        return c.rulesBroken() > 0 || (atLeast == Severity::advice && c.rulesBroken(Severity::advice) > 0);
    });
}

// Leaves early when checkMessage() returns false. The standby rule is judged here because it rests
// on how the chain refused the message, which the bytes alone do not show. The address is tested
// before the camera is looked up.
void Cards::noteDecoding(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                         const visca::Decoded &d, const Chain &chain, const Via &via) {
    const auto hasCamera = [&chain](std::uint8_t address) { return chain.cameraAt(address) != nullptr; };
    if (!::cards::checkMessage(card, ms, bytes, length, d, {via.header, via.overIp}, hasCamera)) {
        return;
    }
    const CameraModel *camera = d.address >= 1 && d.address <= visca::highestAddress ? chain.cameraAt(d.address)
                                                                                      : nullptr;
    if (camera != nullptr && via.refusal == Refusal::standby) {
        card.noteRule(Rule::standbyCommand, ms, bytes,
                      std::string(d.row->name) + " to camera " + std::to_string(d.address) + " in standby",
                      via.header);
    }
}

// Decides what a new message means for the command this camera refused last. The same bytes settle
// it without a charge; a different command of the same kind closes it with one; anything else,
// such as an inquiry, leaves it open.
void Cards::noteResend(std::size_t index, std::uint64_t ms, const visca::Decoded &d,
                       std::span<const std::uint8_t> bytes) {
    if (d.address < 1 || d.address > visca::highestAddress) {
        return;
    }
    std::optional<Refused> &refused = trackers_[index].refused[d.address];
    if (!refused) {
        return;
    }
    if (sameBytes(refused->bytes, bytes)) {
        // The fault is tested first, as replyShape() needs the row of a message that decoded.
        refused.reset(); // sent again
    } else if (d.fault == FrameFault::none && visca::replyShape(*d.row) == visca::ReplyShape::ackCompletion &&
               ::cards::commandKind(d) == refused->kind) {
        leftRefused(index, ms, d.address, "another " + std::string(d.row->name) + " was sent instead (" +
                                              hexOf(bytes) + ")");
    }
}

// Charges the open refusal once: the reset makes a second call do nothing. The rule is noted at
// the present time, but with the bytes and header of the refused command, not of the message that
// displaced it.
void Cards::leftRefused(std::size_t index, std::uint64_t ms, std::uint8_t address, const std::string &why) {
    std::optional<Refused> &refused = trackers_[index].refused[address];
    if (!refused) {
        return;
    }
    cards_[index].noteRule(Rule::refusedNotResent, ms, refused->bytes.view(), ::cards::refusedDetail(refused->ms, why),
                           refused->header);
    refused.reset();
}

void Cards::message(std::uint64_t ms, const std::string &controller, std::span<const std::uint8_t> bytes,
                    std::size_t length, const visca::Decoded &d, bool answered, const Chain &chain, const Via &via) {
    const std::size_t index = indexOf(controller);
    Card &card = cards_[index];
    Tracker &t = trackers_[index];
    t.lastHeardMs = ms;
    t.idleNoted = false;
    if (!via.copy) {
        // A copy camsim made is neither counted nor charged: the controller sent it once.
        card.noteMessage();
        noteDecoding(card, ms, bytes, length, d, chain, via);
        noteResend(index, ms, d, bytes);
    }
    // Runs for copies too, unlike the counting and the checks above.
    noteDrive(index, d, bytes, chain);
    if (d.address < 1 || d.address > visca::highestAddress) {
        return;
    }
    if (!via.copy && !via.reordered && d.fault == FrameFault::none &&
        visca::replyShape(*d.row) == visca::ReplyShape::answer) {
        if (const auto soon = ::cards::fasterThanFrames(t.lastInquiryUs[d.address], ms * 1000)) {
            card.noteRule(Rule::fasterThanFrames, ms, bytes, *soon, via.header);
        }
    }
    // The controller wrote it this long before it arrived (a paced line):
    // an answer that left after that moment was not waited for.
    const std::uint64_t sentMs = ms - std::min(ms, via.onLineUs / 1000);
    std::deque<Waiting> &waiting = t.waiting[d.address];
    // An answered entry goes once its answer had left by sentMs, an unanswered one when it is
    // older than the longest wait. For a message at 1000 ms with 12500 us on the line, sentMs is
    // 988: an answer at 980 removes the entry, one at 990 does not. The loop stops at the first
    // entry that stays.
    while (!waiting.empty() && (waiting.front().answeredMs ? *waiting.front().answeredMs <= sentMs
                                                           : ms - waiting.front().ms > options_.replyDelayMs + answerWaitMs)) {
        waiting.pop_front();
    }
    const auto answeredBy = [sentMs](const std::optional<std::uint64_t> &at) { return at && *at <= sentMs; };
    // Searches from the newest back. An answer that left after sentMs does not count, since the
    // controller had already begun to write; an unasked reply it may have taken for its answer
    // does.
    const auto last = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Waiting &w) {
        return !w.excused && !answeredBy(w.answeredMs) && !answeredBy(w.seemedMs);
    });
    if (last != waiting.rend() && !via.copy && !via.reordered) {
        // The inner min gives 0 instead of wrapping round when this message was begun before the
        // earlier one had arrived.
        card.noteRule(Rule::beforeAck, ms, bytes,
                      "sent " + std::to_string(sentMs - std::min(sentMs, last->ms)) + " ms after " +
                          hexOf(last->bytes.view()) + ", which had no answer yet",
                      via.header);
    }
    if (!answered) {
        return;
    }
    // Makes room before the push, so the queue holds at most 16; the oldest entry is given up.
    if (waiting.size() == mostWaiting) {
        waiting.pop_front();
    }
    // A message that did not decode is queued as an inquiry, so an ACK cannot match it but an
    // error on socket 0 can. Copies and reordered messages are queued as excused: their replies
    // still need an entry to match, but charge nothing.
    waiting.push_back({ms, visca::Message::of(bytes.first(std::min(bytes.size(), visca::messageLimit))),
                       d.row != nullptr && d.fault == FrameFault::none ? d.row->op : Op::inquire,
                       via.copy || via.reordered, via.faultAnswered, via.header, ::cards::commandKind(d), std::nullopt,
                       std::nullopt});
}

// Follows sockets 1 and 2 of one camera: an ACK gives the socket to the command it answers, a
// completion or error frees it. Socket 0 names no socket and changes nothing.
void Cards::noteSockets(std::uint8_t address, const visca::Reply &reply, const Waiting &front) {
    if (reply.socket == 0 || reply.socket > 2) {
        return;
    }
    Held &h = held_[address][reply.socket];
    if (reply.kind == visca::ReplyKind::ack) {
        h = {front.bytes, true, front.excused};
    } else if (reply.kind == visca::ReplyKind::completion || reply.kind == visca::ReplyKind::error) {
        h.held = false;
    }
}

// Gives "X (socket 1) and Y (socket 2)" for the commands now held, or general words when no ACK
// was seen for either socket.
std::string Cards::holders(std::uint8_t address) const {
    std::string text;
    for (std::size_t socket = 1; socket <= 2; ++socket) {
        const Held &h = held_[address][socket];
        if (h.held) {
            text.append(text.empty() ? "" : " and ")
                .append(hexOf(h.bytes.view()))
                .append(" (socket ")
                .append(std::to_string(socket))
                .append(")");
        }
    }
    return text.empty() ? "commands under way" : text;
}

void Cards::reply(std::uint64_t ms, const std::string &controller, const TimedReply &r) {
    if (r.unasked || r.from < 1 || r.from > visca::highestAddress) {
        return;
    }
    const visca::Reply reply = visca::decodeReply(r.message.view());
    const std::size_t index = indexOf(controller);
    std::deque<Waiting> &waiting = trackers_[index].waiting[r.from];
    const bool error = reply.kind == visca::ReplyKind::error;
    const bool socketless = reply.socket == 0;
    // Which message a first answer can answer: an ACK a command's, an
    // inquiry's answer an inquiry's (or IF_Clear's), a cancel's reply a
    // cancel's; an error on socket 0, or a reply a fault made unreadable
    // (it takes the place of the answer it was), whichever waits first.
    const auto answers = [&](const Waiting &w) {
        switch (reply.kind) {
        case visca::ReplyKind::ack: return w.op != Op::inquire && w.op != Op::cancel && w.op != Op::interfaceClear;
        case visca::ReplyKind::completion:
            return socketless && (w.op == Op::inquire || w.op == Op::interfaceClear);
        // An error that names a socket answers a waiting message only if it is a cancel's; any
        // other ends a command whose ACK came before.
        case visca::ReplyKind::error:
            return socketless || (w.op == Op::cancel && (reply.errorCode == visca::commandCancelled ||
                                                          reply.errorCode == visca::noSocket));
        case visca::ReplyKind::malformed: return true;
        default: return false;
        }
    };
    // The first message still without an answer that this reply answers:
    // answers of one kind come in order, but a quick inquiry's answer may
    // overtake a slow command's ACK (camsim's measured pace draws each).
    const auto unanswered =
        std::find_if(waiting.begin(), waiting.end(), [&](const Waiting &w) { return !w.answeredMs && answers(w); });
    // The usual path for the completion after an ACK: the ACK already answered the message, so
    // only the socket is freed. The empty Waiting is never read, as noteSockets() looks at it for
    // an ACK only.
    if (unanswered == waiting.end()) {
        if (reply.kind == visca::ReplyKind::completion || reply.kind == visca::ReplyKind::error) {
            noteSockets(r.from, reply, Waiting{});
        }
        return;
    }
    Waiting &front = *unanswered;
    noteSockets(r.from, reply, front);
    const bool cancelAnswer = error && front.op == Op::cancel &&
                              (reply.errorCode == visca::commandCancelled || reply.errorCode == visca::noSocket);
    Card &card = cards_[index];
    const std::string answer = hexOf(r.message.view());
    // What a fault answered, a copy a fault made, or a refusal for sockets
    // a copy held, charges nothing.
    // The camera's own decision, unless a fault changed the bytes that carried it.
    const Refusal refusal = (r.marks & markOf(FaultKind::garble)) != 0 ? Refusal::none : r.refusal;
    const bool heldByCopy = held_[r.from][1].excused || held_[r.from][2].excused;
    const bool charged = !front.faultAnswered && !front.excused && !(heldByCopy && refusal == Refusal::bufferFull);
    if (charged && refusal == Refusal::bufferFull) {
        card.noteRule(Rule::bufferFull, ms, front.bytes.view(),
                      "answered " + answer + ": both sockets held " + holders(r.from), front.header);
        // One refusal is kept per camera, so an older one still open is charged before it is
        // replaced. A refused inquiry is not expected to be sent again.
        if (front.op != Op::inquire) {
            leftRefused(index, ms, r.from, "another command was refused in its place");
            trackers_[index].refused[r.from] = Refused{ms, front.bytes, front.kind, front.header};
        }
    } else if (charged && cancelAnswer && refusal == Refusal::cancelEmpty) {
        card.noteRule(Rule::cancelEmpty, ms, front.bytes.view(),
                      "socket " + std::to_string(reply.socket) + " held no command (answered " + answer + ")",
                      front.header);
    }
    // The entry stays in the queue: message() compares this time with the moment the next message
    // was begun, and removes it there.
    front.answeredMs = ms;
}

void Cards::unasked(std::uint64_t ms, const std::string &controller, std::uint8_t address) {
    if (address < 1 || address > visca::highestAddress) {
        return;
    }
    const auto card = std::find_if(cards_.begin(), cards_.end(), [&](const Card &c) { return c.controller() == controller; });
    if (card == cards_.end()) {
        return; // one that never sent waits for nothing
    }
    // One unasked reply marks one entry, the oldest with no mark yet. answeredMs stays empty, so
    // the true reply can still find it.
    for (Waiting &w : trackers_[static_cast<std::size_t>(card - cards_.begin())].waiting[address]) {
        if (!w.answeredMs && !w.seemedMs) {
            w.seemedMs = ms;
            return;
        }
    }
}


} // namespace camsim::app
