// A serial line's pace for the pseudo-terminal: at N baud, 10 bits a byte
// (8N1), a byte takes 10/N seconds in each direction. The pty itself has no
// speed; this models one, on the caller's clock in nanoseconds:
//
//   - a byte read counts as arrived when the line could have carried it:
//     no sooner than its own time on the line after it was written, and
//     after the byte before it; a message is received when its last byte
//     has arrived;
//   - bytes written to the controller leave one at a time, each when the
//     line has carried it, after the bytes before it;
//   - bytes that come while the line still carries an earlier message are
//     counted: the controller writes faster than the line carries.
//
// With 0 baud there is no pace: bytes arrive when read and leave at once.
#ifndef CAMSIM_APP_PACED_LINE_H
#define CAMSIM_APP_PACED_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace camsim::app {

class PacedLine {
public:
    explicit PacedLine(std::uint32_t baud) noexcept;

    std::uint32_t baud() const noexcept { return baud_; }
    std::uint64_t byteNs() const noexcept { return byteNs_; }

    // A byte read at nowNs: the moment it arrived on the line.
    std::uint64_t arrived(std::uint64_t nowNs) noexcept;
    // The byte just read ended a message.
    void messageEnded() noexcept { messageEndNs_ = inFreeNs_; }
    // Bytes read while the line still carried an earlier message.
    std::uint64_t fasterThanLine() const noexcept { return fasterThanLine_; }

    // Bytes handed to the line at nowNs; false, and nothing queued, when
    // more than a second of the line's bytes would wait.
    bool queue(std::uint64_t nowNs, std::span<const std::uint8_t> bytes);
    // The bytes carried by nowNs, in order, taken off the line's queue.
    void takeCarried(std::uint64_t nowNs, std::vector<std::uint8_t> &out);
    // When the next byte waiting has been carried.
    std::optional<std::uint64_t> nextCarriedNs() const noexcept;
    std::size_t waiting() const noexcept { return out_.size(); }

private:
    struct Outgoing {
        std::uint8_t byte;
        std::uint64_t carriedNs;
    };
    std::uint32_t baud_;
    std::uint64_t byteNs_;
    std::size_t capacity_;
    std::uint64_t inFreeNs_ = 0;     // when the last byte read has arrived
    std::uint64_t messageEndNs_ = 0; // when the last message read has arrived
    std::uint64_t outFreeNs_ = 0;    // when the last byte queued has been carried
    std::uint64_t fasterThanLine_ = 0;
    std::deque<Outgoing> out_;
};

} // namespace camsim::app

#endif
