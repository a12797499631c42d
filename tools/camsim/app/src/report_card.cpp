#include "camsim_app/report_card.h"

#include <algorithm>

#include "camsim_app/faults.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

using visca::FrameFault;
using visca::Op;

constexpr auto breach = Severity::breach;
constexpr auto advice = Severity::advice;

constexpr RuleInfo ruleTable[] = {
    {Rule::beforeAck, "before-ack", breach,
     "a message sent to a camera before the controller's previous message to it got its first answer (ACK, "
     "error, or the inquiry's answer)",
     "a camera takes the next message only once it has answered the last: on a serial line the second is "
     "lost or garbles the first, and a controller that matches answers in order falls out of step",
     "makers' manuals: when sending commands continuously, wait until the ACK or error of the first command "
     "has come back, then send the next",
     "wait for each message's ACK, error or answer (or a timeout) before the next message to that camera"},
    {Rule::bufferFull, "buffer-full", advice,
     "a command refused with z0 60 03 FF (command buffer full): both of the camera's sockets held commands "
     "still under way",
     "a camera carries out two commands at once at most; the third is not carried out until the controller "
     "sends it again",
     "block-camera and PTZ-camera command lists: two command sockets; a third command while both execute "
     "gets z0 60 03 FF, flow control the controller is meant to handle",
     "wait for a completion before a third command, or send the refused command again once one comes"},
    {Rule::refusedNotResent, "refused-not-sent-again", breach,
     "a command refused with z0 60 03 FF that the controller did not send again before it sent another "
     "command of the same kind to that camera, or before it left",
     "the refused command was never carried out: the camera does what the controller believes it did not ask "
     "for, or misses what it believes it asked for",
     "block-camera and PTZ-camera command lists: a command answered buffer full is not carried out",
     "on z0 60 03 FF keep the command and send it again after the next completion from that camera"},
    {Rule::unknownMessage, "unknown-message", breach,
     "a message no catalogue row matches: an unknown command or inquiry, no command or inquiry category, an "
     "FF inside, fewer than 3 bytes, a header that is no controller's",
     "a camera answers a syntax error and does nothing: the controller speaks another camera's dialect, or "
     "its framing is off",
     "camera command lists: a message that is not in the list is answered with the syntax error y0 60 02 FF",
     "send only messages of the camera's command list, each framed 8x ... FF"},
    {Rule::wrongLength, "wrong-length", breach, "a known command or inquiry with the wrong number of bytes",
     "a camera answers a syntax error and does nothing; the bytes around it are often a framing fault",
     "camera command lists: each command and inquiry has its fixed bytes; any other length is a syntax error",
     "write each message with exactly the bytes its row of the command list has"},
    {Rule::badParameter, "bad-parameter", breach,
     "a known command with a parameter out of its range (a speed, a mode, a position nibble)",
     "a camera answers a syntax error, or takes a value it was never meant to",
     "camera command lists: each parameter has the range its row gives; a value outside it is a syntax error",
     "keep every parameter within the range the command list gives, one nibble to a byte where it says 0p"},
    {Rule::tooLong, "too-long", breach, "a message over 16 bytes before its FF",
     "a camera's buffer holds 16 bytes: it answers a message length error, and what follows may be read as "
     "a message of its own",
     "camera command lists: a message is at most 16 bytes; a longer one is answered y0 60 01 FF",
     "end every message with FF within 16 bytes"},
    {Rule::standbyCommand, "standby-command", breach,
     "a command other than power sent while the camera is in standby",
     "a camera in standby answers not executable to everything but power: the controller does not know the "
     "camera's power",
     "camera command lists: in standby, commands other than power are answered not executable (z0 6y 41 FF)",
     "ask the power inquiry (8x 09 04 00 FF) and power the camera on before sending it commands"},
    {Rule::cancelEmpty, "cancel-empty", breach, "a cancel (8x 2z FF) of a socket that held no command (z0 6z 05 FF)",
     "the controller has lost track of its sockets: the command it meant to cancel has ended, or never had "
     "that socket",
     "camera command lists: a cancel of a socket with no command is answered no socket (z0 6z 05 FF)",
     "cancel only the socket named by the ACK of a command that has not completed yet"},
    {Rule::driveLeftRunning, "drive-left-running", breach,
     "a pan/tilt, zoom or focus drive the controller started still running when it disconnected, when camsim "
     "stopped, or --idle-after seconds after its last message",
     "a drive goes on until a stop: a real camera pans into its limit or zooms on with nobody watching",
     "PTZ-camera command lists: a drive goes on until a stop command (8x 01 06 01 .. .. 03 03 FF, zoom and "
     "focus stop)",
     "send the stop of every drive started before disconnecting or going quiet"},
    {Rule::sequenceOrder, "sequence-order", breach,
     "VISCA over IP: a sequence number that jumps or goes back from the sender's previous one (the same "
     "number sent again is a re-send; a reset starts afresh)",
     "cameras that check the order refuse the message with 0F 01 and do not carry it out",
     "IP PTZ-camera command lists and NDI/VISCA PTZ camera manuals: the number counts up by one; any other is "
     "answered 02 01 0F 01; a re-send after a lost ACK keeps its number",
     "count the sequence number up by one for each new message; keep it only for a re-send"},
    {Rule::headerLength, "header-length", breach,
     "VISCA over IP: a header whose payload length does not match the bytes behind it, or a datagram shorter "
     "than a header and one byte",
     "a camera drops the datagram without a word: the controller waits for a timeout",
     "IP PTZ-camera command lists: an 8-byte header (type, length, sequence number) and then the payload of "
     "that length",
     "write the payload's own length in bytes 3 and 4 of the header"},
    {Rule::unknownPayloadType, "unknown-payload-type", breach, "VISCA over IP: a payload type no camera knows",
     "a camera answers 0F 02 (abnormal message type) and does not carry the message out",
     "IP PTZ-camera command lists: six payload types (01 00, 01 10, 01 11, 01 20, 02 00, 02 01); an NDI/VISCA "
     "PTZ camera's manual: any other is answered 0F 02",
     "send commands as 01 00, inquiries as 01 10, device settings as 01 20, RESET as 02 00"},
    {Rule::payloadTypeMismatch, "payload-type-mismatch", breach,
     "VISCA over IP: a command (8x 01 ...) sent with the inquiry's payload type 01 10, or an inquiry "
     "(8x 09 ...) with the command's 01 00",
     "a camera that reads the type answers 0F 02 (abnormal message type) or takes the message for what the "
     "type says",
     "IP PTZ-camera command lists: 01 00 carries a VISCA command, 01 10 a VISCA inquiry",
     "take the payload type from the message: 01 00 for 8x 01 ..., 01 10 for 8x 09 ..."},
    {Rule::broadcastOverIp, "broadcast-over-ip", breach,
     "VISCA over IP: Address Set (88 30 0x FF) or another message to every camera (88 ...)",
     "over IP the camera's address is fixed at 1: it refuses Address Set and broadcasts",
     "an IP PTZ camera's command list: broadcasts and Address Set are not allowed over IP; the camera is "
     "address 1, the controller 0",
     "over IP send to address 1 (81 ...) and leave out Address Set and broadcasts"},
    {Rule::noSuchCamera, "no-such-camera", breach, "a message to an address no camera of the chain has",
     "nobody answers: the controller waits for a timeout; an Address Set may be missing or the address wrong",
     "camera command lists: Address Set numbers the cameras of a chain from 1; a message to another address "
     "reaches nobody",
     "send Address Set first and use the addresses its answer counts (88 30 0w FF: w - 1 cameras)"},
    {Rule::broadcastCommand, "broadcast-command", breach,
     "a command or inquiry sent to every camera (88 ...) other than Address Set and IF_Clear",
     "cameras differ on it: some carry it out, some ignore it, none answers it; camsim does not carry it out",
     "camera command lists: of broadcasts only Address Set and IF_Clear (88 01 00 01 FF) are listed",
     "send the command to each camera's own address (8x ...)"},
    {Rule::noAddressSet, "no-address-set", advice,
     "on a serial line: the first command or inquiry sent with no Address Set (88 30 01 FF) and IF_Clear "
     "(88 01 00 01 FF) before it",
     "a camera fresh on a chain may have no address, or an address another camera also has; a command left "
     "in a socket from before may still run",
     "block-camera and PTZ-camera command lists: before controlling a chain, send Address Set and IF_Clear "
     "as broadcasts",
     "send 88 30 01 FF, then 88 01 00 01 FF, when the line opens"},
    {Rule::noReset, "no-reset", advice,
     "VISCA over IP: the first message with a header sent with no RESET (02 00, payload 01) before it",
     "a camera that checks the order expects the number it last saw plus one, from this or an earlier "
     "controller: the first message may be refused with 0F 01",
     "IP PTZ-camera command lists: RESET sets the expected sequence number to 0 and is answered 02 01 01",
     "send 02 00 00 01 00 00 00 00 01 and wait for its answer before the first message"},
    {Rule::bareOnHeaderPort, "bare-on-header-port", advice,
     "VISCA over IP: a bare VISCA message (8x ... FF, no header) sent to the port that expects the header",
     "a camera that expects the header drops a bare datagram or reads its bytes as a header; raw VISCA is its "
     "own dialect on other ports",
     "an IP PTZ camera's command list: port 52381 takes the 8-byte header; one maker's cameras take raw "
     "VISCA on TCP 5678 and UDP 1259",
     "put the 8-byte header before each message on port 52381, or send raw VISCA to the raw port"},
    {Rule::fasterThanFrames, "faster-than-frames", advice,
     "an inquiry to a camera less than one video frame (16.7 ms at 59.94 fps) after the last one",
     "a camera takes one VISCA message per video frame: inquiries sent faster queue up or are lost, and "
     "their answers come late",
     "a camera maker's VISCA document: one message per video frame; ACK and completion within 4 frames",
     "ask each camera at most once a frame: poll positions at 30 Hz or less"},
};
static_assert(std::size(ruleTable) == static_cast<std::size_t>(Rule::count));

constexpr std::size_t mostWaiting = 16; // first answers waited for, per controller and camera

std::string hexOf(std::span<const std::uint8_t> bytes) { return visca::hexBytes(bytes); }

bool sameBytes(const visca::Message &a, std::span<const std::uint8_t> b) noexcept {
    const auto v = a.view();
    return std::equal(v.begin(), v.end(), b.begin(), b.end());
}

// The bytes a row's pattern writes: two-letter tokens one space apart.
std::size_t patternLength(const visca::Row &row) noexcept { return (row.pattern.size() + 1) / 3; }

const CameraModel *cameraAt(const Chain &chain, std::uint8_t address, std::size_t *index = nullptr) noexcept {
    for (std::size_t i = 0; i < chain.cameras().size(); ++i) {
        if (address != 0 && chain.cameras()[i].address() == address) {
            if (index != nullptr) {
                *index = i;
            }
            return &chain.cameras()[i];
        }
    }
    return nullptr;
}

// Which drive a row starts or stops: 0 pan/tilt, 1 zoom, 2 focus.
std::optional<std::size_t> driveKind(Op op) noexcept {
    switch (op) {
    case Op::panTiltDrive: return 0;
    case Op::zoomDrive: return 1;
    case Op::focusDrive: return 2;
    default: return std::nullopt;
    }
}

bool running(const CameraModel &camera, std::size_t kind) noexcept {
    const CameraStatus &s = camera.status();
    switch (kind) {
    case 0: return s.pan != PanDirection::stop || s.tilt != TiltDirection::stop;
    case 1: return s.zoom.direction != LensDirection::stop;
    default: return s.focus.direction != LensDirection::stop;
    }
}

constexpr const char *driveNames[] = {"pan/tilt", "zoom", "focus"};

// What another command must differ in to leave a refused one behind: the
// same drive (pan/tilt, zoom, focus, moved or driven), or the same row.
const void *kindOf(const visca::Decoded &d) noexcept {
    static constexpr char panTilt = 0, zoom = 0, focus = 0;
    if (d.row == nullptr) {
        return nullptr;
    }
    switch (d.row->op) {
    case Op::panTiltDrive:
    case Op::absolutePosition:
    case Op::relativePosition:
    case Op::home:
    case Op::panTiltReset:
    case Op::memoryRecall: return &panTilt;
    case Op::zoomDrive:
    case Op::zoomDirect: return &zoom;
    case Op::focusDrive:
    case Op::focusDirect:
    case Op::onePushFocus:
    case Op::focusInfinity: return &focus;
    default: return d.row;
    }
}

std::string secondsText(std::uint64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

} // namespace

std::string faultText(std::span<const std::uint8_t> bytes, visca::FrameFault fault) {
    if (fault == FrameFault::unknownCommand && bytes.size() > 1 && bytes[1] == visca::inquiryCategory) {
        return "unknown inquiry";
    }
    return visca::describeFault(fault);
}

std::span<const RuleInfo> rules() noexcept { return ruleTable; }
std::string_view severityName(Severity severity) noexcept {
    return severity == Severity::breach ? "breach" : "advice";
}
const RuleInfo &ruleInfo(Rule rule) noexcept { return ruleTable[static_cast<std::size_t>(rule)]; }

void Card::noteRule(Rule rule, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::string detail,
                    std::optional<IpHeader> header) {
    Tally &t = tallies_[static_cast<std::size_t>(rule)];
    ++t.count;
    if (t.examples.size() < mostExamples) {
        t.examples.push_back({ms, hexOf(bytes), std::move(detail), std::move(header)});
        t.first = t.examples.front();
    }
}

void Card::noteFault(std::string_view fault) {
    const auto at = faults_.find(fault);
    if (at == faults_.end()) {
        faults_.emplace(std::string(fault), 1);
    } else {
        ++at->second;
    }
}

std::size_t Card::rulesBroken(Severity severity) const noexcept {
    std::size_t n = 0;
    for (const RuleInfo &info : ruleTable) {
        n += info.severity == severity && tally(info.rule).count > 0 ? std::size_t{1} : std::size_t{0};
    }
    return n;
}

std::uint64_t Card::timesBroken(Severity severity) const noexcept {
    std::uint64_t n = 0;
    for (const RuleInfo &info : ruleTable) {
        n += info.severity == severity ? tally(info.rule).count : 0;
    }
    return n;
}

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

void Cards::noteDecoding(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                         const visca::Decoded &d, const Chain &chain, const Via &via) {
    const std::optional<IpHeader> &header = via.header;
    if (d.address == visca::broadcastHeader - 0x80 && d.fault != FrameFault::none) {
        if (const auto as = visca::decodeBroadcastCommand(bytes)) {
            card.noteRule(Rule::broadcastCommand, ms, bytes,
                          std::string(as->row->name) + " to every camera: not carried out, not answered", header);
            return;
        }
    }
    switch (d.fault) {
    case FrameFault::none: break;
    case FrameFault::tooLong:
        card.noteRule(Rule::tooLong, ms, bytes, std::to_string(length) + " bytes, 16 at most", header);
        return;
    case FrameFault::wrongLength:
        card.noteRule(Rule::wrongLength, ms, bytes,
                      std::string(d.row->name) + " has " + std::to_string(patternLength(*d.row)) + " bytes, not " +
                          std::to_string(bytes.size()),
                      header);
        return;
    case FrameFault::badParameter:
        card.noteRule(Rule::badParameter, ms, bytes, std::string(d.row->name) + ": a parameter out of its range", header);
        return;
    default: card.noteRule(Rule::unknownMessage, ms, bytes, faultText(bytes, d.fault), header); return;
    }
    const bool toOne = d.address >= 1 && d.address <= visca::highestAddress;
    const CameraModel *camera = toOne ? cameraAt(chain, d.address) : nullptr;
    if (toOne && camera == nullptr) {
        card.noteRule(Rule::noSuchCamera, ms, bytes, "no camera of the chain has address " + std::to_string(d.address), header);
        return;
    }
    if (camera != nullptr && via.refusal == Refusal::standby) {
        card.noteRule(Rule::standbyCommand, ms, bytes,
                      std::string(d.row->name) + " to camera " + std::to_string(d.address) + " in standby", header);
    }
}

void Cards::noteDrive(std::size_t index, const visca::Decoded &d, std::span<const std::uint8_t> bytes,
                      const Chain &chain) {
    if (d.fault != FrameFault::none) {
        return;
    }
    const auto kind = driveKind(d.row->op);
    std::size_t camera = 0;
    if (kind && cameraAt(chain, d.address, &camera) != nullptr) {
        drives_[camera][*kind] = {index + 1, visca::Message::of(bytes)};
    }
}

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
        refused.reset(); // sent again
    } else if (d.fault == FrameFault::none && visca::replyShape(*d.row) == visca::ReplyShape::ackCompletion &&
               kindOf(d) == refused->kind) {
        leftRefused(index, ms, d.address, "another " + std::string(d.row->name) + " was sent instead (" +
                                              hexOf(bytes) + ")");
    }
}

void Cards::leftRefused(std::size_t index, std::uint64_t ms, std::uint8_t address, const std::string &why) {
    std::optional<Refused> &refused = trackers_[index].refused[address];
    if (!refused) {
        return;
    }
    cards_[index].noteRule(Rule::refusedNotResent, ms, refused->bytes.view(),
                           "refused with buffer full at " + std::to_string(refused->ms / 1000) + "." +
                               std::to_string(refused->ms % 1000 / 100) + std::to_string(refused->ms % 100 / 10) +
                               std::to_string(refused->ms % 10) + " and never sent again: " + why,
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
        if (via.overIp && !bytes.empty() && bytes[0] == visca::broadcastHeader) {
            const auto as = visca::decodeBroadcastCommand(bytes);
            const std::string name = d.row != nullptr && d.fault == FrameFault::none ? std::string(d.row->name)
                                     : as                                            ? std::string(as->row->name)
                                                                                     : std::string("a message");
            card.noteRule(Rule::broadcastOverIp, ms, bytes, name + " to every camera over IP", via.header);
        } else {
            noteDecoding(card, ms, bytes, length, d, chain, via);
        }
        noteResend(index, ms, d, bytes);
    }
    noteDrive(index, d, bytes, chain);
    if (d.address < 1 || d.address > visca::highestAddress) {
        return;
    }
    if (!via.copy && !via.reordered && d.fault == FrameFault::none &&
        visca::replyShape(*d.row) == visca::ReplyShape::answer) {
        const std::uint64_t us = ms * 1000;
        auto &last = t.lastInquiryUs[d.address];
        if (last && us - *last < frameUs) {
            card.noteRule(Rule::fasterThanFrames, ms, bytes,
                          "sent " + std::to_string((us - *last) / 1000) + " ms after the inquiry before it",
                          via.header);
        }
        last = us;
    }
    // The controller wrote it this long before it arrived (a paced line):
    // an answer that left after that moment was not waited for.
    const std::uint64_t sentMs = ms - std::min(ms, via.onLineUs / 1000);
    std::deque<Waiting> &waiting = t.waiting[d.address];
    while (!waiting.empty() && (waiting.front().answeredMs ? *waiting.front().answeredMs <= sentMs
                                                           : ms - waiting.front().ms > options_.replyDelayMs + answerWaitMs)) {
        waiting.pop_front();
    }
    const auto answeredBy = [sentMs](const std::optional<std::uint64_t> &at) { return at && *at <= sentMs; };
    const auto last = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Waiting &w) {
        return !w.excused && !answeredBy(w.answeredMs) && !answeredBy(w.seemedMs);
    });
    if (last != waiting.rend() && !via.copy && !via.reordered) {
        card.noteRule(Rule::beforeAck, ms, bytes,
                      "sent " + std::to_string(sentMs - std::min(sentMs, last->ms)) + " ms after " +
                          hexOf(last->bytes.view()) + ", which had no answer yet",
                      via.header);
    }
    if (!answered) {
        return;
    }
    if (waiting.size() == mostWaiting) {
        waiting.pop_front();
    }
    waiting.push_back({ms, visca::Message::of(bytes.first(std::min(bytes.size(), visca::messageLimit))),
                       d.row != nullptr && d.fault == FrameFault::none ? d.row->op : Op::inquire,
                       via.copy || via.reordered, via.faultAnswered, via.header, kindOf(d), std::nullopt,
                       std::nullopt});
}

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
    // The first message still without an answer: answers come in order.
    const auto unanswered =
        std::find_if(waiting.begin(), waiting.end(), [](const Waiting &w) { return !w.answeredMs; });
    if (unanswered == waiting.end()) {
        if (reply.kind == visca::ReplyKind::completion || reply.kind == visca::ReplyKind::error) {
            noteSockets(r.from, reply, Waiting{});
        }
        return;
    }
    Waiting &front = *unanswered;
    noteSockets(r.from, reply, front);
    const bool error = reply.kind == visca::ReplyKind::error;
    const bool socketless = reply.socket == 0;
    const bool cancelAnswer = error && front.op == Op::cancel &&
                              (reply.errorCode == visca::commandCancelled || reply.errorCode == visca::noSocket);
    const bool answerOrClear = reply.kind == visca::ReplyKind::completion && socketless &&
                               (front.op == Op::inquire || front.op == Op::interfaceClear);
    // A reply a fault made unreadable takes the place of the answer it was:
    // the controller waited, and was answered, with bytes it cannot read.
    const bool unreadable = reply.kind == visca::ReplyKind::malformed;
    if (!(reply.kind == visca::ReplyKind::ack || (error && socketless) || cancelAnswer || answerOrClear ||
          unreadable)) {
        return;
    }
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
        if (front.op != Op::inquire) {
            leftRefused(index, ms, r.from, "another command was refused in its place");
            trackers_[index].refused[r.from] = Refused{ms, front.bytes, front.kind, front.header};
        }
    } else if (charged && cancelAnswer && refusal == Refusal::cancelEmpty) {
        card.noteRule(Rule::cancelEmpty, ms, front.bytes.view(),
                      "socket " + std::to_string(reply.socket) + " held no command (answered " + answer + ")",
                      front.header);
    }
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
    for (Waiting &w : trackers_[static_cast<std::size_t>(card - cards_.begin())].waiting[address]) {
        if (!w.answeredMs && !w.seemedMs) {
            w.seemedMs = ms;
            return;
        }
    }
}

std::string Cards::runningDrives(std::size_t index, const Chain &chain, visca::Message &firstBytes) const {
    std::string text;
    for (std::size_t camera = 0; camera < chain.cameras().size(); ++camera) {
        for (std::size_t kind = 0; kind < driveKinds; ++kind) {
            const Drive &drive = drives_[camera][kind];
            if (drive.owner != index + 1 || !running(chain.cameras()[camera], kind)) {
                continue;
            }
            if (text.empty()) {
                firstBytes = drive.bytes;
            }
            text.append(text.empty() ? "" : ", ")
                .append(driveNames[kind])
                .append(" drive of camera ")
                .append(std::to_string(camera + 1));
        }
    }
    return text;
}

void Cards::leftRunning(std::size_t index, std::uint64_t ms, const Chain &chain, const std::string &when,
                        bool release) {
    visca::Message bytes;
    const std::string drives = runningDrives(index, chain, bytes);
    // A drive already reported after the quiet stretch is the same one left.
    if (!drives.empty() && !trackers_[index].idleNoted) {
        cards_[index].noteRule(Rule::driveLeftRunning, ms, bytes.view(), when + ": " + drives + " still running");
    }
    if (!release) {
        return;
    }
    for (auto &camera : drives_) {
        for (Drive &drive : camera) {
            drive.owner = drive.owner == index + 1 ? 0 : drive.owner;
        }
    }
}

void Cards::departed(std::uint64_t ms, const std::string &controller, const Chain &chain) {
    const std::size_t index = indexOf(controller);
    leftRunning(index, ms, chain, "disconnected", true);
    for (std::uint8_t address = 1; address <= visca::highestAddress; ++address) {
        leftRefused(index, ms, address, "the controller disconnected");
    }
}

void Cards::idle(std::uint64_t ms, const Chain &chain) {
    if (options_.idleAfterMs == 0) {
        return;
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Tracker &t = trackers_[i];
        if (t.idleNoted || ms - t.lastHeardMs < options_.idleAfterMs) {
            continue;
        }
        const std::uint64_t before = cards_[i].tally(Rule::driveLeftRunning).count;
        leftRunning(i, ms, chain, "no message for " + secondsText(ms - t.lastHeardMs), false);
        t.idleNoted = cards_[i].tally(Rule::driveLeftRunning).count > before;
    }
}

void Cards::stopped(std::uint64_t ms, const Chain &chain) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        leftRunning(i, ms, chain, "camsim stopped", true);
        for (std::uint8_t address = 1; address <= visca::highestAddress; ++address) {
            leftRefused(i, ms, address, "camsim stopped");
        }
    }
}

} // namespace camsim::app
