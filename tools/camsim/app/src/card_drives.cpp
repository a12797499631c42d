// The drives a controller started and leaves running: at its departure,
// after a quiet stretch, when camsim stops.
#include "camsim_app/report_card.h"

#include "camsim/camera_model.h"

namespace camsim::app {
namespace {

using visca::FrameFault;
using visca::Op;

// Which drive a row starts or stops: 0 pan/tilt, 1 zoom, 2 focus.
std::optional<std::size_t> driveKind(Op op) noexcept {
    // These numbers index drives_ and driveNames, so their order must match both, and the cases in
    // running as well.
    switch (op) {
    case Op::panTiltDrive: return 0;
    case Op::zoomDrive: return 1;
    case Op::focusDrive: return 2;
    default: return std::nullopt;
    }
}

// Asks the camera's own status, not the messages sent, so a drive that has stopped for whatever
// reason no longer counts. Pan/tilt counts as running while either axis moves.
bool running(const CameraModel &camera, std::size_t kind) noexcept {
    const CameraStatus &s = camera.status();
    switch (kind) {
    case 0: return s.pan != PanDirection::stop || s.tilt != TiltDirection::stop;
    case 1: return s.zoom.direction != LensDirection::stop;
    default: return s.focus.direction != LensDirection::stop;
    }
}

using ::cards::driveNames;

// Tenths are cut, not rounded: 12990 ms reads 12.9 s.
std::string secondsText(std::uint64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

} // namespace

// The last faultless drive message for a camera and kind takes the slot, even one that stops the
// drive or comes from another controller; running decides later whether anything still moves.
void Cards::noteDrive(std::size_t index, const visca::Decoded &d, std::span<const std::uint8_t> bytes,
                      const Chain &chain) {
    // d.row is read only for a message without a fault.
    if (d.fault != FrameFault::none) {
        return;
    }
    const auto kind = driveKind(d.row->op);
    const CameraModel *camera = kind ? chain.cameraAt(d.address) : nullptr;
    if (camera != nullptr) {
        // The camera's place in the chain is its distance from the first element of cameras(). The
        // owner is stored one higher than the index, since 0 means none: controller 0 is kept as
        // 1.
        drives_[static_cast<std::size_t>(camera - chain.cameras().data())][*kind] = {index + 1,
                                                                                      visca::Message::of(bytes)};
    }
}

std::string Cards::runningDrives(std::size_t index, const Chain &chain, visca::Message &firstBytes) const {
    std::string text;
    for (std::size_t camera = 0; camera < chain.cameras().size(); ++camera) {
        for (std::size_t kind = 0; kind < driveKinds; ++kind) {
            const Drive &drive = drives_[camera][kind];
            if (drive.owner != index + 1 || !running(chain.cameras()[camera], kind)) {
                continue;
            }
            if (text.empty()) {
                // Only the first running drive found gives the bytes for the report: lowest camera
                // first, then pan/tilt, zoom, focus.
                firstBytes = drive.bytes;
            }
            text.append(text.empty() ? "" : ", ")
                .append(driveNames[kind])
                .append(" drive of camera ")
                .append(std::to_string(camera + 1));
        }
    }
    return text;
}

void Cards::leftRunning(std::size_t index, std::uint64_t ms, const Chain &chain, const std::string &when,
                        bool release) {
    visca::Message bytes;
    const std::string drives = runningDrives(index, chain, bytes);
    // A drive already reported after the quiet stretch is the same one left.
    if (!drives.empty() && !trackers_[index].idleNoted) {
        cards_[index].noteRule(Rule::driveLeftRunning, ms, bytes.view(), when + ": " + drives + " still running");
    }
    if (!release) {
        return;
    }
    // Giving up ownership keeps a later call of stopped from charging a departed controller again
    // for the same drives.
    for (auto &camera : drives_) {
        for (Drive &drive : camera) {
            drive.owner = drive.owner == index + 1 ? 0 : drive.owner;
        }
    }
}

void Cards::departed(std::uint64_t ms, const std::string &controller, const Chain &chain) {
    const std::size_t index = indexOf(controller);
    leftRunning(index, ms, chain, "disconnected", true);
    for (std::uint8_t address = 1; address <= visca::highestAddress; ++address) {
        leftRefused(index, ms, address, "the controller disconnected");
    }
}

void Cards::idle(std::uint64_t ms, const Chain &chain) {
    if (options_.idleAfterMs == 0) {
        return;
    }
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        Tracker &t = trackers_[i];
        if (t.idleNoted || ms - t.lastHeardMs < options_.idleAfterMs) {
            continue;
        }
        // leftRunning charges nothing when no drive of the controller runs, so a grown count is
        // the sign that it did. The flag is set only then; otherwise each later call looks again.
        const std::uint64_t before = cards_[i].tally(Rule::driveLeftRunning).count;
        leftRunning(i, ms, chain, "no message for " + secondsText(ms - t.lastHeardMs), false);
        t.idleNoted = cards_[i].tally(Rule::driveLeftRunning).count > before;
    }
}

void Cards::stopped(std::uint64_t ms, const Chain &chain) {
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        leftRunning(i, ms, chain, "camsim stopped", true);
        for (std::uint8_t address = 1; address <= visca::highestAddress; ++address) {
            leftRefused(i, ms, address, "camsim stopped");
        }
    }
}

} // namespace camsim::app
