/*
 * Collects evidence from replies and ended frames, and turns it into one hint on why frames went
 * unanswered. reply and frame both feed seen, which counts replies and marks the header byte that
 * was answered; frameEnd tallies bad ends under the same header byte. text reads these tallies and
 * tries the specific explanations before the general one, so it belongs after the records have
 * been fed in.
 */
#include "report/unanswered_hint.h"

#include <algorithm>

#include "report/warnings.h"
#include "report/words.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace ptzhost {
namespace {

// "VISCA address 1 (header 81)"; a header that names no camera address
// (the host's --params may give one) is named by itself.
std::string addressOf(std::uint8_t header) {
    // The low four bits are the address. Headers 81 to 87 name one camera; 88, the broadcast,
    // falls to the plain form.
    const unsigned address = header & 0x0Fu;
    if ((header & 0xF0u) != 0x80u || address < 1 || address > 7) {
        return std::string("the header ").append(visca::hexByte(header));
    }
    std::string text = "VISCA address ";
    return text.append(std::to_string(address)).append(" (header ").append(visca::hexByte(header)).append(")");
}

} // namespace

void UnansweredHint::seen(const ReplyRecord &r) {
    ++replies_;
    if (visca::decodeReply(r.bytes).kind != visca::ReplyKind::malformed) {
        ++viscaReplies_;
    }
    // A reply without a tick or without frame bytes credits no address, though it still counts in
    // the totals.
    if (r.tick && !r.frame.empty()) {
        addresses_[r.frame.front()].replied = true;
    }
    latestMs_ = std::max(latestMs_, r.lateMs);
}

void UnansweredHint::reply(const ReplyRecord &r) { seen(r); }

void UnansweredHint::frame(const FrameRecord &r) {
    for (const ReplyRecord &reply : r.replies) {
        seen(reply);
    }
}

void UnansweredHint::frameEnd(const FrameEndRecord &r) {
    // Without bytes there is no header to file the frame under.
    if (r.frame.empty()) {
        return;
    }
    // Other fates add nothing here, so text passes over an address that saw no others.
    if (r.fate == Fate::ambiguous) {
        ++addresses_[r.frame.front()].ambiguous;
    } else if (r.fate == Fate::unanswered) {
        ++addresses_[r.frame.front()].unanswered;
        // The conditional yields the counter itself, and whatever is not a missing completion
        // counts as a missing acknowledgement.
        ++(r.missing == Missing::completion ? noCompletion_ : noAck_);
    }
}

std::optional<std::string> UnansweredHint::text() const {
    std::string where;
    bool anyReplied = false;
    std::uint64_t ambiguous = 0;
    for (const auto &[header, a] : addresses_) {
        ambiguous += a.ambiguous;
        if (a.unanswered == 0 && a.ambiguous == 0) {
            continue;
        }
        if (!where.empty()) {
            where += " and ";
        }
        where.append(counted(a.unanswered + a.ambiguous, "frame")).append(" sent to ").append(addressOf(header));
        // Taken from the addresses named in the hint alone, so an answer from another camera does
        // not hide that nothing came back from these.
        anyReplied = anyReplied || a.replied;
    }
    if (where.empty()) {
        return std::nullopt;
    }
    const std::string timeout = std::to_string(replyTimeoutMs_) + " ms";
    std::string hint = "hint: ";
    hint.append(where).append(ambiguous > 0 ? " went unanswered or ended ambiguous" : " went unanswered");
    // Tested before the timing, because bytes that do not decode as VISCA say nothing about how
    // late a camera answers.
    if (replies_ > 0 && viscaReplies_ == 0) {
        return hint.append(": replies came, and none is a VISCA reply. Check that the device speaks VISCA and, "
                           "on a serial line, the baud rate and framing the driver announces");
    }
    // An ambiguous end is enough even when no measured reply was late. With a timeout of 1000 ms
    // and a latest reply at 1300 ms, the hint suggests 2000.
    if (replies_ > 0 && (latestMs_ > replyTimeoutMs_ || ambiguous > 0)) {
        hint.append(": the camera answers, but later than --reply-timeout (").append(timeout).append(")");
        if (latestMs_ > replyTimeoutMs_) {
            return hint.append("; a reply came ")
                .append(std::to_string(latestMs_))
                .append(" ms after its frame, and --reply-timeout ")
                .append(std::to_string(timeoutCovering(latestMs_)))
                .append(" would cover it");
        }
        return hint.append(", so that its late replies cannot be told from those of later frames; a longer "
                           "--reply-timeout keeps them apart");
    }
    // A single frame without an acknowledgement rules this out and leads to the general advice.
    // Late replies and ambiguous ends have already returned above.
    if (replies_ > 0 && noCompletion_ > 0 && noAck_ == 0) {
        return hint.append(": the camera acknowledged them and never completed them; it takes the commands but "
                           "does not carry them out, which a longer --reply-timeout will not change. Check the "
                           "camera's own state (power, menu, a fault, another controller)");
    }
    hint.append(anyReplied ? "" : ", and nothing at all came back from there")
        .append(". --probe finds the cameras on the line and the --address that reaches each; check the cable "
                "and the camera's power; a camera slower than ")
        .append(timeout)
        .append(" needs a longer --reply-timeout");
    return hint;
}

} // namespace ptzhost
