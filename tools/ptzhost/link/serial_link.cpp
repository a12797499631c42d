// The parts of the serial line that are the same on every platform.
#include "link/serial_link.h"

#include <utility>

namespace ptzhost {

SerialLink::SerialLink(std::string device, PortHandle port) noexcept
    : device_(std::move(device)), port_(std::move(port)) {}

SerialLink::~SerialLink() = default; // the PortCloser closes the port

void SerialLink::close() noexcept {
    if (port_) {
        closePort(*port_);
    }
}

} // namespace ptzhost
