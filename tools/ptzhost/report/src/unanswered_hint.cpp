#include "report/unanswered_hint.h"

#include "report/words.h"
#include "visca/hex.h"

namespace ptzhost {
namespace {

// "VISCA address 1 (header 81)"; a header that names no camera address
// (the host's --params may give one) is named by itself.
std::string addressOf(std::uint8_t header) {
    const unsigned address = header & 0x0Fu;
    if ((header & 0xF0u) != 0x80u || address < 1 || address > 7) {
        return std::string("the header ").append(visca::hexByte(header));
    }
    std::string text = "VISCA address ";
    return text.append(std::to_string(address)).append(" (header ").append(visca::hexByte(header)).append(")");
}

} // namespace

void UnansweredHint::answeredFrom(const ReplyRecord &r) {
    if (r.tick && !r.frame.empty()) {
        addresses_[r.frame.front()].replied = true;
    }
}

void UnansweredHint::reply(const ReplyRecord &r) { answeredFrom(r); }

void UnansweredHint::frame(const FrameRecord &r) {
    for (const ReplyRecord &reply : r.replies) {
        answeredFrom(reply);
    }
}

void UnansweredHint::unanswered(const UnansweredRecord &r) {
    if (r.cutOff == CutOff::no && !r.frame.empty()) {
        ++addresses_[r.frame.front()].unanswered;
    }
}

std::optional<std::string> UnansweredHint::text() const {
    std::string where;
    bool anyReplied = false;
    for (const auto &[header, a] : addresses_) {
        if (a.unanswered == 0) {
            continue;
        }
        if (!where.empty()) {
            where += " and ";
        }
        where.append(counted(a.unanswered, "frame")).append(" sent to ").append(addressOf(header));
        anyReplied = anyReplied || a.replied;
    }
    if (where.empty()) {
        return std::nullopt;
    }
    std::string hint = "hint: ";
    hint.append(where)
        .append(" went unanswered")
        .append(anyReplied ? "" : ", and nothing at all came back from there")
        .append(". --probe finds the cameras on the line and the --address that reaches each; check the cable "
                "and the camera's power; a camera slower than ")
        .append(std::to_string(replyTimeoutMs_))
        .append(" ms needs a longer --reply-timeout");
    return hint;
}

} // namespace ptzhost
