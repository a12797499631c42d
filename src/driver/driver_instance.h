// The per-camera record behind the opaque DriverInstance handle. One block,
// allocated by kovax_init and freed by kovax_release; it owns every frame
// buffer the instance ever uses.
#ifndef KOVAX_DRIVER_DRIVER_INSTANCE_H
#define KOVAX_DRIVER_DRIVER_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kovax.h"
#include "transport/command_queue.h"

struct DriverInstance {
    std::uintptr_t hostArg2;           // second argument of kovax_init, kept for the host
    std::uintptr_t hostValue;          // handed back as the first WriteCallback argument
    WriteCallback writeCallback;       // the host's transmit function
    std::uintptr_t hostArg5;           // fifth argument of kovax_init, kept for the host
    std::int32_t lastPan;              // pan value of the previous kovax_movePtz call
    std::int32_t lastTilt;             // tilt value of the previous kovax_movePtz call
    std::int32_t lastZoom;             // zoom value of the previous kovax_movePtz call
    std::uint8_t autoFocusOn;          // last focus mode commanded: non-zero auto
    std::uint8_t inCallback;           // non-zero while the write callback runs (in padding)
    std::uint8_t releasePending;       // kovax_release was called from inside the callback
    std::int32_t cameraAddress;        // 0-based VISCA address; the header byte derives from it
    kovax::CommandSlots commandSlots;  // pending frames, one slot per kind
    std::int32_t autoFocusTimeoutMs;   // ms left until manual focus; 0 or less: none pending
};

// The two marks live in the padding after autoFocusOn: every other field
// keeps its place and the record keeps its size.
static_assert(offsetof(DriverInstance, cameraAddress) == offsetof(DriverInstance, autoFocusOn) + 4);

namespace kovax {

// Ends an instance made by kovax_init: by kovax_release, or by the tick
// whose callback released it.
inline void destroyInstance(DriverInstance *instance) noexcept {
    instance->~DriverInstance();
    std::free(instance);
}

} // namespace kovax

#endif
