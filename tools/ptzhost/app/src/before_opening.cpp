/*
 * Decides whether a run goes on: a returned status ends it, and nothing returned means steps is
 * ready where a script is needed. Failures are reported where they are found, so the caller only
 * has to pass the status on.
 */
#include "before_opening.h"

#include <cstdio>
#include <string>

#include "cli/params_address.h"
#include "exit_status.h"
#include "stop_signals.h"
#include "terminal/terminal.h"

namespace ptzhost {
namespace {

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
    // steps is replaced even when there are problems, so it counts only when this function returns
    // true.
    steps = parseScript(text, name,
                        {caps.presetFirst, caps.presetLast, static_cast<std::uint8_t>(o.cameras), caps.timerIntervalMs},
                        problems);
    // A script that parses to no steps is refused like a faulty one.
    if (problems.empty() && steps.empty()) {
        problems.push_back(name + ": nothing to do");
    }
    for (const std::string &problem : problems) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        output.error({problem});
    }
    return problems.empty();
}

} // namespace

std::optional<int> checkBeforeOpening(const Options &o, const Capabilities &caps, std::vector<Step> &steps,
                                      Output &output) {
    if (o.interactive && !haveTerminal()) {
        return fail(exitFailure, "--interactive needs a terminal on standard input", &output);
    }
    if (!o.interactive && !o.probe && o.web.empty() && !loadScript(o, caps, steps, output)) {
        // A stop during the read is not a usage error: an interrupt, signal 2, gives 128 + 2 =
        // 130.
        return stopRequested() ? exitSignalBase + stopSignal() : exitUsage;
    }
    // Only a warning; the run goes on with the parameters as given.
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

} // namespace ptzhost
