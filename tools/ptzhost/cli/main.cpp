// ptzhost: loads the camera driver the way a host application does and
// drives it from a script or the keyboard, against a simulated camera or a
// real serial line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "camsim/state_text.h"
#include "cli/interactive.h"
#include "cli/options.h"
#include "cli/probe.h"
#include "cli/script.h"
#include "cli/script_runner.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "link/open_link.h"
#include "link/simulated_link.h"
#include "report/output.h"
#include "report/probe_report.h"
#include "session/host_session.h"
#include "session/tick_clock.h"
#include "terminal/terminal.h"

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1; // driver, capabilities or device
constexpr int exitUsage = 2;   // options and scripts
constexpr int exitCamera = 3;  // --probe: no camera answered
// How long a network link waits to connect or for its sequence reset, and
// --probe for each answer.
constexpr int replyTimeoutMs = 1000;
// Bounds the walk in readModels: at most 64 entries are read, even if no null pointer ends the
// driver's list.
constexpr std::size_t mostModels = 64;
// A model name is copied up to its terminator or 256 bytes, whichever comes first, so a longer one
// arrives cut.
constexpr std::size_t longestModelName = 256;

// Hands status back so that a caller can report and leave in one return statement.
int fail(int status, const std::string &message) {
    std::fprintf(stderr, "ptzhost: %s\n", message.c_str());
    return status;
}

bool readModels(const ptzhost::DriverApi &api, std::vector<std::string> &models, std::string &error) {
    const char *const *list = api.getModelList();
    // The order of the tests matters: the list pointer is checked before it is indexed, and the
    // index before list[i] is read. A null list and an empty one both end in the error below.
    for (std::size_t i = 0; list != nullptr && i < mostModels && list[i] != nullptr; ++i) {
        models.emplace_back(list[i], strnlen(list[i], longestModelName));
    }
    if (models.empty()) {
        error = "the driver lists no camera model";
        return false;
    }
    return true;
}

// A --params text wins, even an empty one, because the optional is set. Otherwise the text is
// built around --address, or around the address the capabilities offer; --address 2 gives an
// address parameter holding 2.
std::optional<std::string> parameterText(const ptzhost::Options &o, const ptzhost::Capabilities &caps) {
    if (o.params) {
        return o.params;
    }
    const std::string address = o.address ? std::to_string(*o.address) : caps.addressOffered;
    return "<parameter name='address'>" + address + "</parameter>";
}

// Shared by run and --version, so that both name the same file.
std::string driverPathOf(const ptzhost::Options &o) {
    return o.driverPath.empty() ? ptzhost::defaultDriverPath() : o.driverPath;
}

// The driver and its capabilities come first because --list prints them and the script check needs
// their preset range. The script is checked before a link is opened, so a bad script never touches
// the device.
int run(const ptzhost::Options &o) {
    using namespace ptzhost;
    const std::string driverPath = driverPathOf(o);
    // Declared ahead of the session, which calls into it: locals are destroyed in reverse order,
    // so the library goes last.
    DriverLibrary library;
    std::string error;
    std::vector<std::string> models;
    Capabilities caps;
    if (!library.load(driverPath, error) || !readModels(library.api(), models, error)) {
        return fail(exitFailure, error);
    }
    const char *capsText = library.api().getCapabilities();
    if (!parseCapabilities(capsText, caps, error)) {
        return fail(exitFailure, error);
    }
    Output output(o.json ? jsonFormat : textFormat, stdout);
    if (o.list) {
        output.list({models, capsText, caps});
        return exitOk;
    }

    std::vector<Step> steps;
    if (o.interactive && !haveTerminal()) {
        return fail(exitFailure, "--interactive needs a terminal on standard input");
    }
    if (!o.interactive && !o.probe) {
        std::string text;
        if (!readScript(o.script, text, error)) {
            return fail(exitUsage, error);
        }
        std::vector<std::string> problems;
        // The preset range is the driver's own. The camera count keeps its default of 1, so a
        // camera line can name only camera 1.
        steps = parseScript(text, scriptDisplayName(o.script), {caps.presetFirst, caps.presetLast},
                            problems);
        // The problems already begin with NAME:LINE, so they are printed as they are, all of them,
        // before the run is refused.
        for (const std::string &problem : problems) {
            std::fprintf(stderr, "%s\n", problem.c_str());
        }
        if (!problems.empty()) {
            return exitUsage;
        }
    }

    // Must outlive the link, since the simulated camera's time source captures it by reference.
    TickClock clock(caps.timerIntervalMs, o.fast);
    std::unique_ptr<Link> link;
    // A view for the final state report; link owns the object. It stays null with --port.
    SimulatedLink *simulated = nullptr;
    if (o.port.empty()) {
        auto camera = std::make_unique<SimulatedLink>([&clock] { return clock.nowMs(); }, o.fast);
        simulated = camera.get();
        link = std::move(camera);
    } else {
        PortSpec spec;
        parsePortSpec(o.port, spec, error); // checked with the options
        // Only a serial port depends on the announced interface; tcp and udp links skip this test.
        if (spec.kind == PortKind::serial && caps.interfaceType != "RS232") {
            return fail(exitFailure, "the driver announces interface '" + caps.interfaceType +
                                         "', not RS232; --port cannot be used");
        }
        std::vector<std::string> notes;
        link = openLink({spec, caps.line, o.localPort, replyTimeoutMs}, error, notes);
        if (!link) {
            return fail(exitFailure, error);
        }
        for (const std::string &note : notes) {
            std::fprintf(stderr, "ptzhost: %s\n", note.c_str());
        }
    }
    // The probe talks to the link directly and creates no driver instance. The link is closed
    // before the result is looked at, so that success and failure both close it.
    if (o.probe) {
        ProbeResult result;
        const bool ok = probe(*link, replyTimeoutMs, result, error);
        link->close();
        if (!ok) {
            return fail(exitFailure, error);
        }
        const std::string text = o.json ? probeJson(link->name(), result) : probeText(link->name(), result);
        // Output is buffered, so a full disk or a closed pipe may show only at the flush; both
        // results count.
        if (std::fprintf(stdout, "%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
            return fail(exitFailure, "cannot write the output");
        }
        return result.answered() > 0 ? exitOk : exitCamera;
    }
    const std::optional<std::string> parameters = parameterText(o, caps);
    output.start({PTZHOST_VERSION, driverPath, models, link->name(), o.fast, caps.timerIntervalMs,
                  parameters});
    HostSession session(library.api(), caps, clock, output, *link);
    if (!session.create(parameters)) {
        return fail(exitFailure, "kovax_init returned no instance");
    }
    const bool ok = o.interactive ? runInteractive(session, output, error)
                                  : runScript(session, steps, error);
    // Closing leaves the link object alive, so the simulated camera can still be described, after
    // a failed run too.
    link->close();
    if (simulated != nullptr) {
        output.state(camsim::describeCamera(simulated->camera()));
    }
    return ok ? exitOk : fail(exitFailure, error);
}

} // namespace

int main(int argc, char **argv) {
    // Skips the program name; with argc 0 the range is simply empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ptzhost::Options options;
    std::string error;
    if (!ptzhost::parseOptions(args, options, error)) {
        std::fprintf(stderr, "ptzhost: %s\nTry 'ptzhost --help' for more information.\n",
                     error.c_str());
        return exitUsage;
    }
    // Help and version are answered before the driver is loaded, so they work without a driver
    // file.
    if (options.help) {
        std::fputs(ptzhost::usageText().c_str(), stdout);
        return exitOk;
    }
    if (options.version) {
        std::printf("ptzhost %s\ndriver: %s\n", PTZHOST_VERSION, driverPathOf(options).c_str());
        return exitOk;
    }
    // An exception from the run, such as a failed allocation, becomes a message and status 1
    // instead of ending the process abnormally.
    try {
        return run(options);
    } catch (const std::exception &e) {
        return fail(exitFailure, e.what());
    }
}
