// Focus-mode automation: movement switches the camera to auto focus, and 50
// ticks after the last movement, focus drive or iris drive the driver
// switches it back to manual focus.
#ifndef KOVAX_MOTION_FOCUS_AUTOMATION_H
#define KOVAX_MOTION_FOCUS_AUTOMATION_H

#include <cstdint>

#include "driver/driver_instance.h"

namespace kovax {

inline constexpr std::int32_t manualFocusDelayMs = 10000; // armed value
inline constexpr std::int32_t tickMs = 200;               // one timer tick

// Queues the auto-focus frame unless auto focus is already commanded.
void ensureAutoFocus(DriverInstance &instance) noexcept;

// (Re)starts the countdown to manual focus.
void armAutoFocusTimeout(DriverInstance &instance) noexcept;

// Runs once per timer tick, after transmission: counts one tick down and
// queues the manual-focus frame when the countdown runs out.
void advanceFocusTimeout(DriverInstance &instance) noexcept;

} // namespace kovax

#endif
