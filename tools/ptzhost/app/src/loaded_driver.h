// The driver library as a run loads it: its model list and capabilities,
// and the parameter text each camera's instance is created with.
#ifndef PTZHOST_APP_LOADED_DRIVER_H
#define PTZHOST_APP_LOADED_DRIVER_H

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"

namespace ptzhost {

// The library, its model list and its capabilities, as loaded and read.
struct LoadedDriver {
    std::string path;
    DriverLibrary library;
    std::vector<std::string> models;
    const char *capsText = nullptr;
    Capabilities caps;
};

bool loadDriver(const std::string &path, LoadedDriver &driver, std::string &error);

// The text each camera's kovax_init gets, camera 1 first. Camera K of
// several has the driver's address K - 1: VISCA address K.
std::vector<std::optional<std::string>> parameterTexts(const Options &o, const Capabilities &caps);

} // namespace ptzhost

#endif
