// A daisy chain of 1..7 simulated cameras on one line, as a controller
// sees it: messages go in, replies come out, each at its moment.
//
// Before any Address Set the cameras answer as addresses 1..N (or from the
// first address the options give). Address Set
// (88 30 0x FF) gives the first camera address x and each next one the next
// address; the answer 88 30 0w FF names the next free address w. IF_Clear
// (88 01 00 01 FF) empties every camera's sockets and comes back as sent.
// With the flood fault the first camera also sends unasked ACKs (flood.h).
// A message for an address that no camera has is not answered.
#ifndef CAMSIM_CHAIN_H
#define CAMSIM_CHAIN_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "camsim/camera_model.h"
#include "camsim/flood.h"
#include "camsim/reply_queue.h"
#include "visca/catalogue.h"

namespace camsim {

inline constexpr std::uint8_t longestChain = 7;

struct ChainOptions {
    std::uint8_t cameras = 1;        // 1..7, others are brought into range
    std::uint32_t replyDelayMs = 0;  // added to every reply
    Fault fault = Fault::none;
    std::uint8_t firstAddress = 1;   // before Address Set the chain answers from here on
    bool instant = false;            // travel jobs arrive at once (CameraModel::setInstant)
};

class Chain {
public:
    explicit Chain(const ChainOptions &options = {});

    // One complete message from the controller at nowMs (a byte stream is
    // cut into messages by visca::FrameSplitter). Returns how it was decoded.
    visca::Decoded receive(std::uint64_t nowMs, std::span<const std::uint8_t> message,
                           std::uint64_t tag = 0);
    // Moves every camera on to nowMs.
    void advanceTo(std::uint64_t nowMs);
    // The next moment something happens: a reply falls due or a travel job
    // arrives. Nothing when all is still.
    std::optional<std::uint64_t> nextEventMs() const noexcept;
    // The next reply due at or before nowMs, after moving on to nowMs.
    std::optional<TimedReply> takeDue(std::uint64_t nowMs);

    const std::vector<CameraModel> &cameras() const noexcept { return cameras_; }
    // The camera with the address (1..7), nullptr when none has it.
    const CameraModel *cameraAt(std::uint8_t address) const noexcept;
    std::uint64_t unanswered() const noexcept { return unanswered_; } // messages no camera took
    std::uint64_t repliesDropped() const noexcept { return replies_.dropped(); }
    std::uint64_t unaskedSent() const noexcept { return flood_.sent(); } // the flood fault's replies

private:
    CameraModel *cameraFor(std::uint8_t address) noexcept; // cameraAt, to be told a message
    void broadcast(const visca::Decoded &decoded, std::uint64_t tag);

    std::vector<CameraModel> cameras_;
    ReplyQueue replies_;
    Flood flood_;
    std::uint64_t nowMs_ = 0;
    std::uint64_t unanswered_ = 0;
};

} // namespace camsim

#endif
