// The frames that wait to go out, so that the camera gets one message at a
// time, each once the one before it was answered (makers' manuals: wait
// for the ACK or error of a command before the next).
//
// A frame of ptzhost's own (IF_Clear and the stops when the camera is back,
// the way out's stops, a script's send or inquire, a position inquiry)
// leaves only once the frame before it to that camera had its first answer
// (an ACK, an error, an inquiry's or IF_Clear's answer, a broadcast passed
// back) or was given up by its reply timeout. A frame of the driver's
// leaves at once, on its tick, unless a frame of ptzhost's own, or one that
// waited, is ahead of it without that first answer: then it waits behind
// it. While frames wait they leave in the order they were written, each
// after the one before it was answered. Nothing waits when nothing is ahead.
// So that the queue stays short however long a camera is silent over a
// link that cannot tell: a frame of the driver's takes the place of one of
// its that waits for the same drive (the driver keeps only the newest
// command of a kind too), and a frame of ptzhost's own that waited the
// reply timeout without its turn coming is given up unsent, a stop never.
// Every frame still waiting when the camera goes away is given up unsent;
// the way out sends what still waits once its ticks are over.
//
// One queue for the line: a frame for another camera waits behind the ones
// ahead of it too, so that the order of the return (IF_Clear, every stop,
// then what is held) holds across the chain.
#ifndef PTZHOST_SESSION_FRAME_PACER_H
#define PTZHOST_SESSION_FRAME_PACER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

class DrivenCamera;
class ReplyRouter;

// A frame as it was written, until it leaves.
struct Outgoing {
    DrivenCamera *camera = nullptr;
    std::vector<std::uint8_t> bytes;
    bool awaited = true;         // it waits for its replies in its camera's matcher
    std::string origin;          // where a frame of ptzhost's own came from; empty: the driver's
    std::uint8_t stranger = 0;   // the address of no camera of the run it goes to, or 0
    bool echo = false;           // a broadcast of ptzhost's own, which the chain passes back
    bool waited = false;         // it was held back in the queue
    std::uint64_t tick = 0;      // the tick it was written in
    std::int64_t writtenMs = 0;  // when, on the clock replies are timed on
    int drive = -1;              // the drive it is for (DrivenCamera::RawDrive), -1: none
    bool stop = false;           // it stops that drive
    bool hostMade() const noexcept { return !origin.empty(); }
};

class FramePacer {
public:
    explicit FramePacer(std::int64_t replyTimeoutMs) noexcept : replyTimeoutMs_(replyTimeoutMs) {}

    // True when frame may leave now: nothing is queued ahead of it and the
    // frame before it was answered as far as frame must wait. Ends the wait
    // for a broadcast's echo that came or that ran out of time by nowMs.
    bool mayLeave(const Outgoing &frame, const std::deque<DrivenCamera> &cameras, const ReplyRouter &router,
                  std::int64_t nowMs);
    // The frame written now waits, behind those already waiting.
    void hold(Outgoing frame) {
        frame.waited = true;
        queue_.push_back(std::move(frame));
    }
    bool empty() const noexcept { return queue_.empty(); }
    std::size_t size() const noexcept { return queue_.size(); }
    // The first frame waiting, taken out when it may leave now.
    std::optional<Outgoing> next(const std::deque<DrivenCamera> &cameras, const ReplyRouter &router,
                                 std::int64_t nowMs);
    // The first frame waiting, taken out whatever it waits for.
    std::optional<Outgoing> first();
    // The frames of ptzhost's own, stops aside, that waited the reply
    // timeout by nowMs without their turn coming, taken out: they never
    // leave, nothing is sent late.
    std::vector<Outgoing> overdue(std::int64_t nowMs);
    // The frames of the driver's that newer, a frame of the driver's,
    // takes the place of: those for the same drive of the same camera.
    std::vector<Outgoing> replacedBy(const Outgoing &newer);
    // Every frame still waiting, taken out: they never leave.
    std::vector<Outgoing> takeAll() noexcept;

    // The frame of that id left at nowMs, in tick; awaited: it waits in
    // its camera's matcher. A broadcast of ptzhost's own waits for its
    // echo. A frame of ptzhost's own, or one that waited past the tick it
    // was written in, makes the driver's next frame wait for its answer.
    void left(const Outgoing &frame, std::uint64_t id, bool awaited, std::uint64_t tick, std::int64_t nowMs);
    // When the wait for a broadcast's echo runs out, while one is awaited.
    std::optional<std::int64_t> nextDeadline() const noexcept;
    // The link was opened again: nothing sent before will be answered.
    void startAfresh() noexcept { echoId_ = 0; }

private:
    template <class Pick>
    std::vector<Outgoing> takeIf(Pick pick) {
        std::vector<Outgoing> out;
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (pick(*it)) {
                out.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    bool blocked(const Outgoing &frame, const DrivenCamera &camera) const noexcept;

    std::int64_t replyTimeoutMs_;
    std::deque<Outgoing> queue_;
    std::uint64_t echoId_ = 0;   // the broadcast whose echo is awaited, 0: none
    std::int64_t echoSinceMs_ = 0;
};

} // namespace ptzhost

#endif
