// camsim: a simulated VISCA camera, or a daisy chain of them, on a
// pseudo-terminal, TCP ports and UDP ports (VISCA over IP), one or several
// at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/faults.h"
#include "camsim_app/options.h"
#include "camsim_app/report_card.h"
#include "cmdline/cmdline.h"
#include "endpoint.h"
#include "event_runner.h"
#include "record.h"
#include "report.h"
#include "stop_signal.h"
#include "visca/hex.h"
#ifdef CAMSIM_HAVE_WEB
#include "camsim_web/web_view.h"
#endif

namespace {

using camsim::app::Endpoint;
using camsim::app::endpointTagShift;
using camsim::app::localTagMask;

// The loop: replies leave when due, all those due at one moment handed to
// the endpoints together; input is waited for until the next thing happens
// (at most 100 ms, so that a stop request is seen soon), and every message
// goes to the chain, through the faults' stage, at the moment it arrived.
// No step waits on a controller: the endpoints never block on a send.
// Several endpoints share the one chain; each message's tag carries its
// endpoint, so that its replies go back the way it came.
class Server {
public:
    Server(const camsim::app::Options &o, std::vector<std::unique_ptr<Endpoint>> &endpoints,
           camsim::app::Report &report, camsim::app::Record &record, camsim::app::Faults &faults, std::uint64_t seed)
        // The reply delay acts in the stage, with the camera's pace.
        : chain_({o.cameras, 0, o.faults.answers, 1, o.instant}), endpoints_(endpoints),
          report_(report), record_(record), faults_(faults),
          stage_(faults, chain_, [this](std::uint64_t tag) { return controller(tag).name; },
                 camsim::app::Pace(camsim::app::profileOf(o) != camsim::app::Profile::instant, seed),
                 o.replyDelayMs),
          cards_({std::uint64_t{o.idleAfterS} * 1000, latestAnswerMs(o)}), grade_(o.grade),
          notes_(endpoints.size()),
          events_(o, seed, {endpoints, notes_, chain_, {o.cameras, 0, o.faults.answers, 1, o.instant}, report, record}),
          start_(std::chrono::steady_clock::now()) {
        for (std::size_t i = 0; i < endpoints_.size(); ++i) {
            endpoints_[i]->owes = [this, i](std::uint64_t tag) { return stage_.owes(tagOf(i, tag)); };
        }
        if (camsim::app::profileOf(o) == camsim::app::Profile::ipCamera) {
            // An IP camera sends no network change over IP.
            stage_.noNetworkChangeTo([this](std::uint64_t tag) { return controller(tag).overIp; });
        }
        // Every fault met goes on the card of the controller that met it.
        faults_.log.observe([this](camsim::app::FaultKind kind, std::string_view controller) {
            cards_.of(std::string(controller)).noteFault(camsim::app::faultName(kind));
        });
        for (std::size_t i = 0; i < o.listens.size(); ++i) {
            if (o.listens[i].transport == camsim::app::Transport::pty) {
                stage_.start(0, tagOf(i, 0));
            }
        }
    }
    // The report's tap, if set, points into the web page that goes with this.
    ~Server() {
        faults_.log.observe({});
        report_.setTap(nullptr);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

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

    // Until a stop request, a failure of an endpoint, the output or the
    // record, or an exception (reported as one error line); then each
    // controller's report card and each camera's final state, however the
    // loop ended. The exit status; with --grade 1 when a rule was broken.
    int serve() {
        int status = 0;
        try {
            while (!camsim::app::stopRequested() && report_.ok() && record_.ok() && !events_.over(nowMs())) {
                const std::uint64_t now = nowMs();
                events_.step(now);
                sendDue(now);
                stepWeb(now);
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
        if (!events_.over(nowMs())) {
            cards_.stopped(nowMs(), chain_); // the exam's end is camsim's, not the controller's
        }
        report_.cards(cards_);
        report_.finalState(chain_, endCounts());
        const bool recovered = events_.finish();
        if (!report_.ok()) {
            std::fputs("camsim: cannot write the output\n", stderr);
            return 1;
        }
        const bool failed =
            grade_ != camsim::app::Grade::none &&
            (!recovered || cards_.anyBroken(grade_ == camsim::app::Grade::strict ? camsim::app::Severity::advice
                                                                                 : camsim::app::Severity::breach));
        return status == 0 && failed ? 1 : status;
    }

private:
    // The latest camsim may answer a message: the reply delay, the pace
    // and the faults that delay replies; a controller waits this long.
    static std::uint32_t latestAnswerMs(const camsim::app::Options &o) {
        using camsim::app::FaultKind;
        const camsim::app::FaultSettings &f = o.faults;
        std::uint64_t ms = o.replyDelayMs;
        ms += camsim::app::profileOf(o) != camsim::app::Profile::instant ? camsim::app::Pace::slowestMs : 0;
        ms += f.has(FaultKind::latency) ? f.latencyMs : 0;
        ms += f.has(FaultKind::jitter) ? f.jitterMs : 0;
        ms += f.has(FaultKind::slowInquiry) ? f.slowInquiryMs : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
    }

    static std::uint64_t tagOf(std::size_t endpoint, std::uint64_t local) {
        return (std::uint64_t{endpoint} << endpointTagShift) | (local & localTagMask);
    }
    static std::size_t endpointOf(std::uint64_t tag) { return static_cast<std::size_t>(tag >> endpointTagShift); }

    camsim::app::Controller controller(std::uint64_t tag) const {
        const std::size_t endpoint = endpointOf(tag);
        return endpoint < endpoints_.size() ? endpoints_[endpoint]->controller(tag & localTagMask)
                                            : camsim::app::Controller{"?", {}, {}, {}, false};
    }

    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

    camsim::app::Report::EndCounts endCounts() const {
        camsim::app::Report::EndCounts counts;
        counts.messages = messages_;
        for (const auto &endpoint : endpoints_) {
            counts.datagramsDropped += endpoint->dropped();
            counts.fasterThanLine += endpoint->fasterThanLine();
        }
        const auto &on = faults_.settings.on;
        if (std::find(on.begin(), on.end(), true) != on.end()) {
            counts.faults = &faults_.log;
        }
        return counts;
    }

    // The web page, if there is one, after the chain has moved on to now.
    void stepWeb([[maybe_unused]] std::uint64_t now) {
#ifdef CAMSIM_HAVE_WEB
        if (web_) {
            web_->step(now);
        }
#endif
    }

    // Every reply due by now, each endpoint's share handed to it together.
    void sendDue(std::uint64_t now) {
        due_.clear();
        stage_.takeDue(now, due_);
        for (const camsim::TimedReply &held : events_.withhold(due_)) {
            cards_.reply(now, controller(held.tag).name, held); // camsim's silence, not the controller's fault
        }
        if (due_.empty()) {
            return;
        }
        // Named before they leave: a connection may be let go on the way.
        to_.clear();
        reached_.clear();
        for (const camsim::TimedReply &reply : due_) {
            to_.push_back(reply.unasked ? camsim::app::Controller{} : controller(reply.tag));
            reached_.push_back(endpointOf(reply.tag) < endpoints_.size() &&
                               endpoints_[endpointOf(reply.tag)]->reaches(reply.tag & localTagMask));
        }
        for (std::size_t i = 0; i < endpoints_.size(); ++i) {
            share_.clear();
            shareOf_.clear();
            for (std::size_t r = 0; r < due_.size(); ++r) {
                if (endpointOf(due_[r].tag) == i) {
                    share_.push_back(due_[r]);
                    share_.back().tag &= localTagMask;
                    shareOf_.push_back(r);
                }
            }
            if (!share_.empty()) {
                endpoints_[i]->send(share_, notes_[i]);
                for (std::size_t r = 0; r < share_.size(); ++r) {
                    due_[shareOf_[r]].marks = share_[r].marks; // what the endpoint's faults did to it
                }
            }
        }
        for (std::size_t i = 0; i < due_.size(); ++i) {
            if (due_[i].unasked) {
                // Thousands a second: counted at the end, not reported; the
                // controller it reaches may take it for its answer.
                cards_.unasked(now, controller(due_[i].tag).name, due_[i].from);
                continue;
            }
            if (!reached_[i]) {
                // Its controller left before it was due: said, not logged as sent.
                report_.note(now, "reply " + visca::hexBytes(due_[i].message.view()) + " not sent: " + to_[i].name +
                                      " is closed");
                continue;
            }
            report_.reply(now, due_[i], to_[i]);
            events_.replied(now, to_[i], due_[i]);
            if (faults_.settings.answers == camsim::Fault::garbage) {
                cards_.of(to_[i].name).noteFault("garbage"); // the chain replaced the reply
            }
            cards_.reply(now, to_[i].name, due_[i]);
            record_.reply(now, endpoints_[endpointOf(due_[i].tag)]->where(), to_[i], due_[i],
                          camsim::app::markNames(due_[i].marks));
#ifdef CAMSIM_HAVE_WEB
            if (web_) {
                web_->reply(now, due_[i]);
            }
#endif
        }
    }

    bool anyNotes() const {
        return std::any_of(notes_.begin(), notes_.end(), [](const camsim::app::Notes &n) {
            return !n.lines.empty() || !n.rules.empty() || !n.faults.empty() || !n.departed.empty();
        });
    }

    // Waits on every endpoint for at most timeoutMs. With one, that is its
    // own wait; with several, each is looked at in turn, a millisecond at
    // a time, until one has input.
    bool waitAll(int timeoutMs, std::vector<std::vector<camsim::app::Incoming>> &in, std::string &error) {
        in.assign(endpoints_.size(), {});
        if (endpoints_.size() == 1) {
            return endpoints_[0]->wait(timeoutMs, in[0], notes_[0], error);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (int slice = 0;; slice = 1) {
            bool any = false;
            for (std::size_t i = 0; i < endpoints_.size(); ++i) {
                if (!endpoints_[i]->wait(slice, in[i], notes_[i], error)) {
                    return false;
                }
                any = any || !in[i].empty();
            }
            if (any || anyNotes() || std::chrono::steady_clock::now() >= until) {
                return true;
            }
        }
    }

    // Waits for input until the next reply is due, at most 100 ms, and gives
    // the chain what came. False when an endpoint failed.
    bool receive() {
        const std::uint64_t now = nowMs();
        auto next = stage_.nextEventMs();
        if (const auto event = events_.nextMs(); event && (!next || *event < *next)) {
            next = event; // an event begins on time
        }
        const std::uint64_t wait = next ? (*next > now ? *next - now : 0) : 100;
        std::vector<std::vector<camsim::app::Incoming>> in;
        std::string error;
        if (!waitAll(static_cast<int>(std::min<std::uint64_t>(wait, 100)), in, error)) {
            report_.error(error);
            return false;
        }
        const std::uint64_t arrived = nowMs();
        for (const camsim::app::Notes &notes : notes_) {
            for (const std::string &line : notes.lines) {
                report_.note(arrived, line);
            }
        }
        for (std::size_t i = 0; i < in.size(); ++i) {
            for (const camsim::app::Incoming &m : in[i]) {
                take(arrived, i, m);
            }
        }
        takeNotes(arrived);
        return true;
    }

    // One message from endpoint i, through the faults' stage to the chain.
    void take(std::uint64_t arrived, std::size_t endpoint, const camsim::app::Incoming &m) {
        const std::uint64_t tag = tagOf(endpoint, m.tag);
        if (events_.swallows(arrived, endpoint, m, controller(tag))) {
            return;
        }
        const camsim::app::Delivered d = stage_.receive(arrived, m.message, tag);
        const camsim::app::Controller from = controller(tag);
        ++messages_;
        report_.message(arrived, m, d.decoded, d.answered, from);
#ifdef CAMSIM_HAVE_WEB
        if (web_) {
            web_->message(arrived, m.message, d.decoded, d.answered, tag, from.name,
                          camsim::app::messageMeaning(m.message, d.decoded));
        }
#endif
        if (d.dropped) {
            endpoints_[endpoint]->notTaken(m.tag);
            report_.note(arrived, "message dropped: it came within " +
                                      std::to_string(faults_.settings.deafAfterReplyMs) +
                                      " ms of the last reply (deaf-after-reply)");
            cards_.of(from.name).noteMessage();
        } else {
            camsim::app::Via via;
            if (from.sequence && from.payloadType) {
                via.header = camsim::app::IpHeader{*from.sequence, *from.payloadType};
            }
            via.overIp = from.overIp;
            via.copy = (m.marks & camsim::app::markOf(camsim::app::FaultKind::duplicate)) != 0;
            via.reordered = (m.marks & camsim::app::markOf(camsim::app::FaultKind::reorder)) != 0;
            via.faultAnswered = d.faultAnswered;
            via.onLineUs = m.onLineUs;
            cards_.message(arrived, from.name, m.message, std::max(m.length, m.message.size()), d.decoded,
                           d.answered, chain_, via);
        }
        std::uint32_t marks = m.marks;
        marks |= d.dropped ? camsim::app::markOf(camsim::app::FaultKind::deafAfterReply) : 0;
        marks |= d.faultAnswered ? camsim::app::markOf(camsim::app::FaultKind::busyInquiry) : 0;
        record_.message(arrived, endpoints_[endpoint]->where(), from, m, d.decoded, camsim::app::markNames(marks));
    }

    // What the endpoints saw for the report cards: rules only they see,
    // faults they applied, controllers gone.
    void takeNotes(std::uint64_t now) {
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            camsim::app::Notes &notes = notes_[i];
            for (const auto &r : notes.rules) {
                cards_.of(endpoints_[i]->controller(r.tag).name).noteRule(r.rule, now, r.bytes, r.detail, r.header);
            }
            for (const camsim::app::Incoming &m : notes.recordOnly) {
                record_.message(now, endpoints_[i]->where(), endpoints_[i]->controller(m.tag), m,
                                visca::decode(m.message), camsim::app::markNames(m.marks));
            }
            for (const auto &f : notes.faults) {
                cards_.of(endpoints_[i]->controller(f.tag).name).noteFault(f.fault);
            }
            for (const std::string &name : notes.restarts) {
                events_.reset(now, name);
            }
            for (const std::string &name : notes.departed) {
                cards_.departed(now, name, chain_);
            }
            notes.clear();
        }
    }

    camsim::Chain chain_;
    std::vector<std::unique_ptr<Endpoint>> &endpoints_;
    camsim::app::Report &report_;
    camsim::app::Record &record_;
    camsim::app::Faults &faults_;
    camsim::app::FaultStage stage_;
    camsim::app::Cards cards_;
    const camsim::app::Grade grade_;
    std::vector<camsim::app::Notes> notes_; // each endpoint's
    camsim::app::EventRunner events_;
    const std::chrono::steady_clock::time_point start_;
    std::uint64_t messages_ = 0;
    std::vector<camsim::TimedReply> due_;
    std::vector<camsim::app::Controller> to_;
    std::vector<bool> reached_; // each of due_'s controller still there before they leave
    std::vector<camsim::TimedReply> share_;
    std::vector<std::size_t> shareOf_; // each of share_'s index in due_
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
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
}
