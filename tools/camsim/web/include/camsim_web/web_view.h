// camsim --web: the live view of the chain in a browser. The page and its
// files are compiled in; GET /state answers the whole state as JSON
// (GET /state?camera=N one camera and its messages), GET /events streams
// camsim's own JSON records (those of --json) and a state record at most
// every 100 ms while something changes.
//
// Threading: everything here but the web server's own threads runs on
// camsim's loop. The camera model is single-threaded, so a request for
// /state is handed to the loop (web::LoopQueue) and answered from step();
// a request refused (a camera that does not exist, an unknown path, a body
// too large) is answered on the server's thread and never reaches the loop.
#ifndef CAMSIM_WEB_WEB_VIEW_H
#define CAMSIM_WEB_WEB_VIEW_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "camsim/chain.h"
#include "camsim_web/message_log.h"
#include "camsim_web/state_json.h"
#include "web/loop_queue.h"
#include "web/server.h"

namespace camsim::webpage {

class WebView {
public:
    static constexpr std::uint64_t snapshotEveryMs = 100;

    WebView(const Chain &chain, LineInfo line, web::Limits limits = {});
    ~WebView();

    // Binds HOST:PORT and serves; false with error when it cannot.
    bool start(const std::string &host, std::uint16_t port, std::string &error);
    std::string url() const { return server_.url(); }

    // The loop's side.
    void record(const std::string &json) { server_.publish(json); }
    // meaning: as the report gives it.
    void message(std::uint64_t nowMs, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                 bool answered, std::uint64_t tag, const std::string &controller, std::string meaning);
    void reply(std::uint64_t nowMs, const TimedReply &reply) { log_.reply(nowMs, reply); }
    // After the loop has moved the chain on to nowMs: answers the requests
    // waiting for the state and publishes a state record when one is due
    // and something changed.
    void step(std::uint64_t nowMs);
    // A JSON value for the state's "controllers" member, made on the loop
    // (camsim gives its report cards, one object per controller, as their
    // report_card records have them); without one the member is absent.
    void setControllers(std::function<std::string()> controllers) { controllers_ = std::move(controllers); }

private:
    web::Reply state(const web::Request &request);
    std::optional<std::string> controllers() const;

    const Chain &chain_;
    const std::size_t cameraCount_;
    const LineInfo line_;
    MessageLog log_;
    web::Server server_;
    web::LoopQueue toLoop_;
    std::function<std::string()> controllers_;
    std::uint64_t nowMs_ = 0;
    std::optional<std::uint64_t> lastSnapshotMs_; // the last look for a change
    std::string lastMembers_;
};

} // namespace camsim::webpage

#endif
