/*
 * Runs the simulated camera inside send() and queues its answers in replies_, which receive()
 * hands over in the order they were produced.
 */
#include "link/simulated_link.h"

#include <chrono>
#include <thread>

namespace ptzhost {

bool SimulatedLink::send(std::span<const std::uint8_t> message, std::string &) {
    const camsim::Replies replies = camera_.receive(message);
    for (std::uint8_t i = 0; i < replies.count; ++i) {
        const auto reply = replies.messages[i].view();
        replies_.insert(replies_.end(), reply.begin(), reply.end());
    }
    return true;
}

// Appends to received and empties the queue, so a reply is delivered once. A quiet wait is not an
// error and also returns true.
bool SimulatedLink::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                            std::string &) {
    if (replies_.empty()) {
        if (!virtual_ && timeoutMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
        return true;
    }
    received.insert(received.end(), replies_.begin(), replies_.end());
    replies_.clear();
    return true;
}

} // namespace ptzhost
