/*
 * Refuses a pseudo-terminal on Windows: sets the error text and returns no endpoint.
 */
#include "camsim_app/endpoint.h"

namespace camsim::app {

std::unique_ptr<Endpoint> openPty(const Options &, const Listen &, Faults &, std::string &error) {
    error = "--listen pty is not available on Windows: use tcp: or udp:";
    return nullptr;
}

} // namespace camsim::app
