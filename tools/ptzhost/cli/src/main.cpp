// ptzhost: loads the camera driver the way a host application does and
// drives it from a script or the keyboard, against a simulated camera, a
// real serial line or a camera on the network; or probes a line for cameras.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/interactive.h"
#include "cli/options.h"
#include "session/probe.h"
#include "cli/script.h"
#include "cli/script_runner.h"
#include "cli/stop_signals.h"
#include "cmdline/cmdline.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "link/open_link.h"
#include "link/serial_link.h"
#include "link/simulated_link.h"
#include "report/camera_state.h"
#include "report/output.h"
#include "report/timeline_recorder.h"
#include "report/probe_report.h"
#include "session/host_session.h"
#include "session/tick_clock.h"
#include "terminal/terminal.h"
#include "syserror/syserror.h"

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;      // driver, capabilities, device or output
constexpr int exitUsage = 2;        // options and scripts
constexpr int exitCameraFailed = 3; // an error reply, a frame unanswered, no camera probed
constexpr int exitSignalBase = 128; // + the signal that stopped the run
constexpr std::size_t mostModels = 64;
constexpr std::size_t longestModelName = 256;

int fail(int status, const std::string &message, ptzhost::Output *output = nullptr) {
    std::fprintf(stderr, "ptzhost: %s\n", message.c_str());
    if (output != nullptr) {
        output->error({message});
    }
    return status;
}

bool readModels(const ptzhost::DriverApi &api, std::vector<std::string> &models, std::string &error) {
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

std::optional<std::string> parameterText(const ptzhost::Options &o, const ptzhost::Capabilities &caps) {
    if (o.params) {
        return o.params;
    }
    const std::string address = o.address ? std::to_string(*o.address) : caps.addressOffered;
    return "<parameter name='address'>" + address + "</parameter>";
}

std::string driverPathOf(const ptzhost::Options &o) {
    return o.driverPath.empty() ? ptzhost::defaultDriverPath() : o.driverPath;
}

// Reads and checks the whole script; every problem is reported.
bool loadScript(const ptzhost::Options &o, const ptzhost::Capabilities &caps,
                std::vector<ptzhost::Step> &steps, ptzhost::Output &output) {
    using namespace ptzhost;
    std::string text;
    std::string error;
    if (!readScript(o.script, text, error)) {
        fail(exitUsage, error, &output);
        return false;
    }
    const std::string name = scriptDisplayName(o.script);
    std::vector<std::string> problems;
    steps = parseScript(text, name, {caps.presetFirst, caps.presetLast}, problems);
    if (problems.empty() && steps.empty()) {
        problems.push_back(name + ": nothing to do");
    }
    for (const std::string &problem : problems) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        output.error({problem});
    }
    return problems.empty();
}

// The link --port names (a serial device, tcp:, udp:), or without it the
// simulated camera on the tool's clock.
std::unique_ptr<ptzhost::Link> linkFor(const ptzhost::Options &o, const ptzhost::Capabilities &caps,
                                       const ptzhost::TickClock &clock, ptzhost::SimulatedLink *&simulated,
                                       std::string &error) {
    using namespace ptzhost;
    if (o.port.empty()) {
        auto camera = std::make_unique<SimulatedLink>([&clock] { return clock.nowMs(); }, o.fast);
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
        ptzhost::openLink({spec, caps.line, o.localPort, waitMs, &stopRequested}, error, notes);
    for (const std::string &note : notes) {
        std::fprintf(stderr, "ptzhost: %s\n", note.c_str());
    }
    if (link && spec.kind == PortKind::serial) {
        onForcedExit(&SerialLink::restoreNowFor, link.get());
    }
    return link;
}

// The address a script run with these options passes to the driver:
// --address, or else the one the capabilities offer. None with --params,
// a text the driver reads for itself.
std::optional<ptzhost::AddressInUse> addressInUse(const ptzhost::Options &o, const ptzhost::Capabilities &caps) {
    std::int64_t offered = 0;
    if (o.params) {
        return std::nullopt;
    }
    if (o.address) {
        return ptzhost::AddressInUse{*o.address, true};
    }
    if (!cmdline::number(caps.addressOffered, 0, INT32_MAX, offered)) {
        return std::nullopt;
    }
    return ptzhost::AddressInUse{static_cast<int>(offered), false};
}

// --probe: the table or the JSON event; 3 when no camera answered.
int runProbe(const ptzhost::Options &o, const ptzhost::Capabilities &caps, ptzhost::Link &link,
             ptzhost::Output &output) {
    using namespace ptzhost;
    ProbeResult result;
    std::string error;
    const bool ok = probe(link, static_cast<int>(o.replyTimeoutMs), result, error, &stopRequested);
    link.close();
    if (!ok) {
        return fail(exitFailure, error, &output);
    }
    const std::optional<AddressInUse> address = addressInUse(o, caps);
    const std::string text =
        o.json ? probeJson(link.name(), result, address) : probeText(link.name(), result, address);
    if (std::fprintf(stdout, "%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
        return fail(exitFailure, "cannot write to standard output: " + syserror::errnoText(errno));
    }
    if (stopRequested()) {
        return exitSignalBase + stopSignal();
    }
    return result.answered() > 0 ? exitOk : exitCameraFailed;
}

// The exit status, worst first: a stop request, a failure of the driver,
// the device or the output, then the camera's own failures.
int runStatus(const ptzhost::HostSession &session, ptzhost::Output &output, bool ok,
              const std::string &error) {
    if (!ok) {
        fail(exitFailure, error, &output);
    }
    if (output.failed()) {
        fail(exitFailure, output.failure());
    }
    if (ptzhost::stopSignal() != 0) {
        return exitSignalBase + ptzhost::stopSignal();
    }
    if (!ok || output.failed()) {
        return exitFailure;
    }
    return session.cameraFailed() ? exitCameraFailed : exitOk;
}

int run(const ptzhost::Options &o) {
    using namespace ptzhost;
    Output output(o.json ? jsonFormat : textFormat, stdout);
    const std::string driverPath = driverPathOf(o);
    DriverLibrary library;
    std::string error;
    std::vector<std::string> models;
    Capabilities caps;
    if (!library.load(driverPath, error) || !readModels(library.api(), models, error)) {
        return fail(exitFailure, error, &output);
    }
    const char *capsText = library.api().getCapabilities();
    if (!parseCapabilities(capsText, caps, error)) {
        return fail(exitFailure, error, &output);
    }
    if (o.list) {
        output.list({models, capsText, caps});
        return output.failed() ? fail(exitFailure, output.failure()) : exitOk;
    }

    std::vector<Step> steps;
    if (o.interactive && !haveTerminal()) {
        return fail(exitFailure, "--interactive needs a terminal on standard input", &output);
    }
    if (!o.interactive && !o.probe && !loadScript(o, caps, steps, output)) {
        return exitUsage;
    }
    if (stopRequested()) {
        return exitSignalBase + stopSignal(); // nothing has been sent yet
    }

    TickClock clock(caps.timerIntervalMs, o.fast);
    SimulatedLink *simulated = nullptr;
    std::unique_ptr<Link> link = linkFor(o, caps, clock, simulated, error);
    if (!link) {
        return fail(exitFailure, error, &output);
    }
    if (stopRequested()) { // while the link opened: no frame has left
        dropForcedExit(link.get());
        return exitSignalBase + stopSignal();
    }
    if (o.probe) {
        const int status = runProbe(o, caps, *link, output);
        dropForcedExit(link.get());
        return status;
    }
    // The timeline's file is opened before anything is sent, so that a name
    // that cannot be written stops the run before it starts.
    TimelineRecorder recorder;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> timelineFile(nullptr, &std::fclose);
    if (!o.timeline.empty()) {
        timelineFile.reset(std::fopen(o.timeline.c_str(), "wb"));
        if (!timelineFile) {
            return fail(exitUsage, "cannot write timeline '" + o.timeline + "': " + syserror::errnoText(errno),
                        &output);
        }
        output.addSink(recorder);
        if (simulated != nullptr) {
            recorder.setMotionSource([simulated](std::int64_t timeMs) {
                return std::optional<timeline::MotionSample>(motionSample(timeMs, simulated->camera().position()));
            });
        }
    }
    const std::optional<std::string> parameters = parameterText(o, caps);
    output.start({PTZHOST_VERSION, driverPath, models, link->name(), o.fast, caps.timerIntervalMs,
                  parameters});
    SessionSettings settings;
    settings.replyTimeoutMs = o.replyTimeoutMs;
    settings.realTimeReplies = simulated == nullptr || !o.fast;
    settings.stopRequested = &stopRequested;
    HostSession session(library.api(), caps, clock, output, *link, settings);
    if (!session.create(parameters)) {
        return fail(exitFailure, "kovax_init returned no instance", &output);
    }
    int terminalToken = 0;
    if (o.interactive) {
        onForcedExit(&restoreTerminalNow, &terminalToken);
    }
    const bool ok = o.interactive ? runInteractive(session, output, error)
                                  : runScript(session, steps, error);
    link->close();
    dropForcedExit(link.get());
    dropForcedExit(&terminalToken);
    if (simulated != nullptr) {
        output.state(stateRecord(simulated->camera()));
    }
    // Written however the run ended: at its end, on an error, or stopped
    // by a signal.
    if (timelineFile) {
        std::string timelineError;
        if (!writeTimeline(recorder.run(), timelineFile.release(), o.timeline, timelineError)) {
            runStatus(session, output, ok, error);
            return fail(exitFailure, timelineError, &output);
        }
    }
    return runStatus(session, output, ok, error);
}

// Writes text to standard output; a write error is an error.
int print(const std::string &text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        return fail(exitFailure, "cannot write to standard output: " + syserror::errnoText(errno));
    }
    return exitOk;
}

} // namespace

int main(int argc, char **argv) {
    ptzhost::installStopHandlers();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ptzhost::Options options;
    std::string error;
    if (!ptzhost::parseOptions(args, options, error)) {
        std::fputs(cmdline::usageError("ptzhost", error).c_str(), stderr);
        return exitUsage;
    }
    if (options.help) {
        return print(ptzhost::usageText());
    }
    if (options.version) {
        return print(std::string("ptzhost ") + PTZHOST_VERSION + "\ndriver: " + driverPathOf(options) +
                     "\n");
    }
    int status = exitFailure;
    try {
        status = run(options);
    } catch (const std::exception &e) {
        status = fail(exitFailure, e.what());
    }
    ptzhost::runFinished();
    return status;
}
