// The session's position inquiries: one, when the poll says one is due,
// right after a tick that sent nothing and while no frame of any camera
// waits, so that it takes no tick of the driver's and its answer has the
// rest of the interval to come. None while the camera is away: an
// inquiry could only be dropped unsent, and counted as a frame lost.
#include <algorithm>

#include "session/host_session.h"
#include "session/position_poll.h"
#include "visca/catalogue.h"

namespace ptzhost {

void HostSession::askPosition() {
    if (positions_ == nullptr || wayOut_ != nullptr || lastTickSent_ || !pacer_.empty() || !deviceError_.empty() ||
        mustStop() || away()) {
        return;
    }
    const bool framesWait =
        std::any_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.matcher().owed(); });
    const std::optional<PositionPoll::Ask> ask = positions_->next(clock_.nowMs(), framesWait);
    if (!ask) {
        return;
    }
    const char *name = PositionPoll::inquiryName(ask->inquiry);
    const visca::Row *row = visca::findRow(name);
    const auto message = row != nullptr ? visca::encode(*row, cameras_[ask->camera - 1u].address()) : std::nullopt;
    if (!message) {
        return;
    }
    sendRaw(message->view(), lineOfHost, std::string("position: ") + name);
    lastTickSent_ = false; // the tick itself sent nothing
}

} // namespace ptzhost
