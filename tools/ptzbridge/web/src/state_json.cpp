// The live view as JSON, by the tools' one writer.
#include <string>

#include "jsontext/json_writer.h"
#include "ptzbridge_web/live_view.h"

namespace ptzbridge::webview {
namespace {

using jsontext::JsonObject;

// The JSON integers are signed; a value above the signed 64-bit maximum would come out negative.
std::int64_t asNumber(std::uint64_t n) { return static_cast<std::int64_t>(n); }

// An absent number is written as null, so the key is there either way.
JsonObject &addOptional(JsonObject &o, std::string_view key, const std::optional<std::uint64_t> &n) {
    return n ? o.add(key, asNumber(*n)) : o.addNull(key);
}

// What write returns goes in unescaped, so it must be JSON text already. A length above 1 means an
// item follows the bracket, and so a comma is due.
template <typename Items, typename Write>
std::string array(const Items &items, Write write) {
    std::string out = "[";
    for (const auto &item : items) {
        out.append(out.size() > 1 ? "," : "").append(write(item));
    }
    return out + "]";
}

std::string countsJson(const route::Counts &c) {
    JsonObject o;
    for (const auto &[name, n] : route::namedCounts(c)) {
        o.add(name, asNumber(n));
    }
    return o.text();
}

// Before the first sample this is three nulls and samples 0. samples counts every one ever added,
// while the percentiles cover only the window.
std::string latencyJson(const Latency &l) {
    JsonObject o;
    addOptional(o, "last", l.last());
    addOptional(o, "p50", l.percentile(50));
    addOptional(o, "p99", l.percentile(99));
    return o.add("samples", asNumber(l.samples())).text();
}

std::string controllerJson(const ControllerView &c, std::optional<std::uint64_t> waiting) {
    const std::size_t space = c.name.find(' ');
    JsonObject o;
    o.add("name", c.name)
        .add("transport", c.name.substr(0, space))
        .add("listener", c.listener)
        .add("camera", std::int64_t{c.camera})
        .addRaw("connected", waiting ? "true" : "false");
    o.add("since_ms", asNumber(c.sinceMs));
    addOptional(o, "gone_ms", c.goneMs);
    addOptional(o, "waiting", waiting);
    return o.addRaw("counts", countsJson(c.counts))
        .addRaw("bridge_ms", latencyJson(c.inBridge))
        .addRaw("camera_ms", latencyJson(c.atCamera))
        .text();
}

std::string trafficJson(const Traffic &t) {
    JsonObject o;
    o.add("t_ms", asNumber(t.atMs)).add("event", t.event).add("controller", t.controller).add("bytes", t.bytes);
    o.add("meaning", t.meaning);
    // Unlike the times below, a missing sequence leaves its key out.
    if (t.sequence) {
        o.add("sequence", std::int64_t{*t.sequence});
    }
    addOptional(o, "bridge_ms", t.bridgeMs);
    addOptional(o, "camera_ms", t.cameraMs);
    return o.add("detail", t.detail).text();
}

} // namespace

// nowMs reaches the text only through away_ms and for_ms. With the camera present and the line
// idle, calls at different times therefore give equal texts until something else changes;
// otherwise the text moves with the clock.
std::string LiveView::stateMembers(std::uint64_t nowMs, const std::string &cards) const {
    JsonObject camera;
    // Away wins over stopped: a bridge that stops while its camera is gone still shows "away".
    camera.add("endpoint", camera_).add("state", away_ ? "away" : stopped_ ? "stopped" : "present");
    if (awaySinceMs_) {
        // Away since 5000 and asked at 8000 gives 3000; a clock reading before the loss gives 0
        // instead of wrapping.
        camera.add("away_ms", asNumber(nowMs - std::min(nowMs, *awaySinceMs_)));
    }
    camera.add("lost", asNumber(lostTimes_));
    if (chainCameras_ != 0) {
        camera.add("chain", std::int64_t{chainCameras_});
    } else {
        camera.addNull("chain");
    }
    std::vector<std::int64_t> addressed(addressed_.begin(), addressed_.end());
    camera.addNumbers("addressed", addressed);
    if (onLine_) {
        camera.addRaw("on_line", JsonObject()
                                     .add("controller", onLine_->controller)
                                     .add("bytes", onLine_->bytes)
                                     .add("meaning", onLine_->meaning)
                                     .add("since_ms", asNumber(onLine_->sinceMs))
                                     .add("for_ms", asNumber(nowMs - std::min(nowMs, onLine_->sinceMs)))
                                     .text());
    } else {
        camera.addNull("on_line");
    }
    camera.add("unowned", asNumber(unowned_)).add("camera_garbage", asNumber(cameraGarbage_));
    camera.add("timeouts", asNumber(timeouts_));

    // Puts back together what started() took apart, so the page shows each endpoint as the bridge
    // named it.
    std::vector<std::string> listening;
    for (const Endpoint &e : endpoints_) {
        listening.push_back(e.camera != 0 ? e.where + ", camera " + std::to_string(e.camera) + " as address 1"
                                          : e.where);
    }
    std::string controllers = "[";
    for (const auto &[id, c] : live_) {
        const auto w = waiting_.find(id);
        controllers.append(controllers.size() > 1 ? "," : "")
            .append(controllerJson(c, w == waiting_.end() ? 0 : w->second));
    }
    // Gone controllers follow the live ones, newest first, since gone_ has its newest last.
    for (auto it = gone_.rbegin(); it != gone_.rend(); ++it) {
        controllers.append(controllers.size() > 1 ? "," : "").append(controllerJson(*it, std::nullopt));
    }
    controllers.append("]");

    // cards is inserted as it is, so it must be valid JSON; an empty text becomes an empty array.
    const std::string all = JsonObject()
                                .addRaw("camera", camera.text())
                                .addStrings("listening", listening)
                                .addRaw("controllers", controllers)
                                .addRaw("traffic", array(traffic_, trafficJson))
                                .addRaw("notes", array(notes_, [](const Note &n) {
                                            return JsonObject()
                                                .add("t_ms", asNumber(n.atMs))
                                                .add("event", n.event)
                                                .add("text", n.text)
                                                .text();
                                        }))
                                .addRaw("cards", cards.empty() ? "[]" : cards)
                                .text();
    // Takes off the outer braces, so {"a":1} becomes "a":1 and stateRecord() can set the members
    // after its own.
    return all.substr(1, all.size() - 2);
}

// members must not be empty, or the comma before it would leave broken JSON; stateMembers() always
// gives some.
std::string stateRecord(std::uint64_t nowMs, const std::string &members) {
    std::string out = "{\"event\":\"state\",\"time_ms\":" + std::to_string(nowMs) + ",";
    return out.append(members).append("}");
}

} // namespace ptzbridge::webview
