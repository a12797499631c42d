// Operations that build one frame for an instance and queue it in its slot.
#ifndef KOVAX_TRANSPORT_CAMERA_COMMANDS_H
#define KOVAX_TRANSPORT_CAMERA_COMMANDS_H

#include <cstddef>
#include <cstdint>

#include "driver/driver_instance.h"
#include "transport/visca_frames.h"

namespace kovax {

// Queues a frame, addressed by the caller, into the given slot. Inline, and
// of a length known at compile time, so that the frame's bytes are stored
// straight into the slot, with no copy through a temporary.
template <std::size_t N>
inline void queueFrame(DriverInstance &instance, Slot slot, const Frame<N> &frame) noexcept {
    static_assert(N <= slotCapacity);
    queueCommand(instance.commandSlots, slot, frame.data(), static_cast<std::uint16_t>(N));
}

// Records the focus mode in autoFocusOn and queues the focus-mode frame.
// Leaves the manual-focus countdown alone. Inline, so that a movement that
// may switch the focus mode calls nothing and saves no registers.
inline void setFocusMode(DriverInstance &instance, bool autoFocus) noexcept {
    instance.autoFocusOn = autoFocus ? 1 : 0;
    queueFrame(instance, slotFocusMode, focusModeFrame(headerByte(instance.cameraAddress), autoFocus));
}

// Preset numbers are 1 to 6; the caller checks the range.
inline void recallPreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetRecall, presetRecallFrame(headerByte(instance.cameraAddress), number));
}

inline void storePreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetStore, presetStoreFrame(headerByte(instance.cameraAddress), number));
}

} // namespace kovax

#endif
