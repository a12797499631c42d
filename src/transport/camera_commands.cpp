#include "transport/camera_commands.h"

namespace kovax {

void setFocusMode(DriverInstance &instance, bool autoFocus) noexcept {
    instance.autoFocusOn = autoFocus ? 1 : 0;
    queueFrame(instance, slotFocusMode, focusModeFrame(headerByte(instance.cameraAddress), autoFocus));
}

void recallPreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetRecall, presetRecallFrame(headerByte(instance.cameraAddress), number));
}

void storePreset(DriverInstance &instance, std::uint8_t number) noexcept {
    queueFrame(instance, slotPresetStore, presetStoreFrame(headerByte(instance.cameraAddress), number));
}

} // namespace kovax
