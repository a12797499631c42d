// A controller's reading of the inquiry answers (ptzhost's probe), by the
// catalogue's answer patterns.
#ifndef CAMSIM_INQUIRY_H
#define CAMSIM_INQUIRY_H

#include <cstdint>
#include <optional>
#include <span>

#include "camsim/camera_status.h"

namespace camsim {

// Version inquiry: vendor, model, ROM words and the number of command
// sockets.
struct VersionInfo {
    std::uint16_t vendor = 0;
    std::uint16_t model = 0;
    std::uint16_t rom = 0;
    std::uint8_t sockets = 0;
};

// Pan/tilt position inquiry: pan and tilt as signed 16-bit values in
// hundredths of a degree (positive right, up).
struct PanTiltPosition {
    std::int16_t pan = 0;
    std::int16_t tilt = 0;
};

// Each reader takes a whole reply message and returns nothing unless it is
// an inquiry answer of exactly that shape.
std::optional<VersionInfo> readVersion(std::span<const std::uint8_t> reply) noexcept;
std::optional<PanTiltPosition> readPanTilt(std::span<const std::uint8_t> reply) noexcept;
// Zoom or focus position: y0 50 0p 0q 0r 0s FF.
std::optional<std::uint16_t> readLensPosition(std::span<const std::uint8_t> reply) noexcept;
std::optional<FocusMode> readFocusMode(std::span<const std::uint8_t> reply) noexcept;

} // namespace camsim

#endif
