// A camera chain on a serial line (serialline). When the line opens, the
// bridge is the line's host: it numbers the chain with Address Set, learns
// from the answer how many cameras there are, and empties their sockets
// with IF_Clear to all, each answered before anything else goes out: a try
// that reads each answer as it comes, in the bridge's loop once it runs.
// Then each message is written as it comes, and replies are cut from the
// byte stream.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include "camera_port.h"
#include "serialline/serial_line.h"
#include "visca/frame.h"
#include "visca/hex.h"

namespace ptzbridge::app {
namespace {

// The most one receive takes, whatever keeps coming: a camera that floods
// cannot hold the loop in one read.
constexpr std::size_t mostBytesPerReceive = 1024;
// Where the line gives nothing to wait on (Windows), how often it is read.
constexpr std::uint64_t readEveryMs = 2;

constexpr std::uint8_t addressSet[] = {0x88, 0x30, 0x01, 0xFF};
constexpr std::uint8_t ifClearAll[] = {0x88, 0x01, 0x00, 0x01, 0xFF};

class SerialCamera final : public CameraPort {
public:
    explicit SerialCamera(std::unique_ptr<serialline::SerialLine> line) : line_(std::move(line)) {
#ifndef _WIN32
        // A second descriptor of the line for the loop's poll(); closing it
        // leaves the line, its lock and its settings as they are.
        if (const std::intptr_t fd = line_->waitHandle(); fd >= 0) {
            waitOn_ = netio::Socket::adopt(::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0));
        }
#endif
    }

    std::string name() const override { return line_->device(); }
    netio::Socket *socket() noexcept override { return waitOn_.valid() ? &waitOn_ : nullptr; }
    std::optional<std::uint64_t> nextDueMs() const noexcept override {
        if (waitOn_.valid()) {
            return std::nullopt;
        }
        return lastMs_ + readEveryMs;
    }
    std::optional<std::uint8_t> chainLength() const override { return chain_; }

    bool send(std::span<const std::uint8_t> message, std::uint64_t nowMs, std::string &error) override {
        lastMs_ = nowMs;
        return line_->send(message, error);
    }

    bool receive(bool readable, std::uint64_t nowMs, std::vector<std::vector<std::uint8_t>> &replies,
                 std::string &error) override {
        lastMs_ = nowMs;
        if (waitOn_.valid() && !readable) {
            return true;
        }
        bytes_.clear();
        if (!line_->receive(0, bytes_, error, mostBytesPerReceive)) {
            return false;
        }
        for (const std::uint8_t b : bytes_) {
            if (const auto cut = splitter_.push(b)) {
                const auto v = cut->view();
                replies.emplace_back(v.begin(), v.end());
            }
        }
        return true;
    }

    void setChainLength(std::uint8_t cameras) { chain_ = cameras; }

private:
    std::unique_ptr<serialline::SerialLine> line_;
    netio::Socket waitOn_;
    std::uint64_t lastMs_ = 0;
    std::optional<std::uint8_t> chain_;
    std::vector<std::uint8_t> bytes_;
    // A reply is cut at 16 bytes even without its terminator, so that noise
    // from the camera cannot hold the next one back.
    visca::FrameSplitter splitter_{visca::FrameSplitter::Overlong::cutLong};
};

bool isAddressSetAnswer(std::span<const std::uint8_t> c) {
    return c.size() == 4 && c[0] == 0x88 && c[1] == 0x30 && c[2] >= 1 && c[2] <= 8 && c[3] == 0xFF;
}

bool isIfClearAnswer(std::span<const std::uint8_t> c) {
    return std::equal(c.begin(), c.end(), std::begin(ifClearAll), std::end(ifClearAll));
}

// Address Set, then IF_Clear to all, each sent once the one before has its
// answer; what else comes meanwhile (a reply left from before the line
// opened) is passed over. Each step reads what the line has, never waiting.
class SerialTry final : public CameraTry {
public:
    SerialTry(std::unique_ptr<SerialCamera> camera, std::uint64_t answerMs)
        : camera_(std::move(camera)), answerMs_(answerMs) {}

    bool start(std::uint64_t nowMs, std::string &error) { return send(addressSet, "Address Set", nowMs, error); }

    netio::Watch watch() noexcept override { return {camera_->socket(), false}; }
    std::uint64_t deadlineMs() const noexcept override { return sentMs_ + answerMs_; }
    std::optional<std::uint64_t> nextDueMs() const noexcept override { return camera_->nextDueMs(); }

    bool step(std::uint64_t nowMs, std::unique_ptr<CameraPort> &camera, std::string &error) override {
        cuts_.clear();
        if (!camera_->receive(true, nowMs, cuts_, error)) {
            return false;
        }
        for (const std::vector<std::uint8_t> &cut : cuts_) {
            const bool addressing = sent_.data() == addressSet;
            if (!camera_ || !(addressing ? isAddressSetAnswer(cut) : isIfClearAnswer(cut))) {
                ownReply(cut, nowMs, "passed over: not the answer to the bridge's own " + what_);
                continue;
            }
            ownReply(cut, nowMs, "the answer to the bridge's own " + what_);
            if (addressing) {
                // Each camera takes the address it is given and passes on the next.
                camera_->setChainLength(static_cast<std::uint8_t>(cut[2] - 1));
                if (!send(ifClearAll, "IF_Clear to all", nowMs, error)) {
                    return false;
                }
                continue;
            }
            camera = std::move(camera_);
        }
        if (camera) {
            return true;
        }
        if (nowMs >= deadlineMs()) {
            own_.push_back({route::EventKind::timeout, nowMs, std::nullopt, {sent_.begin(), sent_.end()},
                            std::nullopt, "no answer in " + std::to_string(answerMs_) + " ms", {},
                            nowMs - sentMs_, {}});
            error = "no answer to " + visca::hexBytes(sent_) + " within " + std::to_string(answerMs_) + " ms";
            return false;
        }
        return true;
    }

    std::vector<route::Event> takeOwnTraffic() override { return std::exchange(own_, {}); }

private:
    bool send(std::span<const std::uint8_t> message, std::string what, std::uint64_t nowMs, std::string &error) {
        sent_ = message;
        sentMs_ = nowMs;
        what_ = std::move(what);
        own_.push_back({route::EventKind::forwarded, nowMs, std::nullopt, {message.begin(), message.end()},
                        std::nullopt, "the bridge's own " + what_ + ", as the serial line opens", 0, {}, {}});
        return camera_->send(message, nowMs, error);
    }
    void ownReply(const std::vector<std::uint8_t> &reply, std::uint64_t nowMs, std::string detail) {
        own_.push_back({route::EventKind::reply, nowMs, std::nullopt, reply, std::nullopt, std::move(detail), {},
                        nowMs - sentMs_, {}});
    }

    std::unique_ptr<SerialCamera> camera_; // handed on once the greeting is answered
    std::uint64_t answerMs_;
    std::span<const std::uint8_t> sent_;
    std::string what_;
    std::uint64_t sentMs_ = 0;
    std::vector<std::vector<std::uint8_t>> cuts_;
    std::vector<route::Event> own_;
};

} // namespace

std::unique_ptr<CameraTry> trySerialCamera(const std::string &device, const serialline::LineSettings &line,
                                           std::uint64_t answerMs, std::uint64_t nowMs, std::string &error) {
    std::unique_ptr<serialline::SerialLine> opened = serialline::SerialLine::open(device, line, error);
    if (!opened) {
        return nullptr;
    }
    auto t = std::make_unique<SerialTry>(std::make_unique<SerialCamera>(std::move(opened)), answerMs);
    if (!t->start(nowMs, error)) {
        return nullptr;
    }
    return t;
}

std::unique_ptr<CameraPort> openSerialCamera(const std::string &device, const serialline::LineSettings &line,
                                             std::uint64_t answerMs, std::uint64_t nowMs,
                                             std::vector<route::Event> &own, std::string &error) {
    std::unique_ptr<CameraTry> t = trySerialCamera(device, line, answerMs, nowMs, error);
    if (!t) {
        return nullptr;
    }
    const auto began = std::chrono::steady_clock::now();
    const auto now = [&] {
        return nowMs + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - began)
                                                      .count());
    };
    std::unique_ptr<CameraPort> camera;
    for (;;) {
        const std::uint64_t at = now();
        const bool going = t->step(at, camera, error);
        for (route::Event &e : t->takeOwnTraffic()) {
            own.push_back(std::move(e));
        }
        if (!going) {
            return nullptr;
        }
        if (camera) {
            return camera;
        }
        // Until something comes, or the try's time is up.
        std::uint64_t until = t->deadlineMs();
        if (const auto due = t->nextDueMs()) {
            until = std::min(until, *due);
        }
        const int waitFor = until <= at ? 0 : static_cast<int>(until - at);
        if (netio::Socket *s = t->watch().socket) {
            netio::Socket *const sockets[] = {s};
            std::vector<bool> ready;
            if (!netio::waitReadable(sockets, waitFor, ready, error)) {
                return nullptr;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitFor));
        }
    }
}

} // namespace ptzbridge::app
