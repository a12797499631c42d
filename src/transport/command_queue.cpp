#include "transport/command_queue.h"

namespace kovax {

void clearSlots(CommandSlots &slots) noexcept {
    slots.lengths.fill(0);
}

void sendSlot(CommandSlots &slots, std::size_t slot, WriteCallback writeCallback,
              std::uintptr_t hostValue) noexcept {
    const std::uint16_t count = slots.lengths[slot];

    // Every frame of this driver fits in the first 16 bytes of its slot; a
    // fixed-size copy of those is cheaper than one of the exact count.
    constexpr std::size_t shortCopy = 16;
    std::array<std::uint8_t, slotCapacity> outgoing;
    if (count <= shortCopy) {
        std::memcpy(outgoing.data(), slots.frames[slot].data(), shortCopy);
    } else {
        std::memcpy(outgoing.data(), slots.frames[slot].data(), count);
    }
    slots.lengths[slot] = 0;

    writeCallback(hostValue, outgoing.data(), count);
}

} // namespace kovax
