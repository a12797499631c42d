// A camera chain on a serial line (serialline). When the line opens, the
// bridge is the line's host: it numbers the chain with Address Set, learns
// from the answer how many cameras there are, and empties their sockets
// with IF_Clear to all, each answered before anything else goes out. Then
// each message is written as it comes, and replies are cut from the byte
// stream.
#include <algorithm>
#include <chrono>
#include <functional>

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

    // Address Set, then IF_Clear to all, each waiting for its answer; what
    // else comes meanwhile (a reply left from before the line opened) is
    // passed over.
    bool greet(int answerMs, std::string &error) {
        visca::FrameSplitter::Cut answer;
        const auto isAddressSet = [](const visca::FrameSplitter::Cut &c) {
            return c.length == 4 && c.bytes[0] == 0x88 && c.bytes[1] == 0x30 && c.bytes[2] >= 1 &&
                   c.bytes[2] <= 8 && c.bytes[3] == 0xFF;
        };
        if (!exchange(addressSet, isAddressSet, answerMs, answer, error)) {
            return false;
        }
        // Each camera takes the address it is given and passes on the next.
        chain_ = static_cast<std::uint8_t>(answer.bytes[2] - 1);
        const auto isIfClear = [](const visca::FrameSplitter::Cut &c) {
            const auto v = c.view();
            return std::equal(v.begin(), v.end(), std::begin(ifClearAll), std::end(ifClearAll));
        };
        return exchange(ifClearAll, isIfClear, answerMs, answer, error);
    }

private:
    bool exchange(std::span<const std::uint8_t> message,
                  const std::function<bool(const visca::FrameSplitter::Cut &)> &accept, int answerMs,
                  visca::FrameSplitter::Cut &answer, std::string &error) {
        if (!line_->send(message, error)) {
            return false;
        }
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(answerMs);
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            bytes_.clear();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            if (!line_->receive(left, bytes_, error, mostBytesPerReceive)) {
                return false;
            }
            for (const std::uint8_t b : bytes_) {
                if (const auto cut = splitter_.push(b); cut && accept(*cut)) {
                    answer = *cut;
                    return true;
                }
            }
        }
        error = "no answer to " + visca::hexBytes(message) + " within " + std::to_string(answerMs) + " ms";
        return false;
    }

    std::unique_ptr<serialline::SerialLine> line_;
    netio::Socket waitOn_;
    std::uint64_t lastMs_ = 0;
    std::optional<std::uint8_t> chain_;
    std::vector<std::uint8_t> bytes_;
    // A reply is cut at 16 bytes even without its terminator, so that noise
    // from the camera cannot hold the next one back.
    visca::FrameSplitter splitter_{visca::FrameSplitter::Overlong::cutLong};
};

} // namespace

std::unique_ptr<CameraPort> openSerialCamera(const std::string &device, const serialline::LineSettings &line,
                                             int answerMs, std::string &error) {
    std::unique_ptr<serialline::SerialLine> opened = serialline::SerialLine::open(device, line, error);
    if (!opened) {
        return nullptr;
    }
    auto camera = std::make_unique<SerialCamera>(std::move(opened));
    if (!camera->greet(answerMs, error)) {
        return nullptr;
    }
    return camera;
}

} // namespace ptzbridge::app
