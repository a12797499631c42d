// The data of the inquiry answers, written by the camera model and read by
// a controller (ptzhost's probe). Values of 16 bits travel as four nibbles,
// 0p 0q 0r 0s, most significant first.
#ifndef CAMSIM_INQUIRY_H
#define CAMSIM_INQUIRY_H

#include <cstdint>
#include <optional>
#include <span>

#include "camsim/command_decoder.h"
#include "visca/message.h"

namespace camsim {

// Version inquiry: y0 50 GG GG HH HH JJ JJ KK FF, vendor, model, ROM words
// and the number of command sockets.
struct VersionInfo {
    std::uint16_t vendor = 0;
    std::uint16_t model = 0;
    std::uint16_t rom = 0;
    std::uint8_t sockets = 0;
};

// What the simulated camera reports about itself.
inline constexpr VersionInfo simulatedVersion{0x4B58, 0x0780, 0x0110, 2};

// Pan/tilt position inquiry: y0 50 0w 0w 0w 0w 0z 0z 0z 0z FF, pan and tilt
// as signed 16-bit values in hundredths of a degree (positive right, up).
struct PanTiltPosition {
    std::int16_t pan = 0;
    std::int16_t tilt = 0;
};

Message versionAnswer(std::uint8_t address, const VersionInfo &version) noexcept;
Message panTiltAnswer(std::uint8_t address, PanTiltPosition position) noexcept;
// Zoom or focus position: y0 50 0p 0q 0r 0s FF.
Message lensPositionAnswer(std::uint8_t address, std::uint16_t position) noexcept;
// Focus mode: y0 50 02 FF auto, y0 50 03 FF manual.
Message focusModeAnswer(std::uint8_t address, FocusMode mode) noexcept;

// Each reader takes a whole reply message and returns nothing unless it is
// an inquiry answer of exactly that shape.
std::optional<VersionInfo> readVersion(std::span<const std::uint8_t> reply) noexcept;
std::optional<PanTiltPosition> readPanTilt(std::span<const std::uint8_t> reply) noexcept;
std::optional<std::uint16_t> readLensPosition(std::span<const std::uint8_t> reply) noexcept;
std::optional<FocusMode> readFocusMode(std::span<const std::uint8_t> reply) noexcept;

} // namespace camsim

#endif
