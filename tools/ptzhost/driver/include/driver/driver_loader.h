// Loads the driver library at run time by path, as a host application does,
// checks that it exports all eight entry points and resolves the six this
// host calls.
#ifndef PTZHOST_DRIVER_DRIVER_LOADER_H
#define PTZHOST_DRIVER_DRIVER_LOADER_H

#include <string>

#include "kovax.h"

namespace ptzhost {

struct DriverApi {
    const char *const *(KOVAX_CALL *getModelList)(void) = nullptr;
    const char *(KOVAX_CALL *getCapabilities)(void) = nullptr;
    DriverInstance *(KOVAX_CALL *init)(uintptr_t, uintptr_t, const char *, WriteCallback,
                                       uintptr_t) = nullptr;
    void(KOVAX_CALL *release)(DriverInstance *) = nullptr;
    int32_t(KOVAX_CALL *movePtz)(DriverInstance *, int32_t, int32_t, int32_t) = nullptr;
    int32_t(KOVAX_CALL *execute)(DriverInstance *, int32_t, int32_t) = nullptr;
};

// Owns the loaded library; unloads it when destroyed.
class DriverLibrary {
public:
    DriverLibrary() = default;
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;
    ~DriverLibrary();

    // Loads the library at path and resolves every entry point. On failure
    // returns false and sets error to a message naming the path or the name.
    bool load(const std::string &path, std::string &error);
    const DriverApi &api() const noexcept { return api_; }

private:
    void *handle_ = nullptr;
    DriverApi api_;
};

// The driver this executable loads without --driver: the one beside it, or
// else (not on Windows) the one installed in ../lib relative to it.
std::string defaultDriverPath();

} // namespace ptzhost

#endif
