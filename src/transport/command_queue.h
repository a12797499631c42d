// The per-instance command queue: one slot per kind of command, the slot
// number being its priority. A newer frame of a kind replaces the pending one.
#ifndef KOVAX_TRANSPORT_COMMAND_QUEUE_H
#define KOVAX_TRANSPORT_COMMAND_QUEUE_H

#include <array>
#include <cassert>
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

// Hands the frame pending in the given non-empty slot to the callback. The
// slot is emptied and its bytes copied out before the call, so a frame queued
// from inside the callback is kept for a later tick and cannot change the
// bytes being sent. The slot comes from firstPendingSlot, and queueCommand
// stores no count beyond the slot's buffer: both are only checked in debug
// builds.
// Inline, so that the tick needs no call of its own around the host's.
inline void sendSlot(CommandSlots &slots, std::size_t slot, WriteCallback writeCallback,
                     std::uintptr_t hostValue) noexcept {
    assert(slot < slotCount);
    const std::uint16_t count = slots.lengths[slot];
    assert(count != 0 && count <= slotCapacity);

    // Copies of fixed size are a few moves, where one of the exact count is a
    // call to memcpy: the first 16 bytes, which hold every frame of this
    // driver, or else the whole slot.
    constexpr std::size_t shortCopy = 16;
    std::array<std::uint8_t, slotCapacity> outgoing;
    if (count <= shortCopy) {
        std::memcpy(outgoing.data(), slots.frames[slot].data(), shortCopy);
    } else {
        outgoing = slots.frames[slot];
    }
    slots.lengths[slot] = 0;

    writeCallback(hostValue, outgoing.data(), count);
}

} // namespace kovax

#endif
