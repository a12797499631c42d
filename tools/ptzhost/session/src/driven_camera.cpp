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

std::vector<std::uint8_t> DrivenCamera::stopFrame(RawDrive drive) const {
    const auto header = static_cast<std::uint8_t>(0x80u + address_);
    switch (drive) {
    case rawZoom: return {header, 0x01, 0x04, 0x07, 0x00, 0xFF};
    case rawFocus: return {header, 0x01, 0x04, 0x08, 0x00, 0xFF};
    case rawPanTilt:
    case rawDriveCount: break;
    }
    return {header, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF};
}

std::vector<std::string> DrivenCamera::named(const std::array<bool, rawDriveCount> &drives) {
    static constexpr const char *names[rawDriveCount] = {"pan/tilt", "zoom", "focus"};
    std::vector<std::string> out;
    for (std::size_t k = 0; k < rawDriveCount; ++k) {
        if (drives[k]) {
            out.emplace_back(names[k]);
        }
    }
    return out;
}

} // namespace ptzhost
