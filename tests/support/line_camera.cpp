/*
 * Builds camera replies and plays a camera on a file descriptor. answerOnLine runs in the caller's
 * thread: each round sends the delayed replies that are due, asks done(), then polls briefly for
 * bytes and hands each complete frame to the rule.
 */
#include "support/line_camera.h"

#include <chrono>
#include <deque>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

CameraAnswer completeOnSocket1() {
    return {{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, false};
}

namespace {

// The reply header of the camera a frame is addressed to.
std::uint8_t replyHeader(const CameraBytes &frame) {
    // The address is the low three bits: 81 gives (1 + 8) << 4 = 90, 87 gives F0. An empty frame
    // counts as address 0 and gives 80.
    return static_cast<std::uint8_t>((((frame.empty() ? 0 : frame[0]) & 0x07) + 8) << 4);
}

} // namespace

CameraBytes ackAndCompletion(const CameraBytes &frame, std::uint8_t socket) {
    const std::uint8_t z = replyHeader(frame);
    return {z, static_cast<std::uint8_t>(0x40 | socket), 0xFF, z, static_cast<std::uint8_t>(0x50 | socket), 0xFF};
}

CameraBytes ackOnly(const CameraBytes &frame, std::uint8_t socket) {
    return {replyHeader(frame), static_cast<std::uint8_t>(0x40 | socket), 0xFF};
}

CameraBytes errorReply(const CameraBytes &frame, std::uint8_t socket, std::uint8_t code) {
    return {replyHeader(frame), static_cast<std::uint8_t>(0x60 | socket), code, 0xFF};
}

LineRun answerOnLine(int fd, const CameraRule &rule, const std::function<bool()> &done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    LineRun run;
    // Kept in the order of their frames, not of their due times: a reply with a short delay waits
    // behind an earlier one with a longer delay.
    std::deque<std::pair<Clock::time_point, CameraBytes>> owed; // replies not yet sent
    const auto send = [fd](const CameraBytes &reply) {
        return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Comes before done(), so that a reply already due still leaves when done() is true in the
        // same round.
        while (!owed.empty() && owed.front().first <= Clock::now()) {
            if (!send(owed.front().second)) {
                return run;
            }
            owed.pop_front();
        }
        if (done()) {
            run.done = true;
            return run;
        }
        // The short poll keeps delayed replies and done() from waiting long on a quiet line.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            run.unfinished.push_back(buffer[i]);
            // Without an FF the 32nd byte ends the frame, so noise cannot grow it for ever.
            if (buffer[i] != 0xFF && run.unfinished.size() < 32) {
                continue;
            }
            run.heard.push_back({run.unfinished, Clock::now()});
            const CameraAnswer answer = rule(run.unfinished, ++run.frames);
            run.unfinished.clear();
            if (answer.delayMs > 0) {
                owed.emplace_back(Clock::now() + std::chrono::milliseconds(answer.delayMs), answer.reply);
            } else if (!answer.reply.empty() && !send(answer.reply)) {
                return run;
            }
            if (answer.then) {
                answer.then();
            }
            // Replies still in owed are dropped here, and done stays false.
            if (answer.hangUp) {
                return run;
            }
        }
    }
    return run;
}

} // namespace testsupport
