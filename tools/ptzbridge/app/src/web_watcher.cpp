#include "web_watcher.h"

#include <chrono>
#include <mutex>

#include "ptzbridge_web/live_view.h"
#include "web/server.h"

std::span<const web::EmbeddedFile> ptzbridge_web_files();

namespace ptzbridge::app {
namespace {

class WebWatcher final : public Watcher {
public:
    static constexpr std::uint64_t snapshotEveryMs = 100;

    WebWatcher(unsigned chainCameras, CardsJson cards) : view_(chainCameras), cards_(std::move(cards)) {
        server_.files(ptzbridge_web_files());
        server_.eventStream("/events");
        server_.route("GET", "/state", [this](const web::Request &) {
            const std::lock_guard<std::mutex> lock(mutex_);
            return web::ok(state_);
        });
    }
    ~WebWatcher() override { server_.stop(); }

    bool start(const WebAddress &at, std::string &error) {
        publish(true);
        return server_.start(at.host, at.port, error);
    }
    std::string url() const { return server_.url(); }

    void started(const std::string &camera, const std::vector<std::string> &listening,
                 const std::vector<std::uint16_t> &) override {
        view_.started(camera, listening);
        publish(true);
    }
    void events(const route::Router &router, const std::vector<route::Event> &events) override {
        for (const route::Event &e : events) {
            seen(e.atMs);
        }
        view_.events(router, events);
        publish(false);
    }
    void notice(const Notice &n, std::uint64_t nowMs) override {
        seen(nowMs);
        if (n.event == "connected") {
            view_.connected(n.controller, n.detail, nowMs);
        } else if (n.event == "disconnected") {
            view_.disconnected(n.controller, n.counts, nowMs);
        } else {
            view_.note(n.event, n.controller + ": " + n.detail, nowMs);
        }
    }
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs) override {
        seen(nowMs);
        view_.note(event, text, nowMs);
        publish(true);
    }
    void stopped(const route::Router &router, std::uint64_t nowMs) override {
        seen(nowMs);
        view_.events(router, {});
        view_.stopped(nowMs);
        publish(true);
    }

private:
    // The bridge's clock, read from the times it hands in: this one's less
    // the least difference seen (the bridge's started a little later, and
    // a time handed in is never ahead of it), never going back. 0 before
    // the first time; a time of 0 tells nothing (the page's address comes
    // from main(), before the bridge's clock runs).
    std::uint64_t ownMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }
    void seen(std::uint64_t bridgeMs) {
        if (bridgeMs == 0) {
            return;
        }
        const std::uint64_t own = ownMs();
        const std::uint64_t behind = own > bridgeMs ? own - bridgeMs : 0;
        behindMs_ = behindMs_ ? std::min(*behindMs_, behind) : behind;
    }
    std::uint64_t bridgeMs() {
        if (behindMs_) {
            const std::uint64_t own = ownMs();
            lastMs_ = std::max(lastMs_, own - std::min(own, *behindMs_));
        }
        return lastMs_;
    }

    // A state record for the stream when one is due (now, or snapshotEveryMs
    // after the last look) and something changed.
    void publish(bool now) {
        const std::uint64_t at = bridgeMs();
        if (!now && lastLookMs_ && at < *lastLookMs_ + snapshotEveryMs) {
            return;
        }
        lastLookMs_ = at;
        std::string members = view_.stateMembers(at, cards_ ? cards_() : "[]");
        std::string record = webview::stateRecord(at, members);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            state_ = record;
        }
        if (members != lastMembers_) {
            server_.publishSnapshot(std::move(record));
            lastMembers_ = std::move(members);
        }
    }

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::optional<std::uint64_t> behindMs_;
    std::uint64_t lastMs_ = 0;
    webview::LiveView view_;
    CardsJson cards_;
    web::Server server_;
    std::mutex mutex_;
    std::string state_; // the last state record, for GET /state
    std::optional<std::uint64_t> lastLookMs_;
    std::string lastMembers_;
};

} // namespace

std::unique_ptr<Watcher> openWebView(const WebAddress &at, unsigned chainCameras, CardsJson cards, std::string &url,
                                     std::string &error) {
    auto web = std::make_unique<WebWatcher>(chainCameras, std::move(cards));
    if (!web->start(at, error)) {
        return nullptr;
    }
    url = web->url();
    return web;
}

} // namespace ptzbridge::app
