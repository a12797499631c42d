// What a camera shows of itself beyond its registers: the drives in force,
// the presets, the counters, and how each reads as text.
#ifndef CAMSIM_CAMERA_STATUS_H
#define CAMSIM_CAMERA_STATUS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "camsim/motion.h"

namespace camsim {

inline constexpr std::uint8_t highestPresetNumber = 0x0F; // memory 0..F

// The values of the pan/tilt drive's p and q fields.
enum class PanDirection : std::uint8_t { left = 1, right = 2, stop = 3 };
enum class TiltDirection : std::uint8_t { up = 1, down = 2, stop = 3 };

// Zoom and focus drives: stopped, or moving one way at a speed 0..7.
// A standard-speed drive (02/03) is reported with standardSpeed set.
enum class LensDirection : std::uint8_t { stop, tele, wide, near, far };
struct LensDrive {
    LensDirection direction = LensDirection::stop;
    std::uint8_t speed = 0;      // low nibble of the drive byte
    bool standardSpeed = false;  // 02/03 form without a speed
};

// The focus mode register's two values, 02 and 03.
enum class FocusMode : std::uint8_t { automatic, manual };
constexpr FocusMode focusModeOf(std::uint32_t registerValue) noexcept {
    return registerValue == 0x03 ? FocusMode::manual : FocusMode::automatic;
}

struct CameraStatus {
    PanDirection pan = PanDirection::stop;
    TiltDirection tilt = TiltDirection::stop;
    std::uint8_t panSpeed = 0;      // last VV byte, 0 before any drive
    std::uint8_t tiltSpeed = 0;     // last WW byte
    LensDrive zoom;                 // current zoom drive
    LensDrive focus;                // current focus drive
    std::array<std::optional<Position>, highestPresetNumber + 1> presets{};
    std::optional<std::uint8_t> lastRecalled;
    std::uint32_t recalls = 0;      // preset recalls accepted
    std::uint32_t accepted = 0;     // commands carried out
    std::uint32_t rejected = 0;     // messages answered with an error
    std::uint32_t inquiries = 0;    // inquiries answered
};

std::string describePan(PanDirection direction);
std::string describeTilt(TiltDirection direction);
// "tele speed 3", "far at standard speed", "stop".
std::string describeLens(const LensDrive &drive);
std::string describeFocusMode(FocusMode mode);

} // namespace camsim

#endif
