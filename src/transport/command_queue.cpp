#include "transport/command_queue.h"

#include <algorithm>
#include <cassert>

namespace kovax {

void clearSlots(CommandSlots &slots) noexcept {
    slots.lengths.fill(0);
}

void queueCommand(CommandSlots &slots, std::uint8_t slot, const std::uint8_t *bytes,
                  std::uint16_t count) noexcept {
    assert(count <= slotCapacity);
    if (slot >= slotCount || count > slotCapacity) {
        return;
    }
    std::copy_n(bytes, count, slots.frames[slot].begin());
    slots.lengths[slot] = count;
}

void sendNextCommand(CommandSlots &slots, WriteCallback writeCallback,
                     std::uintptr_t hostValue) noexcept {
    const auto *pending = std::find_if(slots.lengths.begin(), slots.lengths.end(),
                                       [](std::uint16_t length) { return length != 0; });
    if (pending == slots.lengths.end()) {
        return;
    }
    const auto slot = static_cast<std::size_t>(pending - slots.lengths.begin());
    const std::uint16_t count = slots.lengths[slot];

    std::array<std::uint8_t, slotCapacity> outgoing;
    std::copy_n(slots.frames[slot].begin(), count, outgoing.begin());
    slots.lengths[slot] = 0;

    writeCallback(hostValue, outgoing.data(), count);
}

} // namespace kovax
