/*
 * Turns pan, tilt, lens and focus mode values into short lowercase words for display. The
 * functions share no state. The switches give "?" for a value outside the listed enumerators,
 * while describeFocusMode calls anything but automatic "manual".
 */
#include "camsim/camera_status.h"

namespace camsim {

std::string describePan(PanDirection direction) {
    switch (direction) {
    case PanDirection::left: return "left";
    case PanDirection::right: return "right";
    case PanDirection::stop: return "stop";
    }
    return "?";
}

std::string describeTilt(TiltDirection direction) {
    switch (direction) {
    case TiltDirection::up: return "up";
    case TiltDirection::down: return "down";
    case TiltDirection::stop: return "stop";
    }
    return "?";
}

std::string describeLens(const LensDrive &drive) {
    // Built before the switch and simply dropped for stop; a variable drive toward tele at speed 5
    // gives "tele speed 5".
    const std::string speed =
        drive.standardSpeed ? " at standard speed" : " speed " + std::to_string(drive.speed);
    switch (drive.direction) {
    case LensDirection::stop: return "stop";
    case LensDirection::tele: return "tele" + speed;
    case LensDirection::wide: return "wide" + speed;
    case LensDirection::near: return "near" + speed;
    case LensDirection::far: return "far" + speed;
    }
    return "?";
}

std::string describeFocusMode(FocusMode mode) {
    return mode == FocusMode::automatic ? "auto" : "manual";
}

} // namespace camsim
