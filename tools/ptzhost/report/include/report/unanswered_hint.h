// What to try when frames went unanswered or ended ambiguous: a sink that
// notes the VISCA address each such frame went to and what came back, and
// at the end words one hint by cause:
//   nothing came back at all     --probe, --address, the cable, the power
//   only bytes that are no VISCA the line's settings, a device that speaks VISCA
//   replies came late            --reply-timeout, from the delays seen
//   ACKs but no completions      the camera takes the commands and does not
//                                finish them: a longer timeout will not help
//   otherwise                    --probe, the cable and power, the timeout
// Frames cut off by a closed or failed line are not its business; the
// line's own error says what happened.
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
    void frameEnd(const FrameEndRecord &r) override;

    // The hint, one line without "ptzhost: ", once a frame went unanswered
    // for want of a reply in time or ended ambiguous; none otherwise.
    std::optional<std::string> text() const;

private:
    struct Address {
        std::uint64_t unanswered = 0; // frames whose reply did not come in time
        std::uint64_t ambiguous = 0;
        bool replied = false;         // a reply to any frame sent to it came
    };
    void seen(const ReplyRecord &r);

    std::int64_t replyTimeoutMs_;
    std::map<std::uint8_t, Address> addresses_; // by the frames' header byte
    std::uint64_t replies_ = 0;                 // every reply that came
    std::uint64_t viscaReplies_ = 0;            // of those, the ones that read as VISCA replies
    std::uint64_t noCompletion_ = 0;            // frames ACKed that never completed
    std::uint64_t noAck_ = 0;                   // frames never ACKed
    std::int64_t latestMs_ = 0;                 // the longest certain delay of a late reply
};

} // namespace ptzhost

#endif
