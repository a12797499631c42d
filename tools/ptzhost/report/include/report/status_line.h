// The status line: what each camera was last asked to do and what is still
// on its way, taken from the records alone, one line rewritten at the
// bottom of a terminal. Per camera (by the records' camera): the pan, tilt
// and zoom speeds of the last movement asked (kovax_movePtz's arguments),
// the focus mode of the last focus-mode frame that left, and the frames
// that left and whose end has not come yet (its FrameEndRecord), and the
// unanswered ones among those ends, counted as the end line counts them.
//
// The line is drawn through a screen and at most once per minIntervalMs of
// the clock given; it is taken away before every line the output writes
// (LineGuard) and drawn again by the next record, within the same limit;
// the end of the run takes it away for good. The start names the cameras,
// so that the first tick draws the line before any call.
//
// While the camera is away (a LinkRecord lost, until one back), the line
// begins with "camera away, reconnecting | " ("away | " in the short forms).
//
// On a screen of a given width every camera keeps its part: the parts get
// shorter, all alike, before the line is cut (fitted()).
#ifndef PTZHOST_REPORT_STATUS_LINE_H
#define PTZHOST_REPORT_STATUS_LINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "report/output.h"
#include "records/records.h"
#include "report/sink.h"

namespace ptzhost {

class StatusLine final : public Sink, public LineGuard {
public:
    struct Screen {
        std::function<void(const std::string &)> show; // writes the line over itself
        std::function<void()> clear;                   // takes it away
        std::function<std::size_t()> columns{};        // the room for the line; none: no limit
    };
    using Clock = std::function<std::int64_t()>;        // milliseconds, steady

    static constexpr std::int64_t minIntervalMs = 200;  // at most 5 a second

    StatusLine(Screen screen, Clock clock) : screen_(std::move(screen)), clock_(std::move(clock)) {}
    ~StatusLine() override { finish(); }

    void start(const StartRecord &r) override;
    void call(const CallRecord &r) override;
    void frame(const FrameRecord &r) override;
    void frameEnd(const FrameEndRecord &r) override;
    void tick(const TickRecord &r) override;
    void end(const EndRecord &r) override;
    void error(const ErrorRecord &r) override;
    void warning(const WarningRecord &r) override;
    void link(const LinkRecord &r) override;

    void beforeLine() override;
    void afterLine() override;

    // Takes the line away for good; later records draw nothing.
    void finish();

    // The line as it stands: "camera 1: pan 3000 tilt 0 zoom 40, focus
    // auto, 1 waiting", the cameras side by side, ", 2 unanswered" after
    // the waiting once frames went unanswered. Empty before any record
    // names a camera.
    std::string text() const;
    // The same in at most columns characters: the longest of the forms
    // below in which every camera fits, else the shortest cut to the width.
    //   camera 1: pan 3000 tilt 0 zoom 40, focus auto, 1 waiting, 2 unanswered
    //   cam 1: pan 3000 tilt 0 zoom 40, auto, 1 waiting, 2 unanswered
    //   cam 1: 3000/0/40 auto 1w 2u
    //   1:3000/0/40 a 1w 2u
    std::string fitted(std::size_t columns) const;

    // What the line says of one camera.
    struct Camera {
        std::int64_t pan = 0;
        std::int64_t tilt = 0;
        std::int64_t zoom = 0;
        const char *focus = "?";
        std::vector<std::uint64_t> waiting; // the ids of the frames whose fate is still open
        std::uint64_t unanswered = 0;
    };
    // The same as text() says it, by camera number, for other screens
    // (the control page) to lay out as they like.
    const std::map<std::uint8_t, Camera> &cameras() const noexcept { return cameras_; }
    // True while the camera is away and ptzhost reconnects.
    bool away() const noexcept { return away_; }

private:
    // One camera's part in the form of that level, 0 the longest.
    static std::string part(std::uint8_t number, const Camera &c, int level);
    std::string joined(int level) const;
    Camera &camera(std::uint8_t number) { return cameras_[number]; }
    void answered(std::uint8_t camera, std::uint64_t frameId);
    // Draws when the line changed and the clock allows.
    void refresh();
    void hide();

    Screen screen_;
    Clock clock_;
    std::map<std::uint8_t, Camera> cameras_;
    bool away_ = false;
    bool shown_ = false;
    bool finished_ = false;
    bool drawnOnce_ = false;
    std::int64_t drawnAtMs_ = 0;
    std::string drawn_; // the text on the screen when shown_
};

} // namespace ptzhost

#endif
