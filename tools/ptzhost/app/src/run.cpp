#include "app/run.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/interactive.h"
#include "cli/output_files.h"
#include "cli/params_address.h"
#include "script/script.h"
#include "script/script_runner.h"
#include "stop_signals.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "exit_status.h"
#include "link/open_link.h"
#include "link/serial_link.h"
#include "link/simulated_link.h"
#include "link/camera_state.h"
#ifdef PTZHOST_WEB
#include "netio/host_port.h"
#include "panel/control_page.h"
#endif
#include "report/output.h"
#include "timeline/timeline_recorder.h"
#include "report/unanswered_hint.h"
#include "run_probe.h"
#include "session/host_session.h"
#include "session/tick_clock.h"
#include "status_on_terminal.h"
#include "syserror/syserror.h"
#include "visca/frame.h"
#include "terminal/terminal.h"

namespace ptzhost {
namespace {

constexpr std::size_t mostModels = 64;
constexpr std::size_t longestModelName = 256;

bool readModels(const DriverApi &api, std::vector<std::string> &models, std::string &error) {
    const char *const *list = api.getModelList();
    for (std::size_t i = 0; list != nullptr && i < mostModels && list[i] != nullptr; ++i) {
        models.emplace_back(list[i], strnlen(list[i], longestModelName));
    }
    if (models.empty()) {
        error = "the driver lists no camera model";
        return false;
    }
    return true;
}

// The library, its model list and its capabilities, as loaded and read.
struct LoadedDriver {
    std::string path;
    DriverLibrary library;
    std::vector<std::string> models;
    const char *capsText = nullptr;
    Capabilities caps;
};

bool loadDriver(const std::string &path, LoadedDriver &driver, std::string &error) {
    driver.path = path;
    if (!driver.library.load(path, error) || !readModels(driver.library.api(), driver.models, error)) {
        return false;
    }
    driver.capsText = driver.library.api().getCapabilities();
    return parseCapabilities(driver.capsText, driver.caps, error);
}

std::string addressParameter(const std::string &address) {
    return std::string("<parameter name='address'>").append(address).append("</parameter>");
}

// The text each camera's kovax_init gets, camera 1 first. Camera K of
// several has the driver's address K - 1: VISCA address K.
std::vector<std::optional<std::string>> parameterTexts(const Options &o, const Capabilities &caps) {
    if (o.cameras > 1) {
        std::vector<std::optional<std::string>> texts;
        for (int k = 1; k <= o.cameras; ++k) {
            texts.emplace_back(addressParameter(std::to_string(k - 1)));
        }
        return texts;
    }
    if (o.params) {
        return {o.params};
    }
    return {addressParameter(o.address ? std::to_string(*o.address) : caps.addressOffered)};
}

// Reads and checks the whole script; every problem is reported.
bool loadScript(const Options &o, const Capabilities &caps,
                std::vector<Step> &steps, Output &output) {
    std::string text;
    std::string error;
    if (!readScript(o.script, text, error, &stopRequested)) {
        if (!stopRequested()) { // else the wait for input was broken off
            fail(exitUsage, error, &output);
        }
        return false;
    }
    const std::string name = scriptDisplayName(o.script);
    std::vector<std::string> problems;
    steps = parseScript(text, name,
                        {caps.presetFirst, caps.presetLast, static_cast<std::uint8_t>(o.cameras), caps.timerIntervalMs},
                        problems);
    if (problems.empty() && steps.empty()) {
        problems.push_back(name + ": nothing to do");
    }
    for (const std::string &problem : problems) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        output.error({problem});
    }
    return problems.empty();
}

// What is checked before any device opens: a terminal for --interactive, a
// script that reads well, no stop request yet. An exit status when the run
// ends here.
std::optional<int> checkBeforeOpening(const Options &o, const Capabilities &caps, std::vector<Step> &steps,
                                      Output &output) {
    if (o.interactive && !haveTerminal()) {
        return fail(exitFailure, "--interactive needs a terminal on standard input", &output);
    }
    if (!o.interactive && !o.probe && o.web.empty() && !loadScript(o, caps, steps, output)) {
        return stopRequested() ? exitSignalBase + stopSignal() : exitUsage;
    }
    if (o.params && !o.list) {
        if (std::optional<std::string> warning = paramsAddressWarning(*o.params, caps.addressOffered)) {
            WarningRecord w;
            w.kind = WarningRecord::Kind::params;
            w.text = std::move(*warning);
            output.warning(w);
        }
    }
    if (stopRequested()) {
        return exitSignalBase + stopSignal(); // nothing has been sent yet
    }
    return std::nullopt;
}

// The link --port names (a serial device, tcp:, udp:), or without it the
// simulated camera on the tool's clock.
std::unique_ptr<Link> linkFor(const Options &o, const Capabilities &caps,
                                       const TickClock &clock, SimulatedLink *&simulated,
                                       std::string &error) {
    if (o.port.empty()) {
        auto camera = std::make_unique<SimulatedLink>([&clock] { return clock.nowMs(); }, o.fast,
                                                      static_cast<std::uint8_t>(o.cameras));
        simulated = camera.get();
        return camera;
    }
    PortSpec spec;
    parsePortSpec(o.port, spec, error); // checked with the options
    if (spec.kind == PortKind::serial && caps.interfaceType != "RS232") {
        error = "the driver announces interface '" + caps.interfaceType +
                "', not RS232; --port cannot be used";
        return nullptr;
    }
    std::vector<std::string> notes;
    const int waitMs = static_cast<int>(o.replyTimeoutMs);
    std::unique_ptr<Link> link =
        openLink({spec, caps.line, o.localPort, waitMs, &stopRequested}, error, notes);
    for (const std::string &note : notes) {
        std::fprintf(stderr, "ptzhost: %s\n", note.c_str());
    }
    if (link && spec.kind == PortKind::serial) {
        onForcedExit(&SerialLink::restoreNowFor, link.get());
    }
    return link;
}

// The exit status, worst first: a stop request, a failure of the driver,
// the device or the output, then the camera's own failures.
int runStatus(const HostSession &session, Output &output, bool ok,
              const std::string &error) {
    if (!ok) {
        fail(exitFailure, error, &output);
    }
    if (output.failed()) {
        fail(exitFailure, output.failure());
    }
    if (stopSignal() != 0) {
        return exitSignalBase + stopSignal();
    }
    if (!ok || output.failed()) {
        return exitFailure;
    }
    return session.cameraFailed() ? exitCameraFailed : exitOk;
}

// --timeline: a recorder among the output's sinks, and its file, opened
// before anything is sent, so that a name that cannot be written stops the
// run before it starts, and written however the run ends.
class TimelineFile {
public:
    // False, with errno set, when the file cannot be opened for writing.
    bool open(const std::string &path, Output &output, SimulatedLink *simulated) {
        file_.reset(std::fopen(path.c_str(), "wb"));
        if (!file_) {
            return false;
        }
        path_ = path;
        output.addSink(recorder_);
        if (simulated != nullptr) {
            recorder_.setMotionSource([simulated](std::int64_t timeMs) {
                return std::optional<timeline::MotionSample>(pointingRecord(timeMs, simulated->camera().position()));
            });
        }
        return true;
    }

    // True with nothing to do when none was opened.
    bool write(std::string &error) {
        return !file_ || writeTimeline(recorder_.run(), file_.release(), path_, error);
    }

private:
    std::string path_;
    TimelineRecorder recorder_;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_{nullptr, &std::fclose};
};

// The VISCA address (1..7) the driver is given: --address N, or the one it
// offers, names address N+1; a --params text, the one the driver reads
// from it (1 for a header that reaches no camera).
std::uint8_t cameraAddressOf(const Options &o, const Capabilities &caps) {
    if (o.params) {
        return paramsViscaAddress(*o.params).value_or(1);
    }
    int offered = 0;
    const std::string &text = caps.addressOffered;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), offered);
    const int n = o.address ? *o.address : r.ec == std::errc() ? offered : 0;
    return static_cast<std::uint8_t>(n >= 0 && n < visca::highestAddress ? n + 1 : 1);
}

SessionSettings sessionSettings(const Options &o, const Capabilities &caps, const SimulatedLink *simulated) {
    SessionSettings settings;
    settings.cameraAddress = cameraAddressOf(o, caps);
    settings.cameras = static_cast<std::uint8_t>(o.cameras);
    settings.replyTimeoutMs = o.replyTimeoutMs;
    settings.realTimeReplies = simulated == nullptr || !o.fast;
    settings.stopRequested = &stopRequested;
    settings.hurryRequested = &hurryRequested;
    settings.stopSignal = &stopSignal;
    settings.reconnect = reconnects(o);
    return settings;
}

#ifdef PTZHOST_WEB
// --web: the page, serving before the link opens, so that an address that
// cannot be bound ends the run before anything is sent.
std::unique_ptr<ControlPage> openPage(const Options &o, const Capabilities &caps, Output &output, int &status) {
    if (o.web.empty()) {
        return nullptr;
    }
    netio::HostPort address;
    std::string error;
    netio::parseListenAddress(o.web, webDefaultHost, address, error); // checked with the options
    PanelRules rules;
    rules.cameras = static_cast<std::uint8_t>(o.cameras);
    rules.presetFirst = caps.presetFirst;
    rules.presetLast = caps.presetLast;
    auto page = std::make_unique<ControlPage>(rules);
    if (!page->start(address.host, address.port.value_or(0), error)) {
        status = fail(exitFailure, "cannot serve the control page on " + o.web + ": " + error, &output);
        return nullptr;
    }
    std::fprintf(stderr, "ptzhost: control page at %s\n", page->url().c_str());
    // The page asks for no password: on an address beyond this machine,
    // whoever reaches it drives the cameras.
    const std::string &host = address.host;
    if (host.rfind("127.", 0) != 0 && host != "::1" && host != "localhost") {
        WarningRecord w;
        w.kind = WarningRecord::Kind::openPage;
        w.address = o.web;
        output.warning(w);
    }
    return page;
}
#else
struct ControlPage {};
#endif

// The script, the keyboard or the page on the driver instances over the
// open link; the final state of the simulated camera and the timeline once
// it ends.
int drive(const Options &o, const LoadedDriver &driver, TickClock &clock, Link &link,
          SimulatedLink *simulated, const std::vector<Step> &steps, Output &output, ControlPage *page) {
    TimelineFile timeline;
    if (!o.timeline.empty() && !timeline.open(o.timeline, output, simulated)) {
        return fail(exitUsage, "cannot write timeline '" + o.timeline + "': " + syserror::errnoText(errno),
                    &output);
    }
    UnansweredHint hint(o.replyTimeoutMs);
    output.addSink(hint);
    const StatusOnTerminal status(o, output);
#ifdef PTZHOST_WEB
    if (page != nullptr) {
        output.addSink(page->records());
        output.addSink(page->positions());
    }
#else
    static_cast<void>(page);
#endif
    const std::vector<std::optional<std::string>> parameters = parameterTexts(o, driver.caps);
    StartRecord start{PTZHOST_VERSION, driver.path, driver.models, link.name(), o.fast, driver.caps.timerIntervalMs,
                      parameters.front(), {}};
    if (parameters.size() > 1) {
        start.parameters.reset();
        for (const std::optional<std::string> &text : parameters) {
            start.cameraParameters.push_back(text.value_or(std::string()));
        }
    }
    output.start(start);
    HostSession session(driver.library.api(), driver.caps, clock, output, link, sessionSettings(o, driver.caps, simulated));
    if (!session.create(parameters)) {
        return fail(exitFailure, "kovax_init returned no instance", &output);
    }
    int terminalToken = 0;
    if (o.interactive) {
        onForcedExit(&restoreTerminalNow, &terminalToken);
    }
    std::string error;
    bool ok = false;
#ifdef PTZHOST_WEB
    if (page != nullptr) {
        ok = runWeb(session, *page, error);
    } else
#endif
    {
        ok = o.interactive ? runInteractive(session, output, error) : runScript(session, steps, error);
    }
    if (const std::optional<std::string> words = hint.text()) {
        std::fprintf(stderr, "ptzhost: %s\n", words->c_str());
    }
    link.close();
    dropForcedExit(&link);
    dropForcedExit(&terminalToken);
    if (simulated != nullptr) {
        const std::vector<camsim::CameraModel> &cameras = simulated->cameras();
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            StateRecord state = stateRecord(cameras[i]);
            state.camera = cameras.size() > 1 ? static_cast<std::uint8_t>(i + 1) : 0;
            output.state(state);
        }
    }
    // Written however the run ended: at its end, on an error, or stopped
    // by a signal.
    std::string timelineError;
    if (!timeline.write(timelineError)) {
        runStatus(session, output, ok, error);
        return fail(exitFailure, timelineError, &output);
    }
    return runStatus(session, output, ok, error);
}

} // namespace

ListedCapabilities listed(const Capabilities &c) {
    return {c.presetFirst, c.presetLast, c.interfaceType, c.settingsText, describeLineSettings(c.line),
            c.timerIntervalMs, c.addressOffered};
}

std::string driverPathOf(const Options &o) {
    return o.driverPath.empty() ? defaultDriverPath() : o.driverPath;
}

int run(const Options &o) {
    Output output(o.json ? jsonFormat : textFormat, stdout);
    if (const std::optional<std::string> clash = outputOverInput(o, driverPathOf(o))) {
        return fail(exitUsage, *clash, &output);
    }
    LoadedDriver driver;
    std::string error;
    if (!loadDriver(driverPathOf(o), driver, error)) {
        return fail(exitFailure, error, &output);
    }
    if (o.list) {
        output.list({driver.models, driver.capsText, listed(driver.caps)});
        return output.failed() ? fail(exitFailure, output.failure()) : exitOk;
    }
    std::vector<Step> steps;
    if (const std::optional<int> status = checkBeforeOpening(o, driver.caps, steps, output)) {
        return *status;
    }
    std::unique_ptr<ControlPage> page;
#ifdef PTZHOST_WEB
    int pageStatus = exitFailure;
    page = openPage(o, driver.caps, output, pageStatus);
    if (!o.web.empty() && !page) {
        return pageStatus;
    }
#endif
    TickClock clock(driver.caps.timerIntervalMs, o.fast);
    SimulatedLink *simulated = nullptr;
    std::unique_ptr<Link> link = linkFor(o, driver.caps, clock, simulated, error);
    if (!link) {
        // A connect broken off by a stop request is no failure of the device.
        return stopRequested() ? exitSignalBase + stopSignal() : fail(exitFailure, error, &output);
    }
    if (stopRequested()) { // while the link opened: no frame has left
        dropForcedExit(link.get());
        return exitSignalBase + stopSignal();
    }
    if (o.probe) {
        const int status = runProbe(o, driver.caps, *link, output);
        dropForcedExit(link.get());
        return status;
    }
    return drive(o, driver, clock, *link, simulated, steps, output, page.get());
}

} // namespace ptzhost
