// ptzhost: loads the camera driver the way a host application does and
// drives it from a script or the keyboard, against a simulated camera, a
// real serial line or a camera on the network; or probes a line for cameras.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/run.h"
#include "cli/inquiry_list.h"
#include "cli/options.h"
#include "cmdline/cmdline.h"
#include "exit_status.h"
#include "stop_signals.h"
#include "syserror/syserror.h"

namespace {

// Writes text to standard output; a write error is an error.
int print(const std::string &text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        return ptzhost::fail(ptzhost::exitFailure, "cannot write to standard output: " + syserror::errnoText(errno));
    }
    return ptzhost::exitOk;
}

} // namespace

int main(int argc, char **argv) {
    using namespace ptzhost;
    installStopHandlers();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        std::fputs(cmdline::usageError("ptzhost", error).c_str(), stderr);
        return exitUsage;
    }
    if (options.help) {
        return print(usageText());
    }
    if (options.listInquiries) {
        return print(inquiryListText());
    }
    if (options.version) {
        return print(std::string("ptzhost ") + PTZHOST_VERSION + "\ndriver: " + driverPathOf(options) + "\n");
    }
    int status = exitFailure;
    try {
        status = run(options);
    } catch (const std::exception &e) {
        status = fail(exitFailure, e.what());
    }
    runFinished();
    return status;
}
