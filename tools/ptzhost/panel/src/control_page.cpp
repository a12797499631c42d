#include "panel/control_page.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "jsontext/json_writer.h"
#include "kovax.h"
#include "panel/holds.h"
#include "position_view.h"
#include "record_stream.h"
#include "report/output.h"
#include "script/command.h"
#include "script/script_runner.h"
#include "web/loop_queue.h"
#include "web/server.h"

// The page's files, compiled in by web_embed().
std::span<const web::EmbeddedFile> ptzhostPanelFiles();

namespace ptzhost {

using jsontext::JsonObject;

namespace {

// How often the page says it is still there; Holds::lapseMs without one
// stops what it holds.
constexpr std::int64_t heartbeatMs = 250;
// A position read longer ago than this is shown stale.
constexpr std::int64_t positionStaleMs = 1000;

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct CommandRoute {
    const char *path;
    PanelRoute route;
};

constexpr CommandRoute commandRoutes[] = {
    {"/api/move", PanelRoute::move},           {"/api/focus", PanelRoute::focus},
    {"/api/iris", PanelRoute::iris},           {"/api/preset", PanelRoute::preset},
    {"/api/line", PanelRoute::line},           {"/api/heartbeat", PanelRoute::heartbeat},
    {"/api/release", PanelRoute::release},
};

// [{"camera":1,"movement":true,"focus":false}]: the drives the host
// stopped while the page was not heard, told in the answer to its next
// heartbeat; the page asks again for what it still holds.
std::string stoppedJson(const std::vector<LetGo> &stops) {
    std::string out;
    for (const LetGo &stop : stops) {
        JsonObject o;
        o.add("camera", std::int64_t{stop.camera});
        o.addRaw("movement", stop.movement ? "true" : "false").addRaw("focus", stop.focus ? "true" : "false");
        out.append(out.empty() ? "" : ",").append(o.text());
    }
    return "[" + out + "]";
}

} // namespace

struct ControlPage::Impl {
    explicit Impl(const PanelRules &r) : rules(r), stream(server), positions(r.cameras) {}

    // On the loop's thread.
    web::Reply apply(const PanelCommand &c);
    web::Reply answer(std::int32_t result) const {
        return web::ok(JsonObject().add("result", std::int64_t{result}).add("result_name", resultName(result)).text());
    }
    void letGo(const std::vector<LetGo> &stops, int line, const std::string &why);
    std::string sessionJson() const;

    PanelRules rules;
    web::Server server;
    web::LoopQueue queue;
    RecordStream stream;
    Holds holds;
    PositionPoll positions;
    HostSession *session = nullptr; // set by serve(), on the loop's thread
};

web::Reply ControlPage::Impl::apply(const PanelCommand &c) {
    holds.heard(c.client, steadyMs());
    if (c.kind == PanelCommand::Kind::heartbeat) {
        return web::ok(JsonObject().addRaw("stopped", stoppedJson(holds.stoppedWhileQuiet(c.client))).text());
    }
    if (c.kind == PanelCommand::Kind::release) {
        letGo(holds.releasedBy(c.client), lineOfPage, "the page closed");
        return web::ok("{}");
    }
    session->select(c.camera);
    const Step &step = c.step;
    const std::int32_t result = runCall(*session, step);
    if (step.kind == StepKind::move) {
        holds.moved(c.camera, c.client, result == resultOk && (step.pan != 0 || step.tilt != 0 || step.zoom != 0));
    } else if (step.kind == StepKind::execute && step.code == execFocusDrive) {
        holds.focused(c.camera, c.client, result == resultOk && step.value != 0);
    }
    return answer(result);
}

// The host's stop for each drive let go, as the way out stops a camera.
void ControlPage::Impl::letGo(const std::vector<LetGo> &stops, int line, const std::string &why) {
    for (const LetGo &stop : stops) {
        session->select(stop.camera);
        for (Step step : {callStep(Command::stop), callStep(Command::focus, {0})}) {
            if (step.kind == StepKind::move ? stop.movement : stop.focus) {
                step.line = line;
                step.text += ": " + why;
                runCall(*session, step);
            }
        }
    }
}

std::string ControlPage::Impl::sessionJson() const {
    JsonObject o;
    o.add("cameras", std::int64_t{rules.cameras});
    o.add("preset_first", std::int64_t{rules.presetFirst}).add("preset_last", std::int64_t{rules.presetLast});
    o.add("pan_most", std::int64_t{DriveLimits::panMost}).add("tilt_most", std::int64_t{DriveLimits::tiltMost});
    o.add("zoom_most", std::int64_t{DriveLimits::zoomMost}).add("focus_most", std::int64_t{DriveLimits::focusMost});
    o.add("heartbeat_ms", heartbeatMs).add("lapse_ms", Holds::lapseMs);
    std::string position = "{";
    position.append(rangeMembers()).append(",\"interval_ms\":").append(std::to_string(PositionPoll::intervalMs));
    position.append(",\"stale_ms\":").append(std::to_string(positionStaleMs)).append("}");
    o.addRaw("position", position);
    const std::string start = stream.startJson();
    if (start.empty()) {
        o.addNull("start");
    } else {
        o.addRaw("start", start);
    }
    return o.text();
}

ControlPage::ControlPage(const PanelRules &rules) : impl_(std::make_unique<Impl>(rules)) {
    Impl &p = *impl_;
    for (const CommandRoute &r : commandRoutes) {
        const PanelRoute route = r.route;
        p.server.route(
            "POST", r.path,
            [&p, route](const web::Request &request) {
                PanelCommand command;
                std::string why;
                if (!readPanelCommand(route, request.json, p.rules, command, why)) {
                    return web::badRequest(why);
                }
                return p.queue.call([&p, command] { return p.apply(command); });
            },
            web::Body::json);
    }
    p.server.route("GET", "/api/session", [&p](const web::Request &) {
        return p.queue.call([&p] { return web::ok(p.sessionJson()); });
    });
    p.server.eventStream("/api/events");
    p.server.files(ptzhostPanelFiles());
}

ControlPage::~ControlPage() { stop(); }

bool ControlPage::start(const std::string &host, std::uint16_t port, std::string &error) {
    return impl_->server.start(host, port, error);
}

std::string ControlPage::url() const { return impl_->server.url(); }

Sink &ControlPage::records() { return impl_->stream; }

PositionPoll &ControlPage::positions() { return impl_->positions; }

void ControlPage::serve(HostSession &session) {
    impl_->session = &session;
    impl_->queue.runPending();
    impl_->letGo(impl_->holds.lapsed(steadyMs()), lineOfHost, "the page went quiet");
}

void ControlPage::closeQueue() { impl_->queue.close(); }

void ControlPage::stop() {
    impl_->queue.close();
    impl_->server.stop();
}

namespace {

// How long the loop reads the line before it looks at the page's requests
// again: a request waits at most this long, and the tick is never held.
constexpr auto pollSlice = std::chrono::milliseconds(5);

bool running(const HostSession &session) { return session.deviceError().empty() && !session.mustStop(); }

} // namespace

bool runWeb(HostSession &session, ControlPage &page, std::string &error) {
    session.pollPositions(&page.positions());
    while (running(session)) {
        const auto due = session.nextTickDue();
        while (running(session) && TickClock::Clock::now() < due) {
            page.serve(session);
            session.service(std::min(due, TickClock::Clock::now() + pollSlice));
        }
        if (!running(session)) {
            break;
        }
        // What came during the last slice makes this tick, not the next one;
        // a request that failed the line leaves no tick to run.
        page.serve(session);
        if (!running(session)) {
            break;
        }
        session.runTick();
    }
    // The way out is the host's alone: a request from now on is refused.
    page.closeQueue();
    session.pollPositions(nullptr);
    session.wrapUp();
    error = session.deviceError();
    return error.empty();
}

} // namespace ptzhost
