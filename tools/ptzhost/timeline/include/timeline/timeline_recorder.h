// The recording sink beside the text and JSON output: it keeps what the
// host reports and, at the end of the run, writes the timeline.
#ifndef PTZHOST_TIMELINE_TIMELINE_RECORDER_H
#define PTZHOST_TIMELINE_TIMELINE_RECORDER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "records/records.h"
#include "report/sink.h"
#include "timeline/timeline.h"

namespace ptzhost {

class TimelineRecorder final : public Sink {
public:
    void start(const StartRecord &r) override;
    void call(const CallRecord &r) override;
    void frame(const FrameRecord &r) override;
    // A reply settles its frame, named by id, at its moment.
    void reply(const ReplyRecord &r) override;
    // Frames take the fate the session decided from their end record.
    void frameEnd(const FrameEndRecord &r) override;
    // The title's counts are the end record's.
    void end(const EndRecord &r) override;
    // Samples the motion source, if there is one, at each tick.
    void tick(const TickRecord &r) override;

    // Where the camera points at a moment, when the link can tell (the
    // simulated camera). It is asked only once a frame has left: until then
    // the camera has not moved, and it has not learnt its address.
    using MotionSource = std::function<std::optional<timeline::MotionSample>(std::int64_t timeMs)>;
    void setMotionSource(MotionSource source) { motionSource_ = std::move(source); }
    void motion(const timeline::MotionSample &sample);

    const timeline::Run &run() const noexcept { return run_; }

private:
    timeline::Frame *frameOf(std::uint64_t id);

    static void settle(timeline::Frame &frame, std::int64_t timeMs);
    void sample(std::int64_t timeMs);

    timeline::Run run_;
    MotionSource motionSource_;
};

// Writes the run's timeline to a file. Returns false with a message that
// names the file when it cannot.
bool writeTimeline(const timeline::Run &run, std::FILE *file, const std::string &path, std::string &error);

} // namespace ptzhost

#endif
