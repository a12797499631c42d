// camsim: a simulated VISCA camera, or a daisy chain of them, on a
// pseudo-terminal, a TCP port or a UDP port (VISCA over IP).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "cmdline/cmdline.h"
#include "endpoint.h"
#include "camsim_app/options.h"
#include "report.h"
#include "stop_signal.h"

namespace {

using camsim::app::Endpoint;

// The loop: replies leave when due, all those due at one moment handed to
// the endpoint together; input is waited for until the next thing happens
// (at most 100 ms, so that a stop request is seen soon), and every message
// goes to the chain at the moment it arrived. No step waits on a
// controller: the endpoints never block on a send.
int serve(const camsim::app::Options &o, Endpoint &endpoint, camsim::app::Report &report) {
    camsim::Chain chain({o.cameras, o.replyDelayMs, o.fault});
    const auto start = std::chrono::steady_clock::now();
    const auto nowMs = [&] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    };
    report.listening(endpoint.where(), o.cameras, o.replyDelayMs, o.fault);
    std::uint64_t messages = 0;
    int status = 0;
    camsim::app::Notes notes;
    std::vector<camsim::TimedReply> due;
    while (!camsim::app::stopRequested() && report.ok()) {
        std::uint64_t now = nowMs();
        due.clear();
        while (const auto reply = chain.takeDue(now)) {
            due.push_back(*reply);
        }
        if (!due.empty()) {
            endpoint.send(due, notes);
        }
        for (const camsim::TimedReply &reply : due) {
            report.reply(now, reply);
        }
        const auto next = chain.nextEventMs();
        const std::uint64_t wait = next ? (*next > now ? *next - now : 0) : 100;
        std::vector<camsim::app::Incoming> in;
        std::string error;
        if (!endpoint.wait(static_cast<int>(std::min<std::uint64_t>(wait, 100)), in, notes, error)) {
            report.error(error);
            status = 1;
            break;
        }
        now = nowMs();
        for (const std::string &line : notes.lines) {
            report.note(now, line);
        }
        notes.lines.clear();
        for (const camsim::app::Incoming &m : in) {
            const std::uint64_t before = chain.unanswered();
            const visca::Decoded decoded = chain.receive(now, m.message, m.tag);
            ++messages;
            report.message(now, m.message, decoded, chain.unanswered() == before);
        }
    }
    report.finalState(chain, messages, endpoint.dropped());
    if (!report.ok()) {
        std::fputs("camsim: cannot write the output\n", stderr);
        return 1;
    }
    return status;
}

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
    camsim::app::Report report(options.json);
    camsim::app::installStopHandler();
    std::unique_ptr<Endpoint> endpoint;
    switch (options.transport) {
    case camsim::app::Transport::pty: endpoint = camsim::app::openPty(options, error); break;
    case camsim::app::Transport::tcp: endpoint = camsim::app::openTcp(options, error); break;
    case camsim::app::Transport::udp: endpoint = camsim::app::openUdp(options, error); break;
    }
    if (!endpoint) {
        report.error(error);
        return 1;
    }
    return serve(options, *endpoint, report);
}

} // namespace

// Every way out returns through here, so that the endpoint's destructor
// runs (and removes the --link symbolic link), even on an exception.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
}
