// ptzbridge: one camera line, many controllers. The loop waits on every
// socket at once, hands what arrives to the router (route/router.h) with
// the moment it arrived, puts the router's next message on the camera line,
// and sends each controller what the router has for it. Nothing in the loop
// waits on one controller.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge_cards.h"
#include "bridge_record.h"
#include "camera_port.h"
#include "cmdline/cmdline.h"
#include "event_log.h"
#include "listeners.h"
#include "ptzbridge_app/options.h"
#include "route/router.h"
#include "stop_signal.h"
#include "watcher.h"
#include "web_watcher.h"
#include "visca/frame.h"
#include "visca/reply.h"

namespace {

using namespace ptzbridge;

// The longest wait, so that a stop request is seen soon.
constexpr int longestWaitMs = 100;
// How long each stop on the way out waits for its answer.
constexpr std::uint64_t stopAnswerMs = 300;
// A TCP camera's connect at start. A try to reach the camera again once it
// has gone is carried on in the loop's wait, and gives up after the reply
// timeout.
constexpr int connectTimeoutMs = 3000;
// The wait before each try to connect again: doubling from the first to the
// longest.
constexpr std::uint64_t firstRetryMs = 500;
constexpr std::uint64_t longestRetryMs = 5000;

std::string seconds(std::uint64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// The bridge's clock runs from the start of the process, so that a serial
// line's greeting at start is on it too.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

class Clock {
public:
    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    std::chrono::steady_clock::time_point start_ = processStart;
};

class Bridge {
public:
    Bridge(const app::Options &o, std::unique_ptr<app::CameraPort> camera,
           std::vector<std::unique_ptr<app::Listener>> listeners, app::Watcher &log)
        : router_({o.maxControllers, 8, 64, o.replyTimeoutMs}), setup_({o.camera, o.cameraFrom, o.cameraFromPort, o.replyTimeoutMs}), reconnect_(o.reconnect),
          camera_(std::move(camera)), cameraName_(camera_->name()), listeners_(std::move(listeners)), log_(log),
          line_(o.line) {
        // A serial controller's Address Set is answered from the chain's
        // length: the built-in chain's, or what a serial line's Address Set
        // found.
        if (o.camera.kind == app::CameraKind::sim) {
            router_.setChainLength(o.cameras);
        }
        sayChain(clock_.nowMs());
    }

    // Until a stop request (true) or a failed camera line (false).
    bool run() {
        std::vector<netio::Watch> watches;
        std::vector<netio::Readiness> ready;
        std::vector<app::Notice> notices;
        std::vector<std::vector<std::uint8_t>> replies;
        while (!app::stopRequested()) {
            watches.clear();
            netio::Socket *cameraSocket = camera_ ? camera_->socket() : nullptr;
            if (cameraSocket != nullptr) {
                watches.push_back({cameraSocket, false});
            } else if (trying_ && trying_->watch().socket != nullptr) {
                watches.push_back(trying_->watch());
            }
            std::vector<std::size_t> firsts;
            for (auto &l : listeners_) {
                firsts.push_back(watches.size());
                l->watches(router_, watches);
            }
            std::string error;
            if (!netio::waitReady(watches, waitMs(), ready, error)) {
                log_.line("error", "waiting for the sockets: " + error, clock_.nowMs());
                return false;
            }
            std::uint64_t now = clock_.nowMs();
            replies.clear();
            if (camera_ && !camera_->receive(cameraSocket != nullptr && ready[0].readable, now, replies, error) &&
                !lose(error, now)) {
                return false;
            }
            for (const auto &r : replies) {
                router_.fromCamera(r, now);
            }
            notices.clear();
            for (std::size_t i = 0; i < listeners_.size(); ++i) {
                listeners_[i]->serve(router_, ready, firsts[i], now, notices);
            }
            tryAgain(now);
            if (!turn(now)) {
                return false;
            }
            for (auto &l : listeners_) {
                l->flush(router_, notices);
            }
            report(notices, now);
        }
        return true;
    }

    // On the way out: a stop for every camera the controllers drove, since
    // they lose their way to it now. False when one could not be sent.
    bool stopCameras() {
        if (!camera_) {
            if (!driven_.empty()) {
                log_.line("camera-away", "camera " + cameraName_ + " is away: the cameras driven could not be stopped",
                          clock_.nowMs());
            }
            return driven_.empty();
        }
        static constexpr std::uint8_t stops[][9] = {
            {0x80, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF}, // pan/tilt stop
            {0x80, 0x01, 0x04, 0x07, 0x00, 0xFF},                   // zoom stop
            {0x80, 0x01, 0x04, 0x08, 0x00, 0xFF},                   // focus stop
        };
        static constexpr std::size_t lengths[] = {9, 6, 6};
        std::vector<std::vector<std::uint8_t>> replies;
        for (const std::uint8_t address : driven_) {
            for (std::size_t k = 0; k < 3; ++k) {
                std::vector<std::uint8_t> m(stops[k], stops[k] + lengths[k]);
                m[0] = visca::controllerHeader(address);
                std::string error;
                const std::uint64_t sent = clock_.nowMs();
                own({{route::EventKind::forwarded, sent, std::nullopt, m, std::nullopt,
                      "the bridge's own stop, on the way out", 0, {}, {}}});
                if (!camera_->send(m, sent, error)) {
                    log_.line("error", "stopping camera " + std::to_string(address) + ": " + error, sent);
                    return false;
                }
                // Its ACK or error, or the time it is given, before the next.
                bool answered = false;
                while (!answered && clock_.nowMs() < sent + stopAnswerMs) {
                    netio::Socket *s = camera_->socket();
                    bool readable = false;
                    if (s != nullptr) {
                        netio::Socket *const sockets[] = {s};
                        std::vector<bool> r;
                        if (!netio::waitReadable(sockets, 20, r, error)) {
                            log_.line("error", "stopping camera " + std::to_string(address) + ": " + error,
                                      clock_.nowMs());
                            return false;
                        }
                        readable = r[0];
                    }
                    replies.clear();
                    const std::uint64_t now = clock_.nowMs();
                    if (!camera_->receive(readable, now, replies, error)) {
                        log_.line("error", "stopping camera " + std::to_string(address) + ": " + error,
                                  clock_.nowMs());
                        return false;
                    }
                    for (auto &r : replies) {
                        // A stop's answer is its ACK or error; a completion
                        // is the stop's before it, which the camera may
                        // send before it has even read this one.
                        const visca::ReplyKind kind = visca::decodeReply(r).kind;
                        answered = answered || kind == visca::ReplyKind::ack || kind == visca::ReplyKind::error;
                        own({{route::EventKind::reply, now, std::nullopt, std::move(r), std::nullopt,
                              "an answer on the way out, to the bridge's own stop", {}, now - sent, {}}});
                    }
                }
                if (!answered) {
                    const std::uint64_t now = clock_.nowMs();
                    own({{route::EventKind::timeout, now, std::nullopt, m, std::nullopt,
                          "no answer in " + std::to_string(stopAnswerMs) + " ms", {}, now - sent, {}}});
                }
            }
            log_.line("camera-stopped", "camera " + std::to_string(address) + " stopped", clock_.nowMs());
        }
        return true;
    }

    void finish() {
        const std::uint64_t now = clock_.nowMs();
        report({}, now);
        log_.stopped(router_, now);
    }

private:
    int waitMs() const {
        std::uint64_t until = clock_.nowMs() + longestWaitMs;
        if (const auto d = router_.nextDeadlineMs()) {
            until = std::min(until, *d);
        }
        if (const auto d = camera_ ? camera_->nextDueMs() : std::nullopt) {
            until = std::min(until, *d);
        }
        if (!camera_) {
            until = std::min(until, trying_ ? trying_->deadlineMs() : nextTryMs_);
        }
        if (const auto d = !camera_ && trying_ ? trying_->nextDueMs() : std::nullopt) {
            until = std::min(until, *d);
        }
        const std::uint64_t now = clock_.nowMs();
        return until <= now ? 0 : static_cast<int>(until - now);
    }

    // The camera line's turn: timeouts, then the next message while the
    // line is free, and the built-in camera's replies as they fall due.
    bool turn(std::uint64_t now) {
        std::vector<std::vector<std::uint8_t>> replies;
        for (int guard = 0; guard < 64 && camera_; ++guard) {
            router_.advanceTo(now);
            const auto m = router_.nextForCamera(now);
            if (!m) {
                return true;
            }
            // A controller's command drives its camera; an inquiry or an
            // IF_Clear starts nothing.
            if (router_.lineMayDrive()) {
                driven_.insert(visca::headerAddress(m->bytes[0]));
            }
            std::string error;
            if (!camera_->send(m->view(), now, error)) {
                if (!lose(error, now)) {
                    return false;
                }
                continue; // the router answers what waits, from now on
            }
            replies.clear();
            // Read at once where there is no socket to wait on: the built-in
            // chain, which never fails, or a serial line on Windows, which may.
            if (camera_->socket() == nullptr && !camera_->receive(false, now, replies, error) && !lose(error, now)) {
                return false;
            }
            for (const auto &r : replies) {
                router_.fromCamera(r, now);
            }
        }
        return true;
    }

    // The camera line has closed or failed: false when the run ends there;
    // otherwise the controllers are answered "not executable" until a try
    // to connect again succeeds.
    bool lose(const std::string &why, std::uint64_t now) {
        camera_.reset();
        trying_.reset();
        if (!reconnect_) {
            log_.line("camera-lost", "camera " + cameraName_ + ": " + why, now);
            return false;
        }
        retryMs_ = firstRetryMs;
        nextTryMs_ = now + retryMs_;
        tries_ = 0;
        router_.cameraLost(now);
        log_.line("camera-lost",
                  "camera " + cameraName_ + ": " + why + "; the controllers' messages are answered \"not executable\" "
                  "until it is back; next try in " + seconds(retryMs_),
                  now);
        return true;
    }

    // A try is started once it is due and looked at on each turn of the
    // loop, which waits on its socket with the others: it never holds the
    // controllers' answers.
    void tryAgain(std::uint64_t now) {
        if (camera_ || (!trying_ && now < nextTryMs_)) {
            return;
        }
        std::string error;
        if (!trying_) {
            ++tries_;
            trying_ = setup_.endpoint.kind == app::CameraKind::serial
                          ? app::trySerialCamera(setup_.endpoint.device, line_, setup_.replyTimeoutMs, now, error)
                          : app::tryNetworkCamera(setup_, now, error);
        }
        const bool going = trying_ && trying_->step(now, camera_, error);
        if (trying_) {
            own(trying_->takeOwnTraffic());
        }
        if (going && !camera_) {
            return; // under way
        }
        trying_.reset();
        if (!camera_) {
            retryMs_ = std::min(retryMs_ * 2, longestRetryMs);
            nextTryMs_ = now + retryMs_;
            log_.line("camera-retry", "camera " + cameraName_ + ": " + error + "; next try in " + seconds(retryMs_),
                      now);
            return;
        }
        router_.cameraBack(now);
        log_.line("camera-back",
                  "camera " + cameraName_ + " is back after " + std::to_string(tries_) +
                      (tries_ == 1 ? " try" : " tries") + "; IF_Clear to it before anything else",
                  now);
        sayChain(now);
    }

    // The bridge's own messages on the camera line and their answers,
    // outside the router: a serial line's greeting, the stops on the way out.
    void own(const std::vector<route::Event> &traffic) {
        for (const route::Event &e : traffic) {
            log_.ownTraffic(e);
        }
    }

    // A serial line's chain, as its Address Set found it.
    void sayChain(std::uint64_t now) {
        if (const auto n = camera_->chainLength()) {
            router_.setChainLength(*n);
            log_.line("camera-chain",
                      "camera " + cameraName_ + ": " + std::to_string(*n) + (*n == 1 ? " camera" : " cameras") +
                          " on the line",
                      now);
        }
    }

    void report(const std::vector<app::Notice> &notices, std::uint64_t now) {
        for (const app::Notice &n : notices) {
            log_.notice(n, now);
        }
        log_.events(router_, router_.takeEvents());
    }

    Clock clock_;
    route::Router router_;
    app::CameraSetup setup_;
    bool reconnect_;
    std::unique_ptr<app::CameraPort> camera_; // none while the camera is away
    std::unique_ptr<app::CameraTry> trying_;  // a try to reach it under way
    std::string cameraName_;
    std::uint64_t retryMs_ = firstRetryMs;
    std::uint64_t nextTryMs_ = 0;
    unsigned tries_ = 0;
    std::vector<std::unique_ptr<app::Listener>> listeners_;
    app::Watcher &log_;
    std::set<std::uint8_t> driven_;
    serialline::LineSettings line_; // a serial camera's, for opening it again
};

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    app::Options options;
    std::string error;
    if (!app::parseOptions(args, options, error)) {
        std::fputs(cmdline::usageError("ptzbridge", error).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(app::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("ptzbridge %s\n", PTZBRIDGE_VERSION);
        return 0;
    }
    // The record is opened first: a file that cannot be written is a usage
    // error, with nothing opened.
    app::BridgeRecord record;
    if (!options.record.empty() && !record.open(options.record, error)) {
        std::fputs(cmdline::usageError("ptzbridge", error).c_str(), stderr);
        return 2;
    }
    app::installStopHandler();

    std::vector<route::Event> greeting; // a serial line's, for the watchers
    std::unique_ptr<app::CameraPort> camera = options.camera.kind == app::CameraKind::sim
                                                  ? app::openSimulatedCamera(options.cameras)
                                                  : options.camera.kind == app::CameraKind::serial
                                                  ? app::openSerialCamera(options.camera.device, options.line, options.replyTimeoutMs, Clock().nowMs(), greeting, error)
                                                  : app::openNetworkCamera({options.camera, options.cameraFrom, options.cameraFromPort, options.replyTimeoutMs}, connectTimeoutMs, error);
    if (!camera) {
        std::fprintf(stderr, "ptzbridge: camera %s: %s\n", options.camera.text.c_str(), error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<app::Listener>> listeners;
    std::vector<std::string> names;
    std::vector<std::uint16_t> ports;
    std::vector<std::string> paths; // a pty's, for the log
    for (const app::ListenEndpoint &l : options.listens) {
        auto listener = app::openListener(l, std::uint64_t{options.idleAfterS} * 1000, error);
        if (!listener) {
            std::fprintf(stderr, "ptzbridge: cannot listen on %s: %s\n",
                         l.kind == app::ListenKind::pty ? "pty" : netio::joinHostPort(l.host, l.port).c_str(),
                         error.c_str());
            return 1;
        }
        names.push_back(listener->where() + (l.camera != 0 ? ", camera " + std::to_string(l.camera) + " as address 1"
                                                            : ""));
        ports.push_back(listener->port());
        paths.push_back(listener->path());
        listeners.push_back(std::move(listener));
    }
    // The report cards, and the live view, which shows them too.
    app::BridgeCards cards(app::cardOptionsOf(options), options.json);
    std::unique_ptr<app::Watcher> web;
    std::string webUrl;
    const unsigned chain = options.camera.kind == app::CameraKind::sim ? options.cameras : 0;
    const app::CardsJson cardsJson = [&cards] { return cards.cardsJson(); };
    if (options.web && !(web = app::openWebView(*options.web, chain, cardsJson, webUrl, error))) {
        std::fprintf(stderr, "ptzbridge: cannot serve the web page on %s: %s\n",
                     netio::joinHostPort(options.web->host, options.web->port).c_str(), error.c_str());
        return 1;
    }
    app::EventLog log(options.json);
    log.paths(paths);
    app::Watchers watchers;
    watchers.add(log);
    watchers.add(cards);
    if (web) {
        watchers.add(*web);
    }
    watchers.add(record);
    watchers.started(camera->name(), names, ports);
    for (const route::Event &e : greeting) {
        watchers.ownTraffic(e);
    }
    if (web) {
        watchers.line("web", "web page at " + webUrl, 0);
    }
    Bridge bridge(options, std::move(camera), std::move(listeners), watchers);
    const bool stopped = bridge.run();
    const bool camerasStopped = bridge.stopCameras();
    bridge.finish();
    if (!record.ok()) {
        std::fprintf(stderr, "ptzbridge: cannot write the record '%s'\n", options.record.c_str());
        return 1;
    }
    return stopped && camerasStopped && !cards.failed(options.grade) ? 0 : 1;
}
