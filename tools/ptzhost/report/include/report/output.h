// What the host reports goes to the output: a line format (text for people
// or JSON Lines) on a stream, and any further sinks added to it. The
// formats carry the same content.
#ifndef PTZHOST_REPORT_OUTPUT_H
#define PTZHOST_REPORT_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "report/sink.h"

namespace ptzhost {

// One line format: each record as one line (the state and the list take
// several lines), without the final newline. An empty string writes nothing.
// cameraShown: several cameras share the line, so the line names the
// record's camera; with one camera the lines stay as they always were.
struct Format {
    std::string (*start)(const StartRecord &r);
    std::string (*call)(const CallRecord &r, bool cameraShown);
    std::string (*frame)(const FrameRecord &r, bool cameraShown);
    std::string (*reply)(const ReplyRecord &r, bool cameraShown);
    std::string (*frameEnd)(const FrameEndRecord &r, bool cameraShown);
    std::string (*skipped)(const SkipRecord &r);
    std::string (*end)(const EndRecord &r);
    std::string (*state)(const StateRecord &r);
    std::string (*list)(const ListRecord &r);
    std::string (*error)(const ErrorRecord &r);
    std::string (*warning)(const WarningRecord &r);
    std::string (*link)(const LinkRecord &r);
};

extern const Format textFormat; // for people: output_text.cpp
extern const Format jsonFormat; // JSON Lines: output_json.cpp

// The name of a driver result: "resultOk", "resultUnknownCode", ...
std::string resultName(std::int32_t result);

// Call arguments as written in a call: "3000, 0, 0".
std::string argumentList(const std::vector<std::int64_t> &args);

// What a start names, as the text line and the timeline's title say it:
// the models ("A, B"), the cameras driven ("simulated camera", "camera on
// tcp:...", "3 simulated cameras", "3 cameras on ...") and the parameter
// text, or with several cameras each one's ("<...> (camera 1), <...>
// (camera 2)"); none when the driver was given none.
std::string modelNames(const StartRecord &r);
std::string camerasDriven(const StartRecord &r);
std::optional<std::string> parametersGiven(const StartRecord &r);

// The frames' outcomes as the end line says them, and as the timeline's
// title gives them from the end record: "18 frames sent, 17 completed, 0 errors, 0
// unanswered, 1 cancelled (1 by the camera)"; the rarer outcomes only when
// some were.
std::string outcomeText(const Outcomes &o);
// The replies apart from the frames' outcomes, when some came: ", 2 late
// replies, 4 replies that answered no frame"; empty when none did.
std::string strayText(std::uint64_t late, std::uint64_t unmatched);
// Why the run ended: "script done", "signal 15", "connection closed",
// "line error", "usage", "quit".
std::string endReasonText(EndReason reason, int signal);

// Told around every line the line format writes, so that something drawn
// on the same terminal (the status line) can step aside and come back.
class LineGuard {
public:
    virtual void beforeLine() = 0;
    virtual void afterLine() = 0;

protected:
    ~LineGuard() = default;
};

// Writes a line format to a stream and remembers the first write error.
class LineSink final : public Sink {
public:
    LineSink(const Format &format, std::FILE *stream) noexcept : format_(format), stream_(stream) {}

    // The start says how many cameras the run drives.
    void start(const StartRecord &r) override {
        cameraShown_ = r.cameraParameters.size() > 1;
        put(format_.start(r));
    }
    void call(const CallRecord &r) override { put(format_.call(r, cameraShown_)); }
    void frame(const FrameRecord &r) override { put(format_.frame(r, cameraShown_)); }
    void reply(const ReplyRecord &r) override { put(format_.reply(r, cameraShown_)); }
    void frameEnd(const FrameEndRecord &r) override { put(format_.frameEnd(r, cameraShown_)); }
    void skipped(const SkipRecord &r) override { put(format_.skipped(r)); }
    void end(const EndRecord &r) override { put(format_.end(r)); }
    void state(const StateRecord &r) override { put(format_.state(r)); }
    void list(const ListRecord &r) override { put(format_.list(r)); }
    void error(const ErrorRecord &r) override { put(format_.error(r)); }
    void warning(const WarningRecord &r) override { put(format_.warning(r)); }
    void link(const LinkRecord &r) override { put(format_.link(r)); }

    void setMuted(bool muted) noexcept { muted_ = muted; }
    void setGuard(LineGuard *guard) noexcept { guard_ = guard; }
    // True once a write failed; nothing more is written then.
    bool failed() const noexcept { return failed_; }
    const std::string &failure() const noexcept { return failure_; }

private:
    void put(const std::string &line);

    const Format &format_;
    std::FILE *stream_;
    LineGuard *guard_ = nullptr;
    bool muted_ = false;
    bool cameraShown_ = false;
    bool failed_ = false;
    std::string failure_; // "cannot write to standard output: ..."
};

class Output {
public:
    Output(const Format &format, std::FILE *stream) noexcept : lines_(format, stream) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // A further sink; it must outlive the output.
    void addSink(Sink &sink) { extra_.push_back(&sink); }
    void removeSink(Sink &sink) { std::erase(extra_, &sink); }
    // Told around each line written; it must outlive the output, or be
    // taken off with nullptr first.
    void setLineGuard(LineGuard *guard) noexcept { lines_.setGuard(guard); }

    void start(const StartRecord &r) { each([&](Sink &s) { s.start(r); }); }
    void call(const CallRecord &r) { each([&](Sink &s) { s.call(r); }); }
    void frame(const FrameRecord &r) { each([&](Sink &s) { s.frame(r); }); }
    void reply(const ReplyRecord &r) { each([&](Sink &s) { s.reply(r); }); }
    void frameEnd(const FrameEndRecord &r) { each([&](Sink &s) { s.frameEnd(r); }); }
    void skipped(const SkipRecord &r) { each([&](Sink &s) { s.skipped(r); }); }
    void tick(const TickRecord &r) { each([&](Sink &s) { s.tick(r); }); }
    void end(const EndRecord &r) { each([&](Sink &s) { s.end(r); }); }
    void state(const StateRecord &r) { each([&](Sink &s) { s.state(r); }); }
    void list(const ListRecord &r) { each([&](Sink &s) { s.list(r); }); }
    void error(const ErrorRecord &r) { each([&](Sink &s) { s.error(r); }); }
    void link(const LinkRecord &r) { each([&](Sink &s) { s.link(r); }); }
    // Every sink first (a status line steps aside), then standard error:
    // "ptzhost: warning: ...".
    void warning(const WarningRecord &r);
    // Where warnings are written; nullptr: nowhere but the sinks.
    void setWarningStream(std::FILE *stream) noexcept { warnings_ = stream; }

    // Silences the line format while the interactive screen owns the terminal.
    void setMuted(bool muted) noexcept { lines_.setMuted(muted); }
    // The line format's stream failed (standard output closed or full).
    bool failed() const noexcept { return lines_.failed(); }
    const std::string &failure() const noexcept { return lines_.failure(); }

private:
    template <typename F> void each(F &&f) {
        f(lines_);
        for (Sink *sink : extra_) {
            f(*sink);
        }
    }

    LineSink lines_;
    std::vector<Sink *> extra_;
    std::FILE *warnings_ = stderr;
};

} // namespace ptzhost

#endif
