/*
 * Computes the picture's angles from a zoom position and writes them as JSON, keeping no state.
 */
#include "camsim/optics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace camsim {
namespace {

constexpr double wideDegrees = 48.0;
constexpr double opticalZoom = 25.0;
constexpr double aspect = 3.0 / 4.0; // height over width

} // namespace

FieldOfView fieldOfView(std::uint16_t zoomPosition) noexcept {
    // Positions above 0x4000 count as 0x4000. Halfway, 0x2000 gives share 0.5 and magnification 5.
    const double share = std::min<double>(zoomPosition, 0x4000) / 0x4000;
    const double magnification = std::pow(opticalZoom, share);
    // Magnification divides the tangent of the half angle, not the angle: at 25 times, 48 degrees
    // narrows to about 2.04, not 1.92.
    const double half = std::atan(std::tan(wideDegrees / 2 * std::numbers::pi / 180) / magnification);
    const double vertical = std::atan(std::tan(half) * aspect);
    return {2 * half * 180 / std::numbers::pi, 2 * vertical * 180 / std::numbers::pi};
}

std::string fieldOfViewJson(const FieldOfView &view) {
    char text[96];
    std::snprintf(text, sizeof text, "{\"horizontal\":%.2f,\"vertical\":%.2f}", view.horizontal, view.vertical);
    return text;
}

} // namespace camsim
