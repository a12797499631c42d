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
    bool send(std::span<const std::uint8_t> message, std::string &error) override {
        if (failSendsFrom && sent.size() >= *failSendsFrom) {
            error = "scripted: cannot write: Input/output error";
            return false;
        }
        if (closed_) {
            error = "scripted: connection closed by the camera";
            return false;
        }
        sent.emplace_back(message.begin(), message.end());
        if (numbered) {
            ++sequence_;
        }
        if (silent()) {
            return true; // it is away: nothing comes back
        }
        if (camera_) {
            camera_(*this, sent.back(), nowMs_());
        }
        return true;
    }
    std::optional<std::uint32_t> lastSequence() const noexcept override {
        return numbered ? std::optional<std::uint32_t>(sequence_) : std::nullopt;
    }
    bool receiveNumbered(std::int64_t, std::vector<ptzhost::Incoming> &received, std::string &error) override {
        const std::int64_t now = nowMs_();
        if (closed_ || (closeAtMs && now >= *closeAtMs && !reopened_)) {
            closed_ = true;
            error = "connection closed by the camera";
            return false;
        }
        auto it = due_.begin();
        for (; it != due_.end() && it->first <= now; ++it) {
            received.push_back({it->second.bytes, it->second.sequence});
        }
        due_.erase(due_.begin(), it);
        return true;
    }
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) override {
        std::vector<ptzhost::Incoming> pieces;
        const bool read = receiveNumbered(timeoutMs, pieces, error);
        for (const ptzhost::Incoming &p : pieces) {
            received.insert(received.end(), p.bytes.begin(), p.bytes.end());
        }
        return read;
    }
    bool closedByCamera() const noexcept override { return closed_; }
    void close() noexcept override {}
    // The camera is back once the clock reaches backAtMs: a connection
    // made again, or the sequence number reset answered.
    bool reopen(std::int64_t, bool (*)() noexcept, std::string &error) override {
        ++reopens;
        if (!backAtMs || nowMs_() < *backAtMs) {
            error = "scripted: connection refused";
            return false;
        }
        closed_ = false;
        reopened_ = true;
        sequence_ = 0;
        due_.clear(); // what the camera owed before is gone with it
        return true;
    }
    bool lostWhenSilent() const noexcept override { return silentFromMs.has_value(); }
    bool takesBroadcasts() const noexcept override { return !numbered; }
    // Once back, the camera goes away again at atMs and takes a
    // connection again from backAt.
    void closeAgain(std::int64_t atMs, std::int64_t backAt) {
        closeAtMs = atMs;
        backAtMs = backAt;
        reopened_ = false;
    }

    // The camera gives bytes at the moment atMs; when the link numbers its
    // messages, as the answer to the message of that sequence number (by
    // default the one just sent).
    void reply(std::int64_t atMs, Bytes bytes) { reply(atMs, std::move(bytes), sequence_); }
    void reply(std::int64_t atMs, Bytes bytes, std::uint32_t sequence) {
        due_.emplace(atMs, Due{std::move(bytes), numbered ? std::optional<std::uint32_t>(sequence) : std::nullopt});
    }
    // The sequence number of the message just sent (numbered links).
    std::uint32_t sequence() const noexcept { return sequence_; }

    std::vector<Bytes> sent;               // every frame, in the order it left
    std::optional<std::int64_t> closeAtMs; // the camera closes the connection then
    std::optional<std::size_t> failSendsFrom; // writes fail once this many frames have left
    bool numbered = false;                 // VISCA over IP: messages and replies carry sequence numbers
    // From then until backAtMs the camera answers nothing, and the link
    // cannot tell (UDP): a camera gone shows only as silence.
    std::optional<std::int64_t> silentFromMs;
    std::optional<std::int64_t> backAtMs;  // reopen() succeeds from then on
    int reopens = 0;                       // the attempts made

private:
    bool silent() const {
        const std::int64_t now = nowMs_();
        return silentFromMs && now >= *silentFromMs && (!backAtMs || now < *backAtMs || !reopened_);
    }
    struct Due {
        Bytes bytes;
        std::optional<std::uint32_t> sequence;
    };
    std::function<std::int64_t()> nowMs_;
    Camera camera_;
    std::multimap<std::int64_t, Due> due_;
    std::uint32_t sequence_ = 0;
    bool closed_ = false;
    bool reopened_ = false;
};

} // namespace sessiontest

#endif
