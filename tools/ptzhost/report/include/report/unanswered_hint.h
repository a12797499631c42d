// What to try when frames went unanswered: a sink that notes the VISCA
// address each unanswered frame went to, and whether anything came back
// from it, and at the end words one hint: the addresses, --probe, the cable
// and power, --reply-timeout. Frames cut off by a closed or failed line
// are not its business; the line's own error says what happened.
#ifndef PTZHOST_REPORT_UNANSWERED_HINT_H
#define PTZHOST_REPORT_UNANSWERED_HINT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "report/sink.h"

namespace ptzhost {

class UnansweredHint final : public Sink {
public:
    explicit UnansweredHint(std::int64_t replyTimeoutMs) noexcept : replyTimeoutMs_(replyTimeoutMs) {}

    void reply(const ReplyRecord &r) override;
    void frame(const FrameRecord &r) override;
    void unanswered(const UnansweredRecord &r) override;

    // The hint, one line without "ptzhost: ", once a frame went unanswered
    // for want of a reply in time; none otherwise.
    std::optional<std::string> text() const;

private:
    struct Address {
        std::uint64_t unanswered = 0; // frames whose reply did not come in time
        bool replied = false;         // a reply to any frame sent to it came
    };
    void answeredFrom(const ReplyRecord &r);

    std::int64_t replyTimeoutMs_;
    std::map<std::uint8_t, Address> addresses_; // by the frames' header byte
};

} // namespace ptzhost

#endif
