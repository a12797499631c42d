/*
 * Opens the shared serial line and wraps it, passing on its error when there is none.
 */
#include "link/serial_link.h"

namespace ptzhost {

std::unique_ptr<SerialLink> SerialLink::open(const std::string &device, const serialline::LineSettings &settings,
                                             std::string &error) {
    std::unique_ptr<serialline::SerialLine> line = serialline::SerialLine::open(device, settings, error);
    if (!line) {
        return nullptr;
    }
    return std::unique_ptr<SerialLink>(new SerialLink(std::move(line)));
}

// The pointer must have been made from a SerialLink *, not a Link *: the cast from void adjusts
// nothing.
void SerialLink::restoreNowFor(void *link) noexcept { static_cast<SerialLink *>(link)->line_->restoreNow(); }

} // namespace ptzhost
