// What the simulated camera's picture covers, in degrees. Shared by
// camsim's page and by every tool that draws a camera the way it does.
#ifndef CAMSIM_OPTICS_H
#define CAMSIM_OPTICS_H

#include <cstdint>
#include <string>

namespace camsim {

// The angles the picture covers, in degrees, at a zoom position: camsim's
// own optics, 48 degrees wide at 0x0000 down to 25 times narrower at
// 0x4000, the magnification growing geometrically with the position; 4:3.
struct FieldOfView {
    double horizontal = 0;
    double vertical = 0;
};
FieldOfView fieldOfView(std::uint16_t zoomPosition) noexcept;

// {"horizontal":48.00,"vertical":36.93}: as GET /state writes it.
std::string fieldOfViewJson(const FieldOfView &view);

} // namespace camsim

#endif
