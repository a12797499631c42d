#include "camsim_app/report_card.h"

#include <algorithm>

#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

using visca::FrameFault;
using visca::Op;

constexpr RuleInfo ruleTable[] = {
    {Rule::beforeAck, "before-ack",
     "a message sent to a camera before the controller's previous message to it got its first answer (ACK, "
     "error, or the inquiry's answer)",
     "a camera takes the next message only once it has answered the last: on a serial line the second is "
     "lost or garbles the first, and a controller that matches answers in order falls out of step"},
    {Rule::bufferFull, "buffer-full",
     "a command refused with z0 60 03 FF (command buffer full): both of the camera's sockets held commands "
     "still under way",
     "a camera carries out two commands at once at most; the third is not carried out, and a controller "
     "that does not wait for completions loses commands"},
    {Rule::unknownMessage, "unknown-message",
     "a message no catalogue row matches: an unknown command or inquiry, no command or inquiry category, an "
     "FF inside, fewer than 3 bytes, a header that is no controller's",
     "a camera answers a syntax error and does nothing: the controller speaks another camera's dialect, or "
     "its framing is off"},
    {Rule::wrongLength, "wrong-length", "a known command or inquiry with the wrong number of bytes",
     "a camera answers a syntax error and does nothing; the bytes around it are often a framing fault"},
    {Rule::badParameter, "bad-parameter",
     "a known command with a parameter out of its range (a speed, a mode, a position nibble)",
     "a camera answers a syntax error, or takes a value it was never meant to"},
    {Rule::tooLong, "too-long", "a message over 16 bytes before its FF",
     "a camera's buffer holds 16 bytes: it answers a message length error, and what follows may be read as "
     "a message of its own"},
    {Rule::standbyCommand, "standby-command", "a command other than power sent while the camera is in standby",
     "a camera in standby answers not executable to everything but power: the controller does not know the "
     "camera's power"},
    {Rule::cancelEmpty, "cancel-empty", "a cancel (8x 2z FF) of a socket that held no command (z0 6z 05 FF)",
     "the controller has lost track of its sockets: the command it meant to cancel has ended, or never had "
     "that socket"},
    {Rule::driveLeftRunning, "drive-left-running",
     "a pan/tilt, zoom or focus drive the controller started still running when it disconnected, when camsim "
     "stopped, or --idle-after seconds after its last message",
     "a drive goes on until a stop: a real camera pans into its limit or zooms on with nobody watching"},
    {Rule::sequenceOrder, "sequence-order",
     "VISCA over IP: a sequence number that is not the sender's previous one plus one (a reset starts afresh)",
     "cameras that check the order refuse the message with 0F 01 and do not carry it out"},
    {Rule::headerLength, "header-length",
     "VISCA over IP: a header whose payload length does not match the bytes behind it, or a datagram shorter "
     "than a header and one byte",
     "a camera drops the datagram without a word: the controller waits for a timeout"},
    {Rule::unknownPayloadType, "unknown-payload-type", "VISCA over IP: a payload type no camera knows",
     "a camera answers 0F 02 (abnormal message type) and does not carry the message out"},
    {Rule::tooFast, "too-fast", "on a paced line: bytes written faster than the line carries at its rate",
     "a real line carries 960 bytes a second at 9600 baud: a controller that counts on more has its timing "
     "wrong on a real camera"},
    {Rule::noSuchCamera, "no-such-camera", "a message to an address no camera of the chain has",
     "nobody answers: the controller waits for a timeout; an Address Set may be missing or the address wrong"},
    {Rule::broadcastCommand, "broadcast-command",
     "a command or inquiry sent to every camera (88 ...) other than Address Set and IF_Clear",
     "cameras differ on it: some carry it out, some ignore it, none answers it; camsim does not carry it out"},
};
static_assert(std::size(ruleTable) == static_cast<std::size_t>(Rule::count));

constexpr std::size_t mostWaiting = 16; // first answers waited for, per controller and camera

std::string hexOf(std::span<const std::uint8_t> bytes) { return visca::hexBytes(bytes); }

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

std::string secondsText(std::uint64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

} // namespace

std::span<const RuleInfo> rules() noexcept { return ruleTable; }
const RuleInfo &ruleInfo(Rule rule) noexcept { return ruleTable[static_cast<std::size_t>(rule)]; }

void Card::noteRule(Rule rule, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::string detail) {
    Tally &t = tallies_[static_cast<std::size_t>(rule)];
    if (t.count++ == 0) {
        t.first = {ms, hexOf(bytes), std::move(detail)};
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

std::size_t Card::rulesBroken() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(tallies_.begin(), tallies_.end(), [](const Tally &t) { return t.count > 0; }));
}

std::uint64_t Card::timesBroken() const noexcept {
    std::uint64_t n = 0;
    for (const Tally &t : tallies_) {
        n += t.count;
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

bool Cards::anyBroken() const noexcept {
    return std::any_of(cards_.begin(), cards_.end(), [](const Card &c) { return c.rulesBroken() > 0; });
}

void Cards::noteDecoding(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                         const visca::Decoded &d, const Chain &chain) {
    if (d.address == visca::broadcastHeader - 0x80 && d.fault != FrameFault::none) {
        if (const auto as = visca::decodeBroadcastCommand(bytes)) {
            card.noteRule(Rule::broadcastCommand, ms, bytes,
                          std::string(as->row->name) + " to every camera: not carried out, not answered");
            return;
        }
    }
    switch (d.fault) {
    case FrameFault::none: break;
    case FrameFault::tooLong:
        card.noteRule(Rule::tooLong, ms, bytes, std::to_string(length) + " bytes, 16 at most");
        return;
    case FrameFault::wrongLength:
        card.noteRule(Rule::wrongLength, ms, bytes,
                      std::string(d.row->name) + " has " + std::to_string(patternLength(*d.row)) + " bytes, not " +
                          std::to_string(bytes.size()));
        return;
    case FrameFault::badParameter:
        card.noteRule(Rule::badParameter, ms, bytes, std::string(d.row->name) + ": a parameter out of its range");
        return;
    default: card.noteRule(Rule::unknownMessage, ms, bytes, visca::describeFault(d.fault)); return;
    }
    const bool toOne = d.address >= 1 && d.address <= visca::highestAddress;
    const CameraModel *camera = toOne ? cameraAt(chain, d.address) : nullptr;
    if (toOne && camera == nullptr) {
        card.noteRule(Rule::noSuchCamera, ms, bytes, "no camera of the chain has address " + std::to_string(d.address));
        return;
    }
    if (camera != nullptr && camera->standby() && visca::replyShape(*d.row) == visca::ReplyShape::ackCompletion &&
        d.row->op != Op::power) {
        card.noteRule(Rule::standbyCommand, ms, bytes,
                      std::string(d.row->name) + " to camera " + std::to_string(d.address) + " in standby");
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

void Cards::message(std::uint64_t ms, const std::string &controller, std::span<const std::uint8_t> bytes,
                    std::size_t length, const visca::Decoded &d, bool answered, const Chain &chain) {
    const std::size_t index = indexOf(controller);
    Card &card = cards_[index];
    Tracker &t = trackers_[index];
    card.noteMessage();
    t.lastHeardMs = ms;
    t.idleNoted = false;
    noteDecoding(card, ms, bytes, length, d, chain);
    noteDrive(index, d, bytes, chain);
    if (d.address < 1 || d.address > visca::highestAddress) {
        return;
    }
    std::deque<Waiting> &waiting = t.waiting[d.address];
    while (!waiting.empty() && ms - waiting.front().ms > options_.replyDelayMs + answerWaitMs) {
        waiting.pop_front();
    }
    if (!waiting.empty()) {
        const Waiting &last = waiting.back();
        card.noteRule(Rule::beforeAck, ms, bytes,
                      "sent " + std::to_string(ms - last.ms) + " ms after " + hexOf(last.bytes.view()) +
                          ", which had no answer yet");
    }
    if (!answered) {
        return;
    }
    if (waiting.size() == mostWaiting) {
        waiting.pop_front();
    }
    waiting.push_back({ms, visca::Message::of(bytes.first(std::min(bytes.size(), visca::messageLimit))),
                       d.row != nullptr && d.fault == FrameFault::none ? d.row->op : Op::inquire});
}

void Cards::reply(std::uint64_t ms, const std::string &controller, const TimedReply &r) {
    if (r.unasked || r.from < 1 || r.from > visca::highestAddress) {
        return;
    }
    const std::size_t index = indexOf(controller);
    std::deque<Waiting> &waiting = trackers_[index].waiting[r.from];
    if (waiting.empty()) {
        return;
    }
    const Waiting &front = waiting.front();
    const visca::Reply reply = visca::decodeReply(r.message.view());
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
    if (error && socketless && reply.errorCode == visca::commandBufferFull) {
        card.noteRule(Rule::bufferFull, ms, front.bytes.view(),
                      "answered " + answer + ": both sockets held commands under way");
    } else if (cancelAnswer && reply.errorCode == visca::noSocket) {
        card.noteRule(Rule::cancelEmpty, ms, front.bytes.view(),
                      "socket " + std::to_string(reply.socket) + " held no command (answered " + answer + ")");
    }
    waiting.pop_front();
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
    leftRunning(indexOf(controller), ms, chain, "disconnected", true);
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
    }
}

} // namespace camsim::app
