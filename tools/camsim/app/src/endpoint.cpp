/*
 * Gathers one sender's replies, in their given order, into a byte buffer, skipping those tagged
 * for others.
 */
#include "camsim_app/endpoint.h"

namespace camsim::app {

void appendReplies(std::span<const TimedReply> replies, std::uint64_t tag, std::vector<std::uint8_t> &out) {
    for (const TimedReply &r : replies) {
        if (r.tag == tag) {
            const auto v = r.message.view();
            out.insert(out.end(), v.begin(), v.end());
        }
    }
}

} // namespace camsim::app
