// Operations that build one frame for an instance and queue it in its slot.
#ifndef KOVAX_TRANSPORT_CAMERA_COMMANDS_H
#define KOVAX_TRANSPORT_CAMERA_COMMANDS_H

#include <cstdint>

#include "driver/driver_instance.h"
#include "transport/visca_frames.h"

namespace kovax {

// Queues a frame, addressed by the caller, into the given slot. Inline, so
// that the frame's length is a constant where the frame is built.
inline void queueFrame(DriverInstance &instance, Slot slot, const Frame &frame) noexcept {
    queueCommand(instance.commandSlots, slot, frame.bytes.data(), frame.length);
}

// Records the focus mode in autoFocusOn and queues the focus-mode frame.
// Leaves the manual-focus countdown alone.
void setFocusMode(DriverInstance &instance, bool autoFocus) noexcept;

// Preset numbers are 1 to 6; the caller checks the range.
inline void recallPreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetRecall, presetRecallFrame(headerByte(instance.cameraAddress), number));
}

inline void storePreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetStore, presetStoreFrame(headerByte(instance.cameraAddress), number));
}

} // namespace kovax

#endif
