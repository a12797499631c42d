/*
 * Finds which cameras answer on an open link and reads the version, position, zoom and focus mode
 * of each. probe() first sends two broadcasts, IF_Clear and the address setting, whose answer
 * tells how far the addresses go; askCamera() then puts its inquiries to one address after
 * another. They share one Exchanger, which waits for an answer or the timeout before the next
 * message leaves. Silence leaves a field unset, while a failed send or receive ends the probe with
 * false.
 */
#include "session/probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "visca/catalogue.h"
#include "visca/reply.h"

namespace ptzhost {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Sends one message and returns the first reply that answers it: for a
// broadcast the message that comes back from the chain, for an inquiry an
// answer or an error from the address asked. Other replies are passed over.
class Exchanger {
public:
    Exchanger(Link &link, int timeoutMs, bool (*stopRequested)() noexcept) noexcept
        : link_(link), timeoutMs_(timeoutMs), stopRequested_(stopRequested) {}

    // True once a stop request came: every ask after it gets no answer.
    bool stopped() const noexcept { return stopRequested_ != nullptr && stopRequested_(); }

    // False means that the link failed and error tells why. Silence and a stop request both return
    // true with answer empty, so callers must look at answer as well.
    bool ask(const Bytes &message, std::optional<visca::Message> &answer, std::string &error) {
        answer.reset();
        if (stopped()) {
            return true;
        }
        if (!link_.send(message, error)) {
            return false;
        }
        // One deadline for the whole exchange, so unrelated replies cannot prolong it. With a
        // timeout of 120 ms and a silent line, the reads wait about 50, 50 and 20 ms.
        const auto giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs_);
        while (!answer) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            if (left <= 0 || stopped()) {
                return true;
            }
            // In short steps, so that a stop request is seen at once.
            Bytes received;
            if (!link_.receive(std::min<std::int64_t>(left, 50), received, error)) {
                return false;
            }
            // The bytes after the answer still go through the splitter, so that a message begun in
            // this read can be finished by a later one; the first match is kept.
            for (const std::uint8_t byte : received) {
                const auto m = stream_.push(byte);
                if (m && !answer && answers(message, m->view())) {
                    answer = visca::Message::of(m->view());
                }
            }
        }
        return true;
    }

private:
    static bool answers(const Bytes &message, std::span<const std::uint8_t> reply) {
        if (message[0] == visca::broadcastHeader) {
            // The second byte tells the broadcasts apart: an IF_Clear coming back late (0x01) is
            // not taken for the address setting (0x30).
            return reply.size() >= 3 && reply[0] == visca::broadcastHeader && reply[1] == message[1];
        }
        const visca::Reply r = visca::decodeReply(reply);
        // The low three bits of the header are the address, 1 in 0x81. An acknowledgement is
        // passed over, as the completion is still to come.
        return reply[0] == visca::replyHeader(static_cast<std::uint8_t>(message[0] & 0x07)) &&
               (r.kind == visca::ReplyKind::completion || r.kind == visca::ReplyKind::error);
    }

    Link &link_;
    int timeoutMs_;
    bool (*stopRequested_)() noexcept;
    visca::FrameSplitter stream_{visca::FrameSplitter::Overlong::cutLong};
};

// Asks one inquiry of the catalogue; the fields of its answer, if one came
// in the answer's shape.
bool askFields(Exchanger &x, std::uint8_t address, const char *name, std::optional<visca::Fields> &fields,
               std::string &error) {
    fields.reset();
    const visca::Row *row = visca::findRow(name);
    const auto message = row != nullptr ? visca::encode(*row, address) : std::nullopt;
    // A name that is not in the catalogue or cannot be encoded counts as unanswered, not as a link
    // failure.
    if (!message) {
        return true;
    }
    const auto bytes = message->view();
    std::optional<visca::Message> a;
    if (!x.ask({bytes.begin(), bytes.end()}, a, error)) {
        return false;
    }
    if (a) {
        fields = visca::decodeAnswer(*row, a->view());
    }
    return true;
}

std::uint16_t word(const visca::Fields &f, char field) { return static_cast<std::uint16_t>(f.get(field)); }

// Each inquiry may wait out the full timeout, so a silent camera costs four of them. After a stop
// request the remaining ones return at once without sending.
bool askCamera(Exchanger &x, ProbedCamera &camera, std::string &error) {
    std::optional<visca::Fields> f;
    const std::uint8_t n = camera.address;
    if (!askFields(x, n, "version", f, error)) {
        return false;
    }
    if (f) {
        camera.version = VersionInfo{word(*f, 'V'), word(*f, 'M'), word(*f, 'R'), static_cast<std::uint8_t>(f->get('S'))};
    }
    if (!askFields(x, n, "pan-tilt-position", f, error)) {
        return false;
    }
    if (f) {
        // The 16 bits are read as signed, since positions run both ways from the centre: 0xFF00
        // becomes -256.
        camera.panTilt = PanTiltPosition{static_cast<std::int16_t>(word(*f, 'Y')), static_cast<std::int16_t>(word(*f, 'Z'))};
    }
    if (!askFields(x, n, "zoom-position", f, error)) {
        return false;
    }
    if (f) {
        camera.zoom = word(*f, 'p');
    }
    if (!askFields(x, n, "focus-mode", f, error)) {
        return false;
    }
    // Any other value leaves autoFocus unset, so an unknown mode is not reported as manual.
    if (f && (f->get('p') == 0x02 || f->get('p') == 0x03)) {
        camera.autoFocus = f->get('p') == 0x02;
    }
    return true;
}

} // namespace

bool probe(Link &link, int replyTimeoutMs, ProbeResult &result, std::string &error,
           bool (*stopRequested)() noexcept) {
    Exchanger x(link, replyTimeoutMs, stopRequested);
    std::optional<visca::Message> a;
    // Emptied first, so that after a failure result holds only what this probe had found until
    // then.
    result = {};
    if (!x.ask({visca::broadcastHeader, 0x01, 0x00, 0x01, visca::terminator}, a, error)) {
        return false;
    }
    result.interfaceCleared = a.has_value();
    if (!x.ask({visca::broadcastHeader, 0x30, 0x01, visca::terminator}, a, error)) {
        return false;
    }
    const visca::Message answer = a.value_or(visca::Message{});
    // The address setting comes back with the next free address: 3 after two cameras, which makes
    // last 2. The length and range are checked because this value bounds the loop below.
    if (a && answer.length == 4 && answer.bytes[2] >= 1 && answer.bytes[2] <= visca::highestAddress + 1) {
        result.nextAddress = answer.bytes[2];
    }
    // Without a usable count only address 1 is tried.
    const std::uint8_t last = result.nextAddress ? static_cast<std::uint8_t>(*result.nextAddress - 1) : 1;
    for (std::uint8_t address = 1; address <= last && !x.stopped(); ++address) {
        ProbedCamera camera;
        camera.address = address;
        if (!askCamera(x, camera, error)) {
            return false;
        }
        // A camera counted by the chain is listed even if it stayed silent; the one tried without
        // a count is listed only if it answered.
        if (result.nextAddress || camera.answered()) {
            result.cameras.push_back(camera);
        }
    }
    // Tells the caller that unset fields or absent cameras may be due to the stop and not to
    // silence.
    result.interrupted = x.stopped();
    return true;
}

} // namespace ptzhost
