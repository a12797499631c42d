/*
 * Carries one invocation through to its exit status. run() loads the driver, makes the checks that
 * need no link, opens the link, then hands over to runProbe or to drive, which runs the session
 * and settles the outcome in runStatus. The output, driver, clock and link are locals of run()
 * that the helpers borrow by reference or raw pointer, so their order of declaration decides how
 * long each stays valid. A restore registered with onForcedExit for the link has to be dropped
 * before the link is destroyed.
 */
#include "app/run.h"

#include "before_opening.h"
#include "loaded_driver.h"
#include "open_page.h"
#include "timeline_file.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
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
#include "exit_status.h"
#include "link/open_link.h"
#include "link/serial_link.h"
#include "link/simulated_link.h"
#include "link/camera_state.h"
#include "report/output.h"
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

// The link --port names (a serial device, tcp:, udp:), or without it the
// simulated camera on the tool's clock.
std::unique_ptr<Link> linkFor(const Options &o, const Capabilities &caps,
                                       const TickClock &clock, SimulatedLink *&simulated,
                                       std::string &error) {
    if (o.port.empty()) {
        // The lambda keeps a reference to the clock, so the clock must outlive the link; run()
        // declares it first for that reason.
        auto camera = std::make_unique<SimulatedLink>([&clock] { return clock.nowMs(); }, o.fast,
                                                      static_cast<std::uint8_t>(o.cameras));
        // A borrowed pointer, valid while the returned link lives. It stays null for a real link,
        // and the later code tells the two apart by that.
        simulated = camera.get();
        return camera;
    }
    PortSpec spec;
    parsePortSpec(o.port, spec, error); // checked with the options
    // Only a serial port is held to the announced interface; tcp: and udp: go through whatever the
    // driver names.
    if (spec.kind == PortKind::serial && caps.interfaceType != "RS232") {
        error = "the driver announces interface '" + caps.interfaceType +
                "', not RS232; --port cannot be used";
        return nullptr;
    }
    std::vector<std::string> notes;
    const int waitMs = static_cast<int>(o.replyTimeoutMs);
    std::unique_ptr<Link> link =
        openLink({spec, caps.line, o.localPort, waitMs, &stopRequested}, error, notes);
    // Printed before the result is looked at, so the notes of a failed opening are shown too, and
    // on standard error, apart from the report.
    for (const std::string &note : notes) {
        std::fprintf(stderr, "ptzhost: %s\n", note.c_str());
    }
    if (link && spec.kind == PortKind::serial) {
        // A third stop request ends the process without running destructors, so the serial line
        // needs this restore. The link's address is also the key that dropForcedExit takes later.
        onForcedExit(&SerialLink::restoreNowFor, link.get());
    }
    return link;
}

// The exit status, worst first: a stop request, a failure of the driver,
// the device or the output, then the camera's own failures.
int runStatus(const HostSession &session, Output &output, bool ok,
              const std::string &error) {
    // Messages come before the stop check: a run that failed and was also interrupted still prints
    // its error, yet returns the signal's status, for example 130 after SIGINT (128 + 2).
    if (!ok) {
        fail(exitFailure, error, &output);
    }
    if (output.failed()) {
        // The output is not passed along here, since it is the thing that failed.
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
    // An offer that does not start with a number counts as 0. So --address 2 gives 3, an offer of
    // "0" gives 1, and a number outside the range falls back to 1.
    const int n = o.address ? *o.address : r.ec == std::errc() ? offered : 0;
    return static_cast<std::uint8_t>(n >= 0 && n < visca::highestAddress ? n + 1 : 1);
}

SessionSettings sessionSettings(const Options &o, const Capabilities &caps, const SimulatedLink *simulated) {
    SessionSettings settings;
    settings.cameraAddress = cameraAddressOf(o, caps);
    settings.cameras = static_cast<std::uint8_t>(o.cameras);
    settings.replyTimeoutMs = o.replyTimeoutMs;
    // False only for the simulated camera with --fast; a real link answers in real time whatever
    // the options say.
    settings.realTimeReplies = simulated == nullptr || !o.fast;
    settings.stopRequested = &stopRequested;
    settings.hurryRequested = &hurryRequested;
    settings.stopSignal = &stopSignal;
    settings.reconnect = reconnects(o);
    return settings;
}

// The script, the keyboard or the page on the driver instances over the
// open link; the final state of the simulated camera and the timeline once
// it ends.
int drive(const Options &o, const LoadedDriver &driver, TickClock &clock, Link &link,
          SimulatedLink *simulated, const std::vector<Step> &steps, Output &output, ControlPage *page) {
    TimelineFile timeline;
    // The timeline, the hint and the status line are attached before output.start, so that they
    // are in place for the first record.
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
    // One instance keeps its text in the record's single field. With several, that field is
    // emptied and the list gets one entry per instance, an absent text becoming an empty string.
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
    // Only a key: its address pairs the registration of the terminal's restore with the
    // dropForcedExit below.
    int terminalToken = 0;
    if (o.interactive) {
        onForcedExit(&restoreTerminalNow, &terminalToken);
    }
    std::string error;
    bool ok = false;
#ifdef PTZHOST_WEB
    // The else before #endif takes the block after it as its branch; in a build without the page
    // that block runs unconditionally. A page takes precedence over keyboard and script.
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
    // Closed before its restore is dropped, so that a third stop request during the closing can
    // still put the line back.
    link.close();
    dropForcedExit(&link);
    dropForcedExit(&terminalToken);
    if (simulated != nullptr) {
        const std::vector<camsim::CameraModel> &cameras = simulated->cameras();
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            StateRecord state = stateRecord(cameras[i]);
            // A lone camera is recorded as 0, meaning no number; two cameras are recorded as 1 and
            // 2.
            state.camera = cameras.size() > 1 ? static_cast<std::uint8_t>(i + 1) : 0;
            output.state(state);
        }
    }
    // Written however the run ended: at its end, on an error, or stopped
    // by a signal.
    std::string timelineError;
    if (!timeline.write(timelineError)) {
        // Called for its messages alone: the run's own error is still printed, but the status
        // returned is that of the failed timeline, even after a stop request.
        runStatus(session, output, ok, error);
        return fail(exitFailure, timelineError, &output);
    }
    return runStatus(session, output, ok, error);
}

} // namespace

ListedCapabilities listed(const Capabilities &c) {
    return {c.presetFirst, c.presetLast, c.interfaceType, c.settingsText, serialline::describeLineSettings(c.line),
            c.timerIntervalMs, c.addressOffered};
}

std::string driverPathOf(const Options &o) {
    return o.driverPath.empty() ? defaultDriverPath() : o.driverPath;
}

int run(const Options &o) {
    Output output(o.json ? jsonFormat : textFormat, stdout);
    // Checks the same path that loadDriver gets below, so the file compared is the one loaded.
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
    // A null page is an error only when --web was given; without it, null is the normal case.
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
        // The link is destroyed on return, and the registry would otherwise keep a pointer to it.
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
