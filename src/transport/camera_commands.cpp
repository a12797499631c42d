/*
 * Sets the focus flag at queueing, before any send, and replaces a pending focus-mode frame.
 */
#include "transport/camera_commands.h"

namespace kovax {

void setFocusMode(DriverInstance &instance, bool autoFocus) noexcept {
    instance.autoFocusOn = autoFocus ? 1 : 0;
    queueFrame(instance, slotFocusMode, focusModeFrame(headerByte(instance.cameraAddress), autoFocus));
}

} // namespace kovax
