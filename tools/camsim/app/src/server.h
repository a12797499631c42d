// camsim's loop over every endpoint, with the chain, the faults' stage, the
// report cards, the record and the web page it drives.
#ifndef CAMSIM_APP_SERVER_H
#define CAMSIM_APP_SERVER_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/endpoint.h"
#include "camsim_app/fault_stage.h"
#include "camsim_app/faults.h"
#include "camsim_app/message_record.h"
#include "camsim_app/options.h"
#include "camsim_app/report_card.h"
#include "event_runner.h"
#include "output.h"
#ifdef CAMSIM_HAVE_WEB
#include "camsim_web/web_view.h"
#endif

namespace camsim::app {

// The loop: replies leave when due, all those due at one moment handed to
// the endpoints together; input is waited for until the next thing happens
// (at most 100 ms, so that a stop request is seen soon), and every message
// goes to the chain, through the faults' stage, at the moment it arrived.
// No step waits on a controller: the endpoints never block on a send.
// Several endpoints share the one chain; each message's tag carries its
// endpoint, so that its replies go back the way it came.
class Server {
public:
    Server(const Options &o, std::vector<std::unique_ptr<Endpoint>> &endpoints, Report &report, Record &record,
           Faults &faults, std::uint64_t seed);
    // The report's tap, if set, points into the web page that goes with this.
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

#ifdef CAMSIM_HAVE_WEB
    // Serves the web page at the address; every record of the report goes
    // to its event stream too, and the report cards to its state. False,
    // with error, when it cannot listen.
    bool startWeb(const WebAddress &address, const camsim::webpage::LineInfo &line, std::string &error);
    std::string webUrl() const { return web_ ? web_->url() : std::string(); }
#endif

    // Until a stop request, a failure of an endpoint, the output or the
    // record, or an exception (reported as one error line); then each
    // controller's report card and each camera's final state, however the
    // loop ended. The exit status; with --grade 1 when a rule was broken.
    int serve();

private:
    // The latest camsim may answer a message: the reply delay, the pace
    // and the faults that delay replies; a controller waits this long.
    static std::uint32_t latestAnswerMs(const Options &o);
    static std::uint64_t tagOf(std::size_t endpoint, std::uint64_t local);
    static std::size_t endpointOf(std::uint64_t tag) { return static_cast<std::size_t>(tag >> endpointTagShift); }
    Controller controller(std::uint64_t tag) const;
    std::uint64_t nowMs() const;
    Report::EndCounts endCounts() const;

    // The web page, if there is one, after the chain has moved on to now.
    void stepWeb(std::uint64_t now);

    // Every reply due by now, each endpoint's share handed to it together.
    void sendDue(std::uint64_t now);

    bool anyNotes() const;

    // Waits on every endpoint for at most timeoutMs. With one, that is its
    // own wait; with several, each is looked at in turn, a millisecond at
    // a time, until one has input.
    bool waitAll(int timeoutMs, std::vector<std::vector<Incoming>> &in, std::string &error);

    // Waits for input until the next reply is due, at most 100 ms, and gives
    // the chain what came. False when an endpoint failed.
    bool receive();

    // One message from endpoint i, through the faults' stage to the chain.
    void take(std::uint64_t arrived, std::size_t endpoint, const Incoming &m);

    // What the endpoints saw for the report cards: rules only they see,
    // faults they applied, controllers gone.
    void takeNotes(std::uint64_t now);

    camsim::Chain chain_;
    std::vector<std::unique_ptr<Endpoint>> &endpoints_;
    Report &report_;
    Record &record_;
    Faults &faults_;
    FaultStage stage_;
    Cards cards_;
    const Grade grade_;
    std::vector<Notes> notes_; // each endpoint's
    EventRunner events_;
    const std::chrono::steady_clock::time_point start_;
    std::uint64_t messages_ = 0;
    std::vector<camsim::TimedReply> due_;
    std::vector<Controller> to_;
    std::vector<bool> reached_; // each of due_'s controller still there before they leave
    std::vector<camsim::TimedReply> share_;
    std::vector<std::size_t> shareOf_; // each of share_'s index in due_
#ifdef CAMSIM_HAVE_WEB
    std::unique_ptr<camsim::webpage::WebView> web_;
#endif
};

} // namespace camsim::app

#endif
