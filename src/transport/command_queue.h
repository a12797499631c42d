// The per-instance command queue: one slot per kind of command, the slot
// number being its priority. A newer frame of a kind replaces the pending one.
#ifndef KOVAX_TRANSPORT_COMMAND_QUEUE_H
#define KOVAX_TRANSPORT_COMMAND_QUEUE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "kovax.h"

namespace kovax {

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
void queueCommand(CommandSlots &slots, std::uint8_t slot, const std::uint8_t *bytes,
                  std::uint16_t count) noexcept;

// Hands the pending frame of the lowest-numbered non-empty slot to the
// callback, if there is one. The slot is emptied and its bytes copied out
// before the call, so a frame queued from inside the callback is kept for a
// later tick and cannot change the bytes being sent.
void sendNextCommand(CommandSlots &slots, WriteCallback writeCallback,
                     std::uintptr_t hostValue) noexcept;

} // namespace kovax

#endif
