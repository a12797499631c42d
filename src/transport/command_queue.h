// The per-instance command queue: one slot per kind of command, the slot
// number being its priority. A newer frame of a kind replaces the pending one.
#ifndef KOVAX_TRANSPORT_COMMAND_QUEUE_H
#define KOVAX_TRANSPORT_COMMAND_QUEUE_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kovax.h"

namespace kovax {

// The layout below (22 slots of 50 bytes for frames of at most 9, then the 22
// lengths) and the slot numbers 0/11/12/13/15/17/19 are the host-facing
// design of the record, not an accident of this code: do not compact them.
inline constexpr std::size_t slotCount = 22;    // slots 0 to 21
inline constexpr std::size_t slotCapacity = 50; // bytes per slot buffer

// Slot of each kind of frame. Lower numbers leave first.
enum Slot : std::uint8_t {
    slotFocusMode = 0, // ahead of every other kind
    slotPanTilt = 11,
    slotZoom = 12,
    slotFocusDrive = 13,
    slotIris = 15,
    slotPresetStore = 17,
    slotPresetRecall = 19,
};

struct CommandSlots {
    std::array<std::array<std::uint8_t, slotCapacity>, slotCount> frames; // pending bytes per slot
    std::array<std::uint16_t, slotCount> lengths; // pending byte count per slot; 0 = empty
};

// Empties every slot.
void clearSlots(CommandSlots &slots) noexcept;

// Puts count bytes into the slot, replacing whatever was pending there.
// A slot of slotCount or more, or a count above slotCapacity, changes nothing.
// Inline, so that a frame of known length is copied with fixed-size moves.
inline void queueCommand(CommandSlots &slots, std::uint8_t slot, const std::uint8_t *bytes,
                         std::uint16_t count) noexcept {
    if (slot >= slotCount || count > slotCapacity) {
        return;
    }
    std::memcpy(slots.frames[slot].data(), bytes, count);
    slots.lengths[slot] = count;
}

// The lowest-numbered non-empty slot, or slotCount when every slot is empty.
// The 22 lengths are 44 bytes, read as five 8-byte words of four lengths and
// one 4-byte word of two: an idle tick tests one OR of six words.
inline std::size_t firstPendingSlot(const CommandSlots &slots) noexcept {
    static_assert(sizeof slots.lengths == 5 * sizeof(std::uint64_t) + sizeof(std::uint32_t));
    const std::uint16_t *lengths = slots.lengths.data();
    const auto word = [lengths](std::size_t index) {
        std::uint64_t w;
        std::memcpy(&w, lengths + 4 * index, sizeof w);
        return w;
    };
    const std::uint64_t w0 = word(0), w1 = word(1), w2 = word(2), w3 = word(3), w4 = word(4);
    std::uint32_t tail;
    std::memcpy(&tail, lengths + 20, sizeof tail);
    if ((w0 | w1 | w2 | w3 | w4 | tail) == 0) {
        return slotCount;
    }
    // Index of the first non-zero length within a non-zero word, in memory order.
    const auto firstIn = [](auto w) {
        if constexpr (std::endian::native == std::endian::little) {
            return static_cast<std::size_t>(std::countr_zero(w)) / 16;
        } else {
            return static_cast<std::size_t>(std::countl_zero(w)) / 16;
        }
    };
    if (w0 != 0) {
        return firstIn(w0);
    }
    if (w1 != 0) {
        return 4 + firstIn(w1);
    }
    if (w2 != 0) {
        return 8 + firstIn(w2);
    }
    if (w3 != 0) {
        return 12 + firstIn(w3);
    }
    if (w4 != 0) {
        return 16 + firstIn(w4);
    }
    return 20 + firstIn(tail);
}

// Hands the frame pending in the given non-empty slot to the callback. The
// slot is emptied and its bytes copied out before the call, so a frame queued
// from inside the callback is kept for a later tick and cannot change the
// bytes being sent.
void sendSlot(CommandSlots &slots, std::size_t slot, WriteCallback writeCallback,
              std::uintptr_t hostValue) noexcept;

// Hands the pending frame of the lowest-numbered non-empty slot to the
// callback, if there is one, as sendSlot does.
inline void sendNextCommand(CommandSlots &slots, WriteCallback writeCallback,
                            std::uintptr_t hostValue) noexcept {
    const std::size_t slot = firstPendingSlot(slots);
    if (slot != slotCount) {
        sendSlot(slots, slot, writeCallback, hostValue);
    }
}

} // namespace kovax

#endif
