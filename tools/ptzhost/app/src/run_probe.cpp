#include "run_probe.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "stop_signals.h"
#include "cmdline/cmdline.h"
#include "exit_status.h"
#include "report/probe_report.h"
#include "session/probe.h"
#include "syserror/syserror.h"

namespace ptzhost {
namespace {

// The address a script run with these options passes to the driver:
// --address, or else the one the capabilities offer. None with --params,
// a text the driver reads for itself.
std::optional<AddressInUse> addressInUse(const Options &o, const Capabilities &caps) {
    std::int64_t offered = 0;
    if (o.params) {
        return std::nullopt;
    }
    if (o.address) {
        return AddressInUse{*o.address, true};
    }
    if (!cmdline::number(caps.addressOffered, 0, INT32_MAX, offered)) {
        return std::nullopt;
    }
    return AddressInUse{static_cast<int>(offered), false};
}

} // namespace

int runProbe(const Options &o, const Capabilities &caps, Link &link, Output &output) {
    ProbeResult result;
    std::string error;
    const bool ok = probe(link, static_cast<int>(o.replyTimeoutMs), result, error, &stopRequested);
    link.close();
    if (!ok) {
        return fail(exitFailure, error, &output);
    }
    const std::optional<AddressInUse> address = addressInUse(o, caps);
    // Text names what was probed; JSON keeps the link's name, as its start
    // record does ("simulated").
    const std::string text = o.json ? probeJson(link.name(), result, address)
                                    : probeText(o.port.empty() ? "the simulated camera" : link.name(), result, address);
    if (std::fprintf(stdout, "%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
        return fail(exitFailure, "cannot write to standard output: " + syserror::errnoText(errno));
    }
    if (stopRequested()) {
        return exitSignalBase + stopSignal();
    }
    return result.answered() > 0 ? exitOk : exitCameraFailed;
}

} // namespace ptzhost
