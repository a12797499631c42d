// camsim: a simulated VISCA camera, or a daisy chain of them, on a
// pseudo-terminal, a TCP port or a UDP port (VISCA over IP).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/options.h"
#include "camsim_app/report_card.h"
#include "cmdline/cmdline.h"
#include "endpoint.h"
#include "record.h"
#include "report.h"
#include "stop_signal.h"
#ifdef CAMSIM_HAVE_WEB
#include "camsim_web/web_view.h"
#endif

namespace {

using camsim::app::Endpoint;

// The loop: replies leave when due, all those due at one moment handed to
// the endpoint together; input is waited for until the next thing happens
// (at most 100 ms, so that a stop request is seen soon), and every message
// goes to the chain at the moment it arrived. No step waits on a
// controller: the endpoints never block on a send.
class Server {
public:
    Server(const camsim::app::Options &o, Endpoint &endpoint, camsim::app::Report &report,
           camsim::app::Record &record)
        : chain_({o.cameras, o.replyDelayMs, o.fault}), endpoint_(endpoint), report_(report), record_(record),
          cards_({std::uint64_t{o.idleAfterS} * 1000, o.replyDelayMs}), grade_(o.grade),
          where_(endpoint.where()), start_(std::chrono::steady_clock::now()) {}
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    // The report's tap, if set, points into the web page that goes with this.
    ~Server() { report_.setTap(nullptr); }

#ifdef CAMSIM_HAVE_WEB
    // Serves the web page at the address; every record of the report goes
    // to its event stream too, and the report cards to its state. False,
    // with error, when it cannot listen.
    bool startWeb(const camsim::app::WebAddress &address, const camsim::webpage::LineInfo &line,
                  std::string &error) {
        web_ = std::make_unique<camsim::webpage::WebView>(chain_, line);
        web_->setControllers([this] {
            std::string json = "[";
            for (const camsim::app::Card &card : cards_.cards()) {
                json.append(json.size() > 1 ? "," : "").append(camsim::app::cardJson(card));
            }
            return json.append("]");
        });
        if (!web_->start(address.host, address.port, error)) {
            web_.reset();
            return false;
        }
        report_.setTap([this](const std::string &record) { web_->record(record); });
        return true;
    }
    std::string webUrl() const { return web_ ? web_->url() : std::string(); }
#endif

    // Until a stop request, a failure of the endpoint, the output or the
    // record, or an exception (reported as one error line); then each
    // controller's report card and each camera's final state, however the
    // loop ended. The exit status; with --grade 1 when a rule was broken.
    int serve() {
        int status = 0;
        try {
            while (!camsim::app::stopRequested() && report_.ok() && record_.ok()) {
                sendDue(nowMs());
                if (!receive()) {
                    status = 1;
                    break;
                }
                cards_.idle(nowMs(), chain_);
                if (camsim::app::cardsRequested()) {
                    report_.cards(cards_);
                }
            }
        } catch (const std::exception &e) {
            report_.error(e.what());
            status = 1;
        }
        if (!record_.ok()) {
            report_.error("cannot write the record");
            status = 1;
        }
        cards_.stopped(nowMs(), chain_);
        report_.cards(cards_);
        report_.finalState(chain_, messages_, endpoint_.dropped());
        if (!report_.ok()) {
            std::fputs("camsim: cannot write the output\n", stderr);
            return 1;
        }
        return status == 0 && grade_ && cards_.anyBroken() ? 1 : status;
    }

private:
    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

    // Every reply due by now, handed to the endpoint together.
    void sendDue(std::uint64_t now) {
        due_.clear();
        while (const auto reply = chain_.takeDue(now)) {
            due_.push_back(*reply);
        }
        // Named before they leave: a connection may be let go on the way.
        to_.clear();
        for (const camsim::TimedReply &reply : due_) {
            to_.push_back(reply.unasked ? camsim::app::Controller{} : endpoint_.controller(reply.tag));
        }
        if (!due_.empty()) {
            endpoint_.send(due_, notes_);
        }
        for (std::size_t i = 0; i < due_.size(); ++i) {
            if (due_[i].unasked) {
                continue; // thousands a second: counted at the end instead
            }
            report_.reply(now, due_[i], to_[i]);
            cards_.reply(now, to_[i].name, due_[i]);
            record_.reply(now, where_, to_[i], due_[i]);
#ifdef CAMSIM_HAVE_WEB
            if (web_) {
                web_->reply(now, due_[i]);
            }
#endif
        }
#ifdef CAMSIM_HAVE_WEB
        if (web_) {
            web_->step(now);
        }
#endif
    }

    // Waits for input until the next reply is due, at most 100 ms, and gives
    // the chain what came. False when the endpoint failed.
    bool receive() {
        const std::uint64_t now = nowMs();
        const auto next = chain_.nextEventMs();
        const std::uint64_t wait = next ? (*next > now ? *next - now : 0) : 100;
        std::vector<camsim::app::Incoming> in;
        std::string error;
        if (!endpoint_.wait(static_cast<int>(std::min<std::uint64_t>(wait, 100)), in, notes_, error)) {
            report_.error(error);
            return false;
        }
        const std::uint64_t arrived = nowMs();
        for (const std::string &line : notes_.lines) {
            report_.note(arrived, line);
        }
        for (const camsim::app::Incoming &m : in) {
            const std::uint64_t before = chain_.unanswered();
            const visca::Decoded decoded = chain_.receive(arrived, m.message, m.tag);
            const bool answered = chain_.unanswered() == before;
            const camsim::app::Controller from = endpoint_.controller(m.tag);
            ++messages_;
            report_.message(arrived, m, decoded, answered, from);
            cards_.message(arrived, from.name, m.message, std::max(m.length, m.message.size()), decoded, answered,
                           chain_);
            record_.message(arrived, where_, from, m, decoded);
#ifdef CAMSIM_HAVE_WEB
            if (web_) {
                web_->message(arrived, m.message, decoded, answered, m.tag, from.name,
                              camsim::app::messageMeaning(m.message, decoded));
            }
#endif
        }
        takeNotes(arrived);
        return true;
    }

    // What the endpoint saw for the report cards: rules only it sees,
    // faults it applied, controllers gone.
    void takeNotes(std::uint64_t now) {
        for (const auto &r : notes_.rules) {
            cards_.of(endpoint_.controller(r.tag).name).noteRule(r.rule, now, r.bytes, r.detail);
        }
        for (const auto &f : notes_.faults) {
            cards_.of(endpoint_.controller(f.tag).name).noteFault(f.fault);
        }
        for (const std::string &name : notes_.departed) {
            cards_.departed(now, name, chain_);
        }
        notes_.clear();
    }

    camsim::Chain chain_;
    Endpoint &endpoint_;
    camsim::app::Report &report_;
    camsim::app::Record &record_;
    camsim::app::Cards cards_;
    const bool grade_;
    const std::string where_;
    const std::chrono::steady_clock::time_point start_;
    std::uint64_t messages_ = 0;
    camsim::app::Notes notes_;
    std::vector<camsim::TimedReply> due_;
    std::vector<camsim::app::Controller> to_;
#ifdef CAMSIM_HAVE_WEB
    std::unique_ptr<camsim::webpage::WebView> web_;
#endif
};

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
    Server server(options, *endpoint, report, record);
#ifdef CAMSIM_HAVE_WEB
    if (options.web) {
        const std::string where = endpoint->where();
        const std::size_t space = where.find(' ');
        const camsim::webpage::LineInfo line{where.substr(0, space), where.substr(space + 1),
                                              camsim::app::describeFaultKind(options.fault), options.replyDelayMs};
        if (!server.startWeb(*options.web, line, error)) {
            report.error(error);
            return 1;
        }
    }
#endif
    report.listening(endpoint->where(), options.cameras, options.replyDelayMs, options.fault, endpoint->port());
#ifdef CAMSIM_HAVE_WEB
    if (options.web) {
        report.webPage(server.webUrl());
    }
#endif
    return server.serve();
}

} // namespace

// Every way out returns through here, so that the endpoint's destructor
// runs (and removes the --link symbolic link), even on an exception. One
// that escapes the loop has been reported there, after the final state;
// this catches what escapes before the loop starts.
int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
}
