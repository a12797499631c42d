// Where each camera points, asked of the camera itself: the position
// inquiries that the session sends between ticks when nothing waits, at
// most one per camera every intervalMs. It watches the run's records (it is
// a sink) to learn which answers came and which frames may move a zoom;
// the answers themselves are reported like every reply, with their fields.
//
// Which inquiry a camera is asked: pan/tilt position, except that its zoom
// position is asked first of all, every other time while the zoom may be
// moving (a zoom, zoom/focus or preset frame left since the zoom was last
// asked, or its last two readings differ), and once it is older than
// zoomRefreshMs (another controller may have moved it). An inquiry that a
// camera answers with an error is not asked of it again; one it refuses
// both is asked nothing more.
#ifndef PTZHOST_SESSION_POSITION_POLL_H
#define PTZHOST_SESSION_POSITION_POLL_H

#include <cstdint>
#include <optional>
#include <vector>

#include "report/sink.h"

namespace ptzhost {

class PositionPoll final : public Sink {
public:
    static constexpr std::int64_t intervalMs = 500;
    static constexpr std::int64_t zoomRefreshMs = 5000;

    // The inquiries it sends.
    enum class Inquiry : std::uint8_t { panTilt, zoom };
    // Its name in the catalogue: "pan-tilt-position", "zoom-position".
    static const char *inquiryName(Inquiry inquiry) noexcept;

    explicit PositionPoll(std::uint8_t cameras);

    struct Ask {
        std::uint8_t camera = 1;  // 1..cameras
        Inquiry inquiry = Inquiry::panTilt;
    };
    // The inquiry to send at nowMs (ms of the run's clock), and counts it as
    // sent; none while frames wait, nor to a camera asked less than
    // intervalMs ago. Cameras take turns.
    std::optional<Ask> next(std::int64_t nowMs, bool framesWait);

    void frame(const FrameRecord &r) override;
    void reply(const ReplyRecord &r) override;
    void frameEnd(const FrameEndRecord &r) override;

private:
    struct Camera {
        std::optional<std::int64_t> askedMs;     // the last inquiry of either kind
        std::optional<std::int64_t> zoomAskedMs; // the last zoom inquiry
        bool lastWasZoom = false;
        bool zoomMayMove = true;                 // true until a first reading
        std::optional<std::int64_t> zoom;        // the last zoom reading
        bool panTiltRefused = false;             // answered with an error
        bool zoomRefused = false;
    };
    Camera *camera(std::uint8_t number) noexcept;
    // The inquiry camera c is asked at nowMs; none when it refuses both.
    static std::optional<Inquiry> inquiryFor(const Camera &c, std::int64_t nowMs) noexcept;
    void answered(Camera &c, const ReplyRecord &r);

    std::vector<Camera> cameras_;
    std::size_t turn_ = 0;                       // the camera whose turn is next
};

} // namespace ptzhost

#endif
