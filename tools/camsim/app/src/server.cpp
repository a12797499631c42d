// The loop over every endpoint (server.h).
#include "server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "camsim_app/message_text.h"
#include "stopsignal/stop_signal.h"
#include "visca/hex.h"

namespace camsim::app {

// The chain itself gets a delay of 0, so that the delay is not added twice. notes_ has one element
// per endpoint and is indexed like endpoints_ from here on. events_ is given references to notes_
// and chain_, so both must be declared before it in the class.
Server::Server(const Options &o, std::vector<std::unique_ptr<Endpoint>> &endpoints, Report &report, Record &record,
               Faults &faults, std::uint64_t seed)
    // The reply delay acts in the stage, with the camera's pace.
    : chain_({o.cameras, 0, o.faults.answers, 1, o.instant}), endpoints_(endpoints),
      report_(report), record_(record), faults_(faults),
      stage_(faults, chain_, [this](std::uint64_t tag) { return controller(tag).name; },
             Pace(profileOf(o) != Profile::instant, seed), o.replyDelayMs),
      cards_({std::uint64_t{o.idleAfterS} * 1000, latestAnswerMs(o)}), grade_(o.grade),
      notes_(endpoints.size()),
      events_(o, seed, {endpoints, notes_, chain_, {o.cameras, 0, o.faults.answers, 1, o.instant}, report, record}),
      start_(std::chrono::steady_clock::now()) {
    // Endpoints know only their local tags, while the stage knows full ones; the callback adds the
    // endpoint's index.
    for (std::size_t i = 0; i < endpoints_.size(); ++i) {
        endpoints_[i]->owes = [this, i](std::uint64_t tag) { return stage_.owes(tagOf(i, tag)); };
    }
    if (profileOf(o) == Profile::ipCamera) {
        // An IP camera sends no network change over IP.
        stage_.noNetworkChangeTo([this](std::uint64_t tag) { return controller(tag).overIp; });
    }
    // Every fault met goes on the card of the controller that met it.
    faults_.log.observe([this](FaultKind kind, std::string_view controller) {
        cards_.of(std::string(controller)).noteFault(faultName(kind));
    });
    // Uses the index in listens as the endpoint's index, so both lists must be in the same order.
    for (std::size_t i = 0; i < o.listens.size(); ++i) {
        if (o.listens[i].transport == Transport::pty) {
            stage_.start(0, tagOf(i, 0));
        }
    }
}

// Both callbacks hold this object's address, while the log and the report belong to the caller and
// live on.
Server::~Server() {
    faults_.log.observe({});
    report_.setTap(nullptr);
}

#ifdef CAMSIM_HAVE_WEB
// On failure web_ is emptied again, so that the later tests of web_ skip the page. The tap is set
// only after a successful start, and so never leads to a page that was thrown away.
bool Server::startWeb(const WebAddress &address, const camsim::webpage::LineInfo &line, std::string &error) {
    web_ = std::make_unique<camsim::webpage::WebView>(chain_, line);
    web_->setControllers([this] {
        std::string json = "[";
        for (const Card &card : cards_.cards()) {
            // The text is one character long before the first card, so no comma precedes it.
            json.append(json.size() > 1 ? "," : "").append(cardJson(card));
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
#endif

// Each round begins events, sends what is due and steps the page before it waits for input, so
// nothing already due is held up by the wait. What follows the loop runs after an exception too.
int Server::serve() {
    int status = 0;
    try {
        while (!stopsignal::stopRequested() && report_.ok() && record_.ok() && !events_.over(nowMs())) {
            const std::uint64_t now = nowMs();
            events_.step(now);
            sendDue(now);
            stepWeb(now);
            if (!receive()) {
                status = 1;
                break;
            }
            cards_.idle(nowMs(), chain_);
            if (stopsignal::reportRequested()) {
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
        // The report can no longer be written, so this goes to stderr directly.
        std::fputs("camsim: cannot write the output\n", stderr);
        return 1;
    }
    // Strict grading fails on broken advice as well, other grades only on breaches. A failed
    // recovery counts the same, but with no grade neither changes the exit status.
    const bool failed =
        grade_ != Grade::none &&
        (!recovered || cards_.anyBroken(grade_ == Grade::strict ? Severity::advice : Severity::breach));
    return status == 0 && failed ? 1 : status;
}

// Adds up the worst case in 64 bits and caps it, so that large settings cannot wrap to a short
// wait. With the instant profile, a reply delay of 100, latency of 50 and jitter of 20 give 170
// ms.
std::uint32_t Server::latestAnswerMs(const Options &o) {
    const FaultSettings &f = o.faults;
    std::uint64_t ms = o.replyDelayMs;
    ms += profileOf(o) != Profile::instant ? Pace::slowestMs : 0;
    ms += f.has(FaultKind::latency) ? f.latencyMs : 0;
    ms += f.has(FaultKind::jitter) ? f.jitterMs : 0;
    ms += f.has(FaultKind::slowInquiry) ? f.slowInquiryMs : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
}

// Puts the endpoint in the high bits and the local tag in the low ones. Local bits beyond the mask
// are cut off, or they would change the endpoint.
std::uint64_t Server::tagOf(std::size_t endpoint, std::uint64_t local) {
    return (std::uint64_t{endpoint} << endpointTagShift) | (local & localTagMask);
}

// A tag whose endpoint does not exist gives a controller named "?" rather than an access past the
// end.
Controller Server::controller(std::uint64_t tag) const {
    const std::size_t endpoint = endpointOf(tag);
    return endpoint < endpoints_.size() ? endpoints_[endpoint]->controller(tag & localTagMask)
                                        : Controller{"?", {}, {}, {}, false};
}

// Counts from the server's construction on the steady clock, so setting the system time does not
// move replies or waits.
std::uint64_t Server::nowMs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

Report::EndCounts Server::endCounts() const {
    Report::EndCounts counts;
    counts.messages = messages_;
    for (const auto &endpoint : endpoints_) {
        counts.datagramsDropped += endpoint->dropped();
        counts.fasterThanLine += endpoint->fasterThanLine();
    }
    const auto &on = faults_.settings.on;
    // The log is passed on only if some fault is switched on; otherwise the pointer stays null. It
    // points at the live log, not at a copy.
    if (std::find(on.begin(), on.end(), true) != on.end()) {
        counts.faults = &faults_.log;
    }
    return counts;
}

void Server::stepWeb([[maybe_unused]] std::uint64_t now) {
#ifdef CAMSIM_HAVE_WEB
    if (web_) {
        web_->step(now);
    }
#endif
}

// Works in three passes: note who each reply is for, send by endpoint, then report. The scratch
// lists are members, cleared before use, and to_ and reached_ run parallel to due_.
void Server::sendDue(std::uint64_t now) {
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
        to_.push_back(reply.unasked ? Controller{} : controller(reply.tag));
        reached_.push_back(endpointOf(reply.tag) < endpoints_.size() &&
                           endpoints_[endpointOf(reply.tag)]->reaches(reply.tag & localTagMask));
    }
    for (std::size_t i = 0; i < endpoints_.size(); ++i) {
        // Collects this endpoint's replies with local tags and remembers where each came from. If
        // due_ belongs to endpoints 0, 1, 0, endpoint 0 gets a share of two with shareOf_ {0, 2},
        // and the marks of the second go back to due_[2].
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
            // Must happen before the cards see the replies: Cards::reply() looks for the garble
            // mark to tell a camera's refusal from changed bytes.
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
        // Such a reply reaches neither the card nor the record.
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
                      markNames(due_[i].marks));
#ifdef CAMSIM_HAVE_WEB
        if (web_) {
            web_->reply(now, due_[i]);
        }
#endif
    }
}

bool Server::anyNotes() const {
    return std::any_of(notes_.begin(), notes_.end(), [](const Notes &n) {
        return !n.lines.empty() || !n.rules.empty() || !n.faults.empty() || !n.departed.empty();
    });
}

bool Server::waitAll(int timeoutMs, std::vector<std::vector<Incoming>> &in, std::string &error) {
    in.assign(endpoints_.size(), {});
    if (endpoints_.size() == 1) {
        return endpoints_[0]->wait(timeoutMs, in[0], notes_[0], error);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first pass only polls, so waiting input is taken at once. A pass always visits every
    // endpoint, so with three of them a later pass can take about 3 ms, and the deadline is looked
    // at only between passes.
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

bool Server::receive() {
    const std::uint64_t now = nowMs();
    auto next = stage_.nextEventMs();
    if (const auto event = events_.nextMs(); event && (!next || *event < *next)) {
        next = event; // an event begins on time
    }
    // Something overdue gives a wait of 0. At 1000 ms, with a reply due at 1030 and an event at
    // 1012, the wait is 12 ms; with nothing planned it is 100.
    const std::uint64_t wait = next ? (*next > now ? *next - now : 0) : 100;
    std::vector<std::vector<Incoming>> in;
    std::string error;
    if (!waitAll(static_cast<int>(std::min<std::uint64_t>(wait, 100)), in, error)) {
        report_.error(error);
        return false;
    }
    // Read again after the wait, so that messages carry the time they came and not the time the
    // wait began.
    const std::uint64_t arrived = nowMs();
    for (const Notes &notes : notes_) {
        for (const std::string &line : notes.lines) {
            report_.note(arrived, line);
        }
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        for (const Incoming &m : in[i]) {
            take(arrived, i, m);
        }
    }
    // After the messages, so that a controller that sent something and then left has its last
    // message on its card before its departure is handled.
    takeNotes(arrived);
    return true;
}

void Server::take(std::uint64_t arrived, std::size_t endpoint, const Incoming &m) {
    const std::uint64_t tag = tagOf(endpoint, m.tag);
    // A swallowed message goes no further here: it is not counted, reported or given to the chain.
    if (events_.swallows(arrived, endpoint, m, controller(tag))) {
        return;
    }
    const Delivered d = stage_.receive(arrived, m.message, tag);
    const Controller from = controller(tag);
    ++messages_;
    report_.message(arrived, m, d.decoded, d.answered, from);
#ifdef CAMSIM_HAVE_WEB
    if (web_) {
        web_->message(arrived, m.message, d.decoded, d.answered, tag, from.name,
                      messageMeaning(m.message, d.decoded));
    }
#endif
    // A dropped message still counts on the card, but is not checked against the rules and waits
    // for no answer.
    if (d.dropped) {
        endpoints_[endpoint]->notTaken(m.tag);
        report_.note(arrived, "message dropped: it came within " +
                                  std::to_string(faults_.settings.deafAfterReplyMs) +
                                  " ms of the last reply (deaf-after-reply)");
        cards_.of(from.name).noteMessage();
    } else {
        Via via;
        // The header is passed on only when both of its parts are known.
        if (from.sequence && from.payloadType) {
            via.header = IpHeader{*from.sequence, *from.payloadType};
        }
        via.overIp = from.overIp;
        via.copy = (m.marks & markOf(FaultKind::duplicate)) != 0;
        via.reordered = (m.marks & markOf(FaultKind::reorder)) != 0;
        via.faultAnswered = d.faultAnswered;
        via.refusal = d.refusal;
        via.onLineUs = m.onLineUs;
        // The length passed is never less than the number of bytes at hand.
        cards_.message(arrived, from.name, m.message, std::max(m.length, m.message.size()), d.decoded,
                       d.answered, chain_, via);
    }
    // Joins the faults the endpoint applied with those the stage met, so the record names both.
    std::uint32_t marks = m.marks;
    marks |= d.dropped ? markOf(FaultKind::deafAfterReply) : 0;
    marks |= d.faultAnswered ? markOf(FaultKind::busyInquiry) : 0;
    record_.message(arrived, endpoints_[endpoint]->where(), from, m, d.decoded, markNames(marks));
}

// Tags in the notes are local, so the endpoint itself is asked for the name. Rules and faults go
// on the cards before departures are handled, and the clear at the end keeps a note from being
// charged again next round.
void Server::takeNotes(std::uint64_t now) {
    for (std::size_t i = 0; i < notes_.size(); ++i) {
        Notes &notes = notes_[i];
        for (const auto &r : notes.rules) {
            cards_.of(endpoints_[i]->controller(r.tag).name).noteRule(r.rule, now, r.bytes, r.detail, r.header);
        }
        for (const Incoming &m : notes.recordOnly) {
            record_.message(now, endpoints_[i]->where(), endpoints_[i]->controller(m.tag), m,
                            visca::decode(m.message), markNames(m.marks));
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

} // namespace camsim::app
