// camsim: a simulated VISCA camera, or a daisy chain of them, on a
// pseudo-terminal, TCP ports and UDP ports (VISCA over IP), one or several
// at once.
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camsim_app/endpoint.h"
#include "camsim_app/faults.h"
#include "camsim_app/message_record.h"
#include "camsim_app/options.h"
#include "cmdline/cmdline.h"
#include "output.h"
#include "server.h"
#include "stopsignal/stop_signal.h"

namespace {

using camsim::app::Endpoint;
using camsim::app::Server;

// Writes text to standard output; a write error is an error.
int print(const std::string &text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("camsim: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}

int run(int argc, char **argv) {
    camsim::app::Options options;
    std::string error;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!camsim::app::parseOptions(args, options, error)) {
        std::fputs(cmdline::usageError("camsim", error).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        return print(camsim::app::usageText());
    }
    if (options.version) {
        return print("camsim " CAMSIM_VERSION "\n");
    }
    // The record is opened first: a file that cannot be written is a usage
    // error, with nothing opened.
    camsim::app::Record record;
    if (options.record && !record.open(*options.record, error)) {
        std::fputs(cmdline::usageError("camsim", error).c_str(), stderr);
        return 2;
    }
    camsim::app::Report report(options.json);
    // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run as Ctrl-C does: the
    // final state printed, the link removed, status 0; a report line being
    // written is finished, not failed. SIGUSR1 prints the cards.
    stopsignal::install({false, nullptr, true});
    const std::uint64_t seed = options.seed.value_or(static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    camsim::app::Faults faults(options.faults, seed);
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    for (const camsim::app::Listen &where : options.listens) {
        std::unique_ptr<Endpoint> endpoint;
        switch (where.transport) {
        case camsim::app::Transport::pty: endpoint = camsim::app::openPty(options, where, faults, error); break;
        case camsim::app::Transport::tcp: endpoint = camsim::app::openTcp(options, where, faults, error); break;
        case camsim::app::Transport::udp: endpoint = camsim::app::openUdp(options, where, faults, error); break;
        }
        if (!endpoint) {
            report.error(error);
            return 1;
        }
        endpoints.push_back(std::move(endpoint));
    }
    const std::string faultText = camsim::app::describeFaults(options.faults);
    const camsim::app::Profile profile = camsim::app::profileOf(options);
    const std::optional<std::uint64_t> shownSeed =
        options.faults.drawsChance() || options.seed || options.exam || profile != camsim::app::Profile::instant
            ? std::optional<std::uint64_t>(seed)
            : std::nullopt;
    Server server(options, endpoints, report, record, faults, seed);
#ifdef CAMSIM_HAVE_WEB
    if (options.web) {
        camsim::webpage::LineInfo line{{}, faultText, options.replyDelayMs};
        for (const auto &endpoint : endpoints) {
            line.endpoints.push_back(endpoint->where());
        }
        if (!server.startWeb(*options.web, line, error)) {
            report.error(error);
            return 1;
        }
    }
#endif
    for (const auto &endpoint : endpoints) {
        report.listening(endpoint->where(), options.cameras, options.replyDelayMs, faultText, shownSeed,
                         endpoint->port(), std::string(camsim::app::profileName(profile)));
    }
#ifdef CAMSIM_HAVE_WEB
    if (options.web) {
        report.webPage(server.webUrl());
    }
#endif
    return server.serve();
}

} // namespace

// Every way out returns through here, so that the endpoints' destructors
// run (and remove the --link symbolic link), even on an exception. One
// that escapes the loop has been reported there, after the final state;
// this catches what escapes before the loop starts.
int main(int argc, char **argv) {
    try {
        const int status = run(argc, argv);
        stopsignal::runFinished();
        return status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
}
