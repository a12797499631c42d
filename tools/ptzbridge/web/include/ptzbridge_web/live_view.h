// What ptzbridge's web page shows, kept on the bridge's loop from what the
// loop hands its watchers: the controllers (where each came in, the camera
// it sees, connected or gone, its counts, how many of its messages wait),
// the camera line (its endpoint, present or away, the cameras addressed,
// the message on it), the time each message spent in the bridge and the
// camera's own time, per controller, the last traffic and the bridge's news.
// stateMembers() writes it as the JSON the page and GET /state read.
//
// Everything here is a copy: nothing refers to the router after a call
// returns, so the text it makes can go to another thread.
#ifndef PTZBRIDGE_WEB_LIVE_VIEW_H
#define PTZBRIDGE_WEB_LIVE_VIEW_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "route/router.h"

namespace ptzbridge::webview {

// One hop's times in milliseconds: the last, and p50 and p99 over the
// last `window` (nearest rank).
class Latency {
public:
    static constexpr std::size_t window = 256;

    void add(std::uint64_t ms);
    std::uint64_t samples() const noexcept { return samples_; }
    std::optional<std::uint64_t> last() const;
    // p in 1..100; nothing before the first sample.
    std::optional<std::uint64_t> percentile(unsigned p) const;

private:
    std::deque<std::uint64_t> recent_;
    std::uint64_t samples_ = 0;
};

struct ControllerView {
    std::string name;     // "tcp 127.0.0.1:40312"
    std::string listener; // the endpoint it came in on: "tcp 127.0.0.1:5678"
    std::uint8_t camera = 0; // 1..7: that camera of the chain as address 1; 0: the addresses as they are
    std::uint64_t sinceMs = 0;
    std::optional<std::uint64_t> goneMs;
    route::Counts counts;
    Latency inBridge; // forwarded: how long its message waited in the bridge
    Latency atCamera; // its first answers: since its message went on the line
    std::optional<std::uint64_t> onLineSinceMs; // its message on the line, still without its first answer
};

// A message or reply as the page lists it.
struct Traffic {
    std::uint64_t atMs = 0;
    std::string event; // "forwarded", "reply", ... (route::describeEvent)
    std::string controller; // "" for the bridge's own, or nobody
    std::string bytes;      // hex
    std::string meaning;
    std::optional<std::uint32_t> sequence;
    std::optional<std::uint64_t> bridgeMs, cameraMs;
    std::string detail;
};

struct Note {
    std::uint64_t atMs = 0;
    std::string event; // "camera-lost", "connected", ...
    std::string text;
};

class LiveView {
public:
    static constexpr std::size_t trafficKept = 40;
    static constexpr std::size_t notesKept = 30;
    static constexpr std::size_t goneKept = 16;

    // chainCameras: the cameras of the built-in chain; 0 for a camera line
    // whose chain the bridge does not know.
    explicit LiveView(unsigned chainCameras = 0) : chainCameras_(chainCameras) {}

    // The camera line and the endpoints, as the bridge names them
    // ("tcp 127.0.0.1:5678, camera 2 as address 1" for an @N listener).
    void started(const std::string &camera, const std::vector<std::string> &listening);
    // A controller connected on an endpoint (detail "on tcp 127.0.0.1:5678").
    void connected(const std::string &name, const std::string &detail, std::uint64_t nowMs);
    // A controller gone, with its counts when the bridge gives them.
    void disconnected(const std::string &name, const std::optional<route::Counts> &counts, std::uint64_t nowMs);
    // Any other news worth a line: refusals, errors, the camera's comings
    // and goings.
    void note(const std::string &event, const std::string &text, std::uint64_t nowMs);
    // The router's events and its state after them.
    void events(const route::Router &router, const std::vector<route::Event> &events);
    void stopped(std::uint64_t nowMs);

    // The members of the state record after "time_ms" (see the README's
    // table); cards: a JSON array. Equal texts mean nothing changed.
    std::string stateMembers(std::uint64_t nowMs, const std::string &cards) const;

    const std::map<route::ControllerId, ControllerView> &controllers() const noexcept { return live_; }

private:
    struct Endpoint {
        std::string where;
        std::uint8_t camera = 0;
    };
    struct OnLine {
        std::string controller;
        std::string bytes, meaning;
        std::uint64_t sinceMs = 0;
    };
    void keep(Traffic t);
    void follow(const route::Router &router);

    unsigned chainCameras_;
    std::string camera_;
    std::vector<Endpoint> endpoints_;
    bool away_ = false;
    bool stopped_ = false;
    std::uint64_t lostTimes_ = 0;
    std::optional<std::uint64_t> awaySinceMs_;
    std::map<std::string, std::pair<std::string, std::uint64_t>> arriving_; // name -> (endpoint, at)
    std::map<std::string, std::pair<std::optional<route::Counts>, std::uint64_t>> leaving_; // name -> (counts, at)
    std::map<route::ControllerId, ControllerView> live_;
    std::map<route::ControllerId, std::uint64_t> waiting_;
    std::deque<ControllerView> gone_; // newest last
    std::optional<OnLine> onLine_;
    std::optional<OnLine> lastForwarded_;
    std::set<std::uint8_t> addressed_;
    std::deque<Traffic> traffic_;
    std::deque<Note> notes_;
    std::uint64_t unowned_ = 0;
    std::uint64_t cameraGarbage_ = 0;
    std::uint64_t timeouts_ = 0;
};

// {"event":"state","time_ms":nowMs,<members>}
std::string stateRecord(std::uint64_t nowMs, const std::string &members);

} // namespace ptzbridge::webview

#endif
