// What the bridge does, for whoever watches it: the log, and anything else
// that follows the traffic, sees the same calls in the loop's order. Each
// call comes from the loop's thread; a watcher that hands things to another
// thread copies what it keeps.
#ifndef PTZBRIDGE_APP_WATCHER_H
#define PTZBRIDGE_APP_WATCHER_H

#include <cstdint>
#include <string>
#include <vector>

#include "listeners.h"
#include "route/router.h"

namespace ptzbridge::app {

class Watcher {
public:
    Watcher() = default;
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    virtual ~Watcher() = default;

    // The camera and the endpoints, once they are open.
    virtual void started(const std::string & /*camera*/, const std::vector<std::string> & /*listening*/,
                         const std::vector<std::uint16_t> & /*ports*/) {}
    // The router's events since the last call, with the router as it stands.
    virtual void events(const route::Router & /*router*/, const std::vector<route::Event> & /*events*/) {}
    // The bridge's own messages on the camera line and their answers that
    // the router does not carry (a serial line's greeting, the stops on the
    // way out), one at a time: forwarded, reply and timeout events with no
    // controller.
    virtual void ownTraffic(const route::Event & /*event*/) {}
    // A controller arriving, leaving or refused; one that leaves has its counts.
    virtual void notice(const Notice & /*notice*/, std::uint64_t /*nowMs*/) {}
    // The bridge's own news: "camera-lost", "camera-back", "error", ...
    virtual void line(const std::string & /*event*/, const std::string & /*text*/, std::uint64_t /*nowMs*/) {}
    // The end, with every controller still there.
    virtual void stopped(const route::Router & /*router*/, std::uint64_t /*nowMs*/) {}
};

// Hands each call to every watcher added, in the order they were added.
class Watchers final : public Watcher {
public:
    void add(Watcher &w) { all_.push_back(&w); }

    void started(const std::string &camera, const std::vector<std::string> &listening,
                 const std::vector<std::uint16_t> &ports) override {
        for (Watcher *w : all_) {
            w->started(camera, listening, ports);
        }
    }
    void events(const route::Router &router, const std::vector<route::Event> &events) override {
        for (Watcher *w : all_) {
            w->events(router, events);
        }
    }
    void ownTraffic(const route::Event &event) override {
        for (Watcher *w : all_) {
            w->ownTraffic(event);
        }
    }
    void notice(const Notice &notice, std::uint64_t nowMs) override {
        for (Watcher *w : all_) {
            w->notice(notice, nowMs);
        }
    }
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs) override {
        for (Watcher *w : all_) {
            w->line(event, text, nowMs);
        }
    }
    void stopped(const route::Router &router, std::uint64_t nowMs) override {
        for (Watcher *w : all_) {
            w->stopped(router, nowMs);
        }
    }

private:
    std::vector<Watcher *> all_;
};

} // namespace ptzbridge::app

#endif
