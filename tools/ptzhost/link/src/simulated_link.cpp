/*
 * Carries messages to a simulated camera chain instead of a real line and hands back the replies
 * that have fallen due. The chain is built on first use and is driven by the link's own clock, so
 * replies depend on that clock moving. Both sending and receiving report success in every case; a
 * caller learns whether anything came by looking at the buffer.
 */
#include "link/simulated_link.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ptzhost {

std::uint64_t SimulatedLink::now() const {
    const std::int64_t ms = nowMs_();
    // A negative clock reading becomes 0, since the cast alone would wrap it to a huge time.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

camsim::Chain &SimulatedLink::chain(std::uint8_t firstAddress) {
    if (!chain_) {
        camsim::ChainOptions options;
        options.cameras = cameras_;
        // A lone camera takes the address from the call that builds the chain: a first frame
        // starting with 0x83 gives address 3. Later calls change nothing, so asking for cameras()
        // before the first send fixes it at 1.
        options.firstAddress = cameras_ == 1 ? firstAddress : 1;
        chain_.emplace(options);
    }
    return *chain_;
}

const camsim::CameraModel &SimulatedLink::camera() {
    return cameras().front();
}

const std::vector<camsim::CameraModel> &SimulatedLink::cameras() {
    camsim::Chain &c = chain(1);
    c.advanceTo(now());
    return c.cameras();
}

bool SimulatedLink::send(std::span<const std::uint8_t> message, std::string &) {
    const bool cameraHeader = !message.empty() && message[0] >= 0x81 && message[0] <= 0x87;
    chain(cameraHeader ? static_cast<std::uint8_t>(message[0] & 0x07) : 1).receive(now(), message);
    return true;
}

void SimulatedLink::takeDue(std::vector<std::uint8_t> &received) {
    if (!chain_) {
        return; // nothing sent yet; the camera learns its address from the first frame
    }
    camsim::Chain &c = *chain_;
    while (const auto reply = c.takeDue(now())) {
        const auto bytes = reply->message.view();
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
}

bool SimulatedLink::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                            std::string &) {
    const std::size_t before = received.size();
    takeDue(received);
    if (received.size() > before || timeoutMs <= 0) {
        return true;
    }
    if (virtual_) {
        // Nothing can come before the clock moves; a short pause keeps a
        // caller that waits in a loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    const std::uint64_t start = now();
    const auto next = chain_ ? chain_->nextEventMs() : std::nullopt;
    // From 1000 with a timeout of 50, an event at 1020 means a sleep of 20 ms. An overdue event is
    // raised to start, because wake - start is unsigned and would wrap below zero.
    const std::uint64_t wake = std::min(start + static_cast<std::uint64_t>(timeoutMs),
                                        next ? std::max(*next, start) : UINT64_MAX);
    std::this_thread::sleep_for(std::chrono::milliseconds(wake - start));
    takeDue(received);
    return true;
}

} // namespace ptzhost
