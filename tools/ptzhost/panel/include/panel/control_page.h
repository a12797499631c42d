// ptzhost --web: the control page for the cameras the run drives. The web
// layer serves the page's files, its routes and the stream of records on
// threads of its own; every route that controls a camera is read and
// checked there (panel_command.h) and then handed to the run's loop
// through a queue, which serve() empties between ticks: the calls are the
// same a script line makes, on the same session, on the loop's thread. The
// page is shown the run's records as --json writes them, the status line's
// content per camera, and where each camera points: the session asks each
// camera's position between ticks (PositionPoll) while the page runs.
#ifndef PTZHOST_PANEL_CONTROL_PAGE_H
#define PTZHOST_PANEL_CONTROL_PAGE_H

#include <cstdint>
#include <memory>
#include <string>

#include "panel/panel_command.h"
#include "report/sink.h"
#include "session/host_session.h"
#include "session/position_poll.h"

namespace ptzhost {

class ControlPage {
public:
    explicit ControlPage(const PanelRules &rules);
    ~ControlPage();
    ControlPage(const ControlPage &) = delete;
    ControlPage &operator=(const ControlPage &) = delete;

    // Binds HOST:PORT and starts serving. False with error when the
    // address cannot be bound. Requests wait for serve() from then on.
    bool start(const std::string &host, std::uint16_t port, std::string &error);
    std::string url() const;

    // The sink that streams the records to the page; added to the output
    // before the run's start record.
    Sink &records();
    // The position inquiries the run asks for the page (runWeb hands them
    // to the session); a sink too, added to the output with records().
    PositionPoll &positions();

    // The loop's side, between ticks: runs the requests that came, then
    // stops the drives held by a page not heard from for Holds::lapseMs.
    void serve(HostSession &session);

    // Refuses the requests waiting and every later one (503), as the run
    // ends; the records still reach the page.
    void closeQueue();
    // Closes every connection; requests still waiting are refused.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs the session with the page as its input until a stop request (a
// signal) or a failure of the line, then ends the run as every mode does
// (HostSession::wrapUp: the cameras are stopped first). False with error
// when the line failed.
bool runWeb(HostSession &session, ControlPage &page, std::string &error);

} // namespace ptzhost

#endif
