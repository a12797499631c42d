// The driver linked into a session test, as the session takes a loaded
// one: its entry points and the capabilities it announces.
#ifndef PTZHOST_TESTS_SESSION_LINKED_DRIVER_H
#define PTZHOST_TESTS_SESSION_LINKED_DRIVER_H

#include <string>

#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "kovax.h"

namespace sessiontest {

inline ptzhost::DriverApi linkedDriver() {
    return {kovax_getModelList, kovax_getCapabilities, kovax_init, kovax_release, kovax_movePtz, kovax_execute};
}

inline ptzhost::Capabilities linkedCapabilities() {
    ptzhost::Capabilities caps;
    std::string error;
    ptzhost::parseCapabilities(kovax_getCapabilities(), caps, error);
    return caps;
}

} // namespace sessiontest

#endif
