/*
 * Builds the picture behind the page from two sources: news told by name, and the router's events
 * and state. connected() and disconnected() only park a time with an endpoint or counts under the
 * controller's name. The next events() call runs follow(), which ties those to the router's ids
 * and drops the rest, so both have to come before the events() call that shows the change, and
 * started() before them all. events() then takes timings from the events and the line's state from
 * the router.
 */
#include "ptzbridge_web/live_view.h"

#include <algorithm>

#include "visca/frame.h"
#include "visca/hex.h"

namespace ptzbridge::webview {
namespace {

using route::EventKind;

// "tcp 127.0.0.1:5678, camera 2 as address 1": the endpoint and the camera.
constexpr std::string_view asAddressOne = " as address 1";
constexpr std::string_view cameraPart = ", camera ";

} // namespace

void Latency::add(std::uint64_t ms) {
    recent_.push_back(ms);
    if (recent_.size() > window) {
        recent_.pop_front();
    }
    ++samples_;
}

std::optional<std::uint64_t> Latency::last() const {
    if (recent_.empty()) {
        return std::nullopt;
    }
    return recent_.back();
}

// With 10 samples, p = 50 gives rank (500 + 99) / 100 = 5, the fifth smallest; with a full window
// of 256, p = 99 gives rank 254. A p of 0 would give rank 0, so the index is held at the first
// value.
std::optional<std::uint64_t> Latency::percentile(unsigned p) const {
    if (recent_.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> sorted(recent_.begin(), recent_.end());
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest value with at least p % of them at or below it.
    const std::size_t rank = (sorted.size() * std::min(p, 100U) + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void LiveView::started(const std::string &camera, const std::vector<std::string> &listening) {
    camera_ = camera;
    endpoints_.clear();
    for (const std::string &l : listening) {
        Endpoint e{l, 0};
        const auto at = l.find(cameraPart);
        if (at != std::string::npos && l.size() > at + cameraPart.size() &&
            l.compare(l.size() - asAddressOne.size(), asAddressOne.size(), asAddressOne) == 0) {
            e.where = l.substr(0, at);
            // The camera is the single character after ", camera ": '2' - '0' gives 2. Other
            // endpoints keep their whole text and camera 0.
            e.camera = static_cast<std::uint8_t>(l[at + cameraPart.size()] - '0');
        }
        endpoints_.push_back(e);
    }
}

void LiveView::connected(const std::string &name, const std::string &detail, std::uint64_t nowMs) {
    arriving_[name] = {detail.rfind("on ", 0) == 0 ? detail.substr(3) : detail, nowMs};
    note("connected", name + " connected" + (detail.empty() ? "" : ", " + detail), nowMs);
}

void LiveView::disconnected(const std::string &name, const std::optional<route::Counts> &counts,
                            std::uint64_t nowMs) {
    leaving_[name] = {counts, nowMs};
    note("disconnected", name + " disconnected", nowMs);
}

void LiveView::note(const std::string &event, const std::string &text, std::uint64_t nowMs) {
    // These two events also move the camera's state. events() later overwrites away_ from the
    // router, but the loss count and the time of the loss come only from here.
    if (event == "camera-lost") {
        away_ = true;
        ++lostTimes_;
        awaySinceMs_ = nowMs;
    } else if (event == "camera-back") {
        away_ = false;
        awaySinceMs_.reset();
    }
    notes_.push_back({nowMs, event, text});
    if (notes_.size() > notesKept) {
        notes_.pop_front();
    }
}

void LiveView::keep(Traffic t) {
    traffic_.push_back(std::move(t));
    if (traffic_.size() > trafficKept) {
        traffic_.pop_front();
    }
}

void LiveView::events(const route::Router &router, const std::vector<route::Event> &events) {
    // Must run first: the events may name a controller that has just connected, and the lookup
    // below finds only those in live_. For one already gone c stays null, and its event is listed
    // without touching any timings.
    follow(router);
    for (const route::Event &e : events) {
        ControllerView *c = nullptr;
        if (e.controller) {
            const auto it = live_.find(*e.controller);
            c = it == live_.end() ? nullptr : &it->second;
        }
        switch (e.kind) {
        case EventKind::received: continue; // shown once forwarded, answered or dropped
        case EventKind::forwarded:
            lastForwarded_ = OnLine{e.name, visca::hexBytes(e.bytes), route::describeBytes(e), e.atMs};
            if (!e.bytes.empty()) {
                addressed_.insert(visca::headerAddress(e.bytes[0]));
            }
            if (c != nullptr) {
                if (e.bridgeMs) {
                    c->inBridge.add(*e.bridgeMs);
                }
                c->onLineSinceMs = e.atMs;
            }
            break;
        case EventKind::reply:
            // The first answer to its message on the line: a completion of
            // an earlier command comes later than that message went out.
            if (c != nullptr && e.cameraMs && c->onLineSinceMs &&
                *e.cameraMs == e.atMs - std::min(e.atMs, *c->onLineSinceMs)) {
                // Sent at 1000 and answered at 1040, the message matches with cameraMs 40; a
                // completion for one sent at 900 would carry 140 and is passed over. The reset
                // keeps later replies to the same message out of the samples.
                c->atCamera.add(*e.cameraMs);
                c->onLineSinceMs.reset();
            }
            break;
        case EventKind::timeout:
            ++timeouts_;
            if (c != nullptr) {
                c->onLineSinceMs.reset();
            }
            break;
        default: break;
        }
        keep({e.atMs, route::describeEvent(e.kind), e.name, visca::hexBytes(e.bytes), route::describeBytes(e), e.sequence,
              e.bridgeMs, e.cameraMs, e.detail});
    }
    // The message on the line is the last one put there, while the line is busy.
    onLine_.reset();
    // lastForwarded_ outlives the call, so a line still busy from an earlier batch keeps its
    // message here.
    if (router.lineBusy()) {
        onLine_ = lastForwarded_;
    }
    away_ = router.cameraAway();
    unowned_ = router.unownedReplies();
    cameraGarbage_ = router.cameraGarbage();
}

// The controllers as the router has them now: new ones in, the gone ones
// out with their last counts.
void LiveView::follow(const route::Router &router) {
    std::vector<route::ControllerId> now = router.controllers();
    std::sort(now.begin(), now.end());
    for (auto it = live_.begin(); it != live_.end();) {
        if (std::binary_search(now.begin(), now.end(), it->first)) {
            ++it;
            continue;
        }
        ControllerView gone = std::move(it->second);
        // Stands when disconnected() was not called for this name; the counts are then those of
        // the previous follow().
        gone.goneMs = gone.sinceMs;
        if (const auto l = leaving_.find(gone.name); l != leaving_.end()) {
            if (l->second.first) {
                gone.counts = *l->second.first;
            }
            gone.goneMs = l->second.second;
        }
        waiting_.erase(it->first);
        it = live_.erase(it);
        gone_.push_back(std::move(gone));
        if (gone_.size() > goneKept) {
            gone_.pop_front();
        }
    }
    for (const route::ControllerId id : now) {
        auto [it, added] = live_.try_emplace(id);
        ControllerView &c = it->second;
        if (added) {
            // The id comes from router.controllers() in this same call, so the name and the counts
            // below are dereferenced unchecked.
            c.name = *router.name(id);
            if (const auto a = arriving_.find(c.name); a != arriving_.end()) {
                c.listener = a->second.first;
                c.sinceMs = a->second.second;
                arriving_.erase(a);
            }
            for (const Endpoint &e : endpoints_) {
                if (e.where == c.listener) {
                    c.camera = e.camera;
                }
            }
        }
        c.counts = *router.counts(id);
        const route::Counts &n = c.counts;
        const std::uint64_t out = n.forwarded + n.overflow + n.unavailable;
        // Messages neither forwarded nor refused still wait: 10 received, 6 forwarded, 1 overflow
        // and 1 unavailable leave 2. The comparison keeps the unsigned subtraction from wrapping.
        waiting_[id] = n.messages > out ? n.messages - out : 0;
    }
    // A leftover entry would otherwise attach to a later controller that happens to have the same
    // name.
    leaving_.clear();
    arriving_.clear();
}

void LiveView::stopped(std::uint64_t nowMs) {
    stopped_ = true;
    note("stopped", "the bridge has stopped", nowMs);
}

} // namespace ptzbridge::webview
