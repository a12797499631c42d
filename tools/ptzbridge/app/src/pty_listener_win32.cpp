// Windows has no pseudo-terminal: the command line refuses --listen pty
// there, and nothing reaches this.
#include "listeners.h"

namespace ptzbridge::app {

std::unique_ptr<Listener> openPtyListener(const ListenEndpoint &, std::string &error) {
    error = "a pseudo-terminal is not available on Windows: use tcp: or udp:";
    return nullptr;
}

} // namespace ptzbridge::app
