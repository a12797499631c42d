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

#include "camera_port.h"
#include "cmdline/cmdline.h"
#include "event_log.h"
#include "listeners.h"
#include "ptzbridge_app/options.h"
#include "route/router.h"
#include "stop_signal.h"
#include "visca/frame.h"

namespace {

using namespace ptzbridge;

// The longest wait, so that a stop request is seen soon.
constexpr int longestWaitMs = 100;
// How long each stop on the way out waits for its answer.
constexpr std::uint64_t stopAnswerMs = 300;

class Clock {
public:
    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class Bridge {
public:
    Bridge(const app::Options &o, std::unique_ptr<app::CameraPort> camera,
           std::vector<std::unique_ptr<app::Listener>> listeners, app::EventLog &log)
        : router_({o.maxControllers, 8, 64, o.replyTimeoutMs}), camera_(std::move(camera)),
          listeners_(std::move(listeners)), log_(log) {}

    // Until a stop request (true) or a failed camera line (false).
    bool run() {
        std::vector<netio::Watch> watches;
        std::vector<netio::Readiness> ready;
        std::vector<app::Notice> notices;
        std::vector<std::vector<std::uint8_t>> replies;
        while (!app::stopRequested()) {
            watches.clear();
            netio::Socket *cameraSocket = camera_->socket();
            if (cameraSocket != nullptr) {
                watches.push_back({cameraSocket, false});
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
            if (!camera_->receive(cameraSocket != nullptr && ready[0].readable, now, replies, error)) {
                log_.line("camera-lost", "camera " + camera_->name() + ": " + error, now);
                return false;
            }
            for (const auto &r : replies) {
                router_.fromCamera(r, now);
            }
            notices.clear();
            for (std::size_t i = 0; i < listeners_.size(); ++i) {
                listeners_[i]->serve(router_, ready, firsts[i], now, notices);
            }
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
    // they lose their way to it now.
    void stopCameras() {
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
                if (!camera_->send(m, sent, error)) {
                    log_.line("error", "stopping camera " + std::to_string(address) + ": " + error, sent);
                    return;
                }
                // Its answer, or the time it is given, before the next.
                for (bool answered = false; !answered && clock_.nowMs() < sent + stopAnswerMs;) {
                    netio::Socket *s = camera_->socket();
                    bool readable = false;
                    if (s != nullptr) {
                        netio::Socket *const sockets[] = {s};
                        std::vector<bool> r;
                        if (!netio::waitReadable(sockets, 20, r, error)) {
                            return;
                        }
                        readable = r[0];
                    }
                    replies.clear();
                    if (!camera_->receive(readable, clock_.nowMs(), replies, error)) {
                        return;
                    }
                    answered = !replies.empty();
                }
            }
            log_.line("camera-stopped", "camera " + std::to_string(address) + " stopped", clock_.nowMs());
        }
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
        if (const auto d = camera_->nextDueMs()) {
            until = std::min(until, *d);
        }
        const std::uint64_t now = clock_.nowMs();
        return until <= now ? 0 : static_cast<int>(until - now);
    }

    // The camera line's turn: timeouts, then the next message while the
    // line is free, and the built-in camera's replies as they fall due.
    bool turn(std::uint64_t now) {
        std::vector<std::vector<std::uint8_t>> replies;
        for (int guard = 0; guard < 64; ++guard) {
            router_.advanceTo(now);
            const auto m = router_.nextForCamera(now);
            if (!m) {
                return true;
            }
            if (m->bytes[1] != visca::inquiryCategory) {
                driven_.insert(visca::headerAddress(m->bytes[0]));
            }
            std::string error;
            if (!camera_->send(m->view(), now, error)) {
                log_.line("camera-lost", "camera " + camera_->name() + ": " + error, now);
                return false;
            }
            replies.clear();
            if (camera_->socket() == nullptr && !camera_->receive(false, now, replies, error)) {
                return false;
            }
            for (const auto &r : replies) {
                router_.fromCamera(r, now);
            }
        }
        return true;
    }

    void report(const std::vector<app::Notice> &notices, std::uint64_t now) {
        for (const app::Notice &n : notices) {
            log_.notice(n, now);
            if (n.counts) {
                log_.counts(n.controller, *n.counts, now);
            }
        }
        log_.events(router_.takeEvents());
    }

    Clock clock_;
    route::Router router_;
    std::unique_ptr<app::CameraPort> camera_;
    std::vector<std::unique_ptr<app::Listener>> listeners_;
    app::EventLog &log_;
    std::set<std::uint8_t> driven_;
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
    app::installStopHandler();

    std::unique_ptr<app::CameraPort> camera = options.camera.kind == app::CameraKind::sim
                                                  ? app::openSimulatedCamera(options.cameras)
                                                  : app::openNetworkCamera(options.camera, error);
    if (!camera) {
        std::fprintf(stderr, "ptzbridge: camera %s: %s\n", options.camera.text.c_str(), error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<app::Listener>> listeners;
    std::vector<std::string> names;
    std::vector<std::uint16_t> ports;
    for (const app::ListenEndpoint &l : options.listens) {
        auto listener = app::openListener(l, std::uint64_t{options.idleAfterS} * 1000, error);
        if (!listener) {
            std::fprintf(stderr, "ptzbridge: cannot listen on %s: %s\n",
                         netio::joinHostPort(l.host, l.port).c_str(), error.c_str());
            return 1;
        }
        names.push_back(listener->where() + (l.camera != 0 ? ", camera " + std::to_string(l.camera) + " as address 1"
                                                            : ""));
        ports.push_back(listener->port());
        listeners.push_back(std::move(listener));
    }
    app::EventLog log(options.json);
    log.started(camera->name(), names, ports);
    Bridge bridge(options, std::move(camera), std::move(listeners), log);
    const bool stopped = bridge.run();
    bridge.stopCameras();
    bridge.finish();
    return stopped ? 0 : 1;
}
