// A Link whose camera is a script: what the test's camera does with each
// frame sent (the replies it schedules, at moments of the virtual clock),
// and the moment the connection closes. Nothing is started; the session
// under test reads the replies due at its own clock.
#ifndef PTZHOST_TESTS_SESSION_SCRIPTED_LINK_H
#define PTZHOST_TESTS_SESSION_SCRIPTED_LINK_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"

namespace sessiontest {

using Bytes = std::vector<std::uint8_t>;

class ScriptedLink final : public ptzhost::Link {
public:
    // What the camera does with a frame sent at nowMs: it calls reply() for
    // each answer it gives.
    using Camera = std::function<void(ScriptedLink &link, const Bytes &frame, std::int64_t nowMs)>;

    ScriptedLink(std::function<std::int64_t()> nowMs, Camera camera)
        : nowMs_(std::move(nowMs)), camera_(std::move(camera)) {}

    std::string name() const override { return "scripted"; }
    bool send(std::span<const std::uint8_t> message, std::string &) override {
        sent.emplace_back(message.begin(), message.end());
        if (camera_) {
            camera_(*this, sent.back(), nowMs_());
        }
        return true;
    }
    bool receive(std::int64_t, std::vector<std::uint8_t> &received, std::string &error) override {
        const std::int64_t now = nowMs_();
        if (closeAtMs && now >= *closeAtMs) {
            closed_ = true;
            error = "connection closed by the camera";
            return false;
        }
        auto it = due_.begin();
        for (; it != due_.end() && it->first <= now; ++it) {
            received.insert(received.end(), it->second.begin(), it->second.end());
        }
        due_.erase(due_.begin(), it);
        return true;
    }
    bool closedByCamera() const noexcept override { return closed_; }
    void close() noexcept override {}

    // The camera gives bytes at the moment atMs.
    void reply(std::int64_t atMs, Bytes bytes) { due_.emplace(atMs, std::move(bytes)); }

    std::vector<Bytes> sent;               // every frame, in the order it left
    std::optional<std::int64_t> closeAtMs; // the camera closes the connection then

private:
    std::function<std::int64_t()> nowMs_;
    Camera camera_;
    std::multimap<std::int64_t, Bytes> due_;
    bool closed_ = false;
};

} // namespace sessiontest

#endif
