/*
 * Connects the web server with camsim's loop. Requests for the state are checked on a server
 * thread and queued, and step() answers them on the loop, where the chain and the log may be read.
 * The same step() then looks for a change and publishes a snapshot if it finds one, so the loop
 * has to keep calling it for both to work.
 */
#include "camsim_web/web_view.h"

#include <charconv>

std::span<const web::EmbeddedFile> camsim_web_files();

namespace camsim::webpage {

// The chain is held by reference and must outlive the view. The camera count is copied here
// because state() needs it on a server thread, where the chain must not be read.
WebView::WebView(const Chain &chain, LineInfo line, web::Limits limits)
    : chain_(chain), cameraCount_(chain.cameras().size()), line_(std::move(line)), server_(limits) {
    server_.files(camsim_web_files());
    server_.eventStream("/events");
    server_.route("GET", "/state", [this](const web::Request &r) { return state(r); });
}

// The queue closes first: a request may still be waiting in it, and no further step() will come to
// answer it.
WebView::~WebView() {
    toLoop_.close();
    server_.stop();
}

bool WebView::start(const std::string &host, std::uint16_t port, std::string &error) {
    return server_.start(host, port, error);
}

// On a server thread: the query is checked here, the state made on the loop.
web::Reply WebView::state(const web::Request &request) {
    std::optional<std::size_t> only;
    for (const auto &[key, value] : request.parameters) {
        if (key != "camera") {
            std::string why = "/state takes camera=N alone, not '";
            return web::badRequest(why.append(key).append("'"));
        }
    }
    const std::string text = request.query("camera");
    // The loop above let only camera through, so a parameter here means a camera was named;
    // without one, only stays empty and all are shown.
    if (!request.parameters.empty()) {
        std::size_t n = 0;
        // end shows where the number stopped: "2x" gives 2 but ends at the x and is refused below.
        // A number too large for n sets ec.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // Digits alone, without a leading zero: one camera has one name.
        if (text.empty() || text[0] == '0' || ec != std::errc() || end != text.data() + text.size() || n < 1 ||
            n > cameraCount_) {
            std::string why = "no camera '";
            why.append(text).append("': the chain has ");
            if (cameraCount_ > 1) {
                why.append("cameras 1 to ").append(std::to_string(cameraCount_));
            } else {
                why.append("camera 1 alone");
            }
            return web::badRequest(why);
        }
        only = n;
    }
    // Runs inside step(), so nowMs_, the chain and the log are read on the loop alone; only is
    // captured by value.
    return toLoop_.call([this, only] {
        return web::ok(stateRecord(nowMs_, stateMembers(chain_, log_, line_, only, controllers())));
    });
}

std::optional<std::string> WebView::controllers() const {
    // Calling an empty std::function would throw.
    if (!controllers_) {
        return std::nullopt;
    }
    return controllers_();
}

void WebView::message(std::uint64_t nowMs, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                      bool answered, std::uint64_t tag, const std::string &controller, std::string meaning) {
    log_.message(nowMs, bytes, decoded, answered, tag, controller, std::move(meaning));
}

void WebView::step(std::uint64_t nowMs) {
    // Set before the waiting requests run, because their records carry nowMs_ as the time.
    nowMs_ = nowMs;
    toLoop_.runPending();
    if (lastSnapshotMs_ && nowMs < *lastSnapshotMs_ + snapshotEveryMs) {
        return;
    }
    const bool first = !lastSnapshotMs_;
    // Moved on even when nothing changed, so the whole state is built at most once per interval:
    // after a look at 1000, a step at 1050 returns early and one at 1100 looks again.
    lastSnapshotMs_ = nowMs;
    std::string members = stateMembers(chain_, log_, line_, std::nullopt, controllers());
    // The first look publishes in any case, as there is no earlier text to compare with.
    if (!first && members == lastMembers_) {
        return;
    }
    server_.publishSnapshot(stateRecord(nowMs, members));
    lastMembers_ = std::move(members);
}

} // namespace camsim::webpage
