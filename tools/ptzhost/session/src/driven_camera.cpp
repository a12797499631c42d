// The driver's way onto the line: each instance writes through its camera.
#include "session/driven_camera.h"

#include "session/host_session.h"

namespace ptzhost {

int KOVAX_CALL DrivenCamera::onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count) {
    auto *camera = reinterpret_cast<DrivenCamera *>(hostValue);
    try {
        camera->line_.transmit(*camera, bytes, count);
    } catch (...) {
        // Nothing may unwind into the driver; the frame is simply not reported.
    }
    return 0;
}

} // namespace ptzhost
