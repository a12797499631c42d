// The records of the run as the page sees them: each one as the JSON Lines
// format writes it (with its camera, always), published to every event
// stream; where a camera points, from each position inquiry's answer
// (position_view.h); and the status line's content per camera, kept as the
// stream's snapshot so that a page that connects later starts from it.
#ifndef PTZHOST_PANEL_RECORD_STREAM_H
#define PTZHOST_PANEL_RECORD_STREAM_H

#include <string>

#include "report/sink.h"
#include "report/status_line.h"
#include "web/server.h"

namespace ptzhost {

class RecordStream final : public Sink {
public:
    explicit RecordStream(web::Server &server);

    void start(const StartRecord &r) override;
    void call(const CallRecord &r) override;
    void frame(const FrameRecord &r) override;
    void reply(const ReplyRecord &r) override;
    void frameEnd(const FrameEndRecord &r) override;
    void skipped(const SkipRecord &r) override;
    void tick(const TickRecord &r) override { status_.tick(r); }
    void end(const EndRecord &r) override;
    void error(const ErrorRecord &r) override;
    void warning(const WarningRecord &r) override;
    void link(const LinkRecord &r) override;

    // The start record as JSON; empty before it came.
    const std::string &startJson() const noexcept { return start_; }
    // {"event":"status","cameras":[{"camera":1,"pan":0,...,"waiting":[frame ids],"unanswered":0}],"link":"up","text":"..."}
    // (link: "up", or "away" while ptzhost reconnects to the camera)
    std::string statusJson() const;

private:
    // Where the camera points, when the reply is a position inquiry's answer.
    void publishPosition(const ReplyRecord &r);

    web::Server &server_;
    StatusLine status_;
    std::string start_;
};

} // namespace ptzhost

#endif
