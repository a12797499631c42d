/*
 * Checks one controller message and cuts a byte stream into messages. FrameSplitter collects bytes
 * in partial_ across calls to push and hands out a Cut when a message ends, then starts afresh.
 * checkFrame judges a finished frame and returns the first fault it meets, which describeFault
 * puts into words.
 */
#include "visca/frame.h"

namespace visca {

FrameFault checkFrame(std::span<const std::uint8_t> frame) noexcept {
    if (frame.empty() || headerAddress(frame[0]) == 0) {
        return FrameFault::badHeader;
    }
    // Tested before the terminator, because an overlong message kept by the splitter holds its
    // first 17 bytes and may have lost its FF.
    if (frame.size() > longestFrame) {
        return FrameFault::tooLong;
    }
    if (frame.back() != terminator) {
        return FrameFault::noTerminator;
    }
    // 81 FF stops here; past this test frame[1] is a byte before the terminator.
    if (frame.size() < shortestFrame) {
        return FrameFault::tooShort;
    }
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        if (frame[i] == terminator) {
            return FrameFault::terminatorInside;
        }
    }
    // Any second byte 20..2F counts as a cancel.
    const bool cancel = (frame[1] >> 4) == 0x2;
    if (frame[0] != broadcastHeader && frame[1] != commandCategory && frame[1] != inquiryCategory &&
        !cancel) {
        return FrameFault::notACommand;
    }
    return FrameFault::none;
}

std::string describeFault(FrameFault fault) {
    switch (fault) {
    case FrameFault::none: return "accepted";
    case FrameFault::tooShort: return "too short (fewer than 3 bytes)";
    case FrameFault::tooLong: return "too long (more than 16 bytes)";
    case FrameFault::noTerminator: return "no terminator FF at the end";
    case FrameFault::terminatorInside: return "terminator FF before the end";
    case FrameFault::badHeader: return "header is neither a camera address 81..87 nor broadcast 88";
    case FrameFault::notACommand:
        return "neither a command nor an inquiry (second byte is not 01 or 09)";
    case FrameFault::unknownCommand: return "unknown command";
    case FrameFault::wrongLength: return "wrong length for the command";
    case FrameFault::badParameter: return "parameter byte out of range";
    }
    return "unknown fault";
}

std::optional<FrameSplitter::Cut> FrameSplitter::push(std::uint8_t byte) noexcept {
    const std::size_t room = overlong_ == Overlong::keepLong ? partial_.bytes.size() : longestFrame;
    // Counts dropped bytes too: a 20-byte message under keepLong has length 17 and total 20.
    ++partial_.total;
    if (partial_.length < room) {
        partial_.bytes[partial_.length++] = byte;
    }
    if (byte == terminator || (overlong_ == Overlong::cutLong && partial_.length == longestFrame)) {
        Cut done = partial_;
        partial_ = {};
        return done;
    }
    return std::nullopt;
}

} // namespace visca
