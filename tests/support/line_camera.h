// A camera's answers by rule, and the camera on a serial line (a
// pseudo-terminal's master) that plays by them. Plain POSIX, so that a
// program built apart from the tests (the Wine COM port camera) can use it.
#ifndef TESTS_SUPPORT_LINE_CAMERA_H
#define TESTS_SUPPORT_LINE_CAMERA_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

using CameraBytes = std::vector<std::uint8_t>;

// What the camera does with one frame: the bytes it sends back (none: it
// stays silent), then whether it closes the connection; on a line, the
// reply may leave delayMs after the frame, and then runs once it has left
// or, delayed, has been queued.
struct CameraAnswer {
    CameraBytes reply;
    bool hangUp = false;
    int delayMs = 0;
    std::function<void()> then{};
};

// frame: one message up to its FF; index counts the connection's frames
// from 1.
using CameraRule = std::function<CameraAnswer(const CameraBytes &frame, std::size_t index)>;

// ACK and completion on socket 1 for every frame (90 41 FF 90 51 FF).
CameraAnswer completeOnSocket1();

// The replies of the camera a frame's header names (81 .. 87: 90 .. F0) on
// a socket: its ACK and completion; its ACK alone, a move still under way;
// an error with its code (41 not executable).
CameraBytes ackAndCompletion(const CameraBytes &frame, std::uint8_t socket = 1);
CameraBytes ackOnly(const CameraBytes &frame, std::uint8_t socket = 1);
CameraBytes errorReply(const CameraBytes &frame, std::uint8_t socket, std::uint8_t code);

// A camera on a serial line: answers the frames that come on fd (a
// pseudo-terminal's master) by the rule until done() is true (the replies
// due by then still leave) or timeoutMs have passed; a hang-up ends it. 32
// bytes without FF count as a frame.
struct HeardFrame {
    CameraBytes bytes;
    std::chrono::steady_clock::time_point at; // when its last byte was read
};
struct LineRun {
    std::size_t frames = 0;
    std::vector<HeardFrame> heard; // every frame, in the order they came
    CameraBytes unfinished; // the bytes of a frame still without its FF
    bool done = false;      // done() turned true in time
};
LineRun answerOnLine(int fd, const CameraRule &rule, const std::function<bool()> &done, int timeoutMs = 30000);

} // namespace testsupport

#endif
